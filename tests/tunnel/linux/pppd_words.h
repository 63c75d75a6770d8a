// SPDX-License-Identifier: MIT
// Reads an options file the way pppd 2.4.9 does (options.c, getword()), so
// tests can see what pppd would make of a generated file without running it:
// blanks separate words, '#' at the start of a word comments out the rest of
// the line, "..." and '...' quote, and a backslash escapes (\n, \t, \s, \ooo,
// \xHH, or the character itself; backslash-newline is dropped).
#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QList>
#include <QPair>

namespace nivora::test {

struct PppdWords
{
    QByteArrayList words;
    bool quoteRunsToEnd = false; // pppd warns "quoted word runs to end of file"
};

inline PppdWords pppdWords(const QByteArray &text)
{
    constexpr int Eof = -1;
    qsizetype pos = 0;
    auto get = [&]() -> int { return pos < text.size() ? static_cast<unsigned char>(text[pos++]) : Eof; };
    auto unget = [&]() { --pos; };
    auto isSpace = [](int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    auto isOctal = [](int c) { return c >= '0' && c <= '7'; };
    auto hexValue = [](int c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };

    PppdWords result;
    for (;;) {
        // Skip blanks and comments up to the start of a word.
        bool escape = false;
        bool comment = false;
        int c = Eof;
        for (;;) {
            c = get();
            if (c == Eof)
                break;
            if (c == '\n') {
                if (escape)
                    escape = false;
                else
                    comment = false;
                continue;
            }
            if (comment)
                continue;
            if (escape)
                break;
            if (c == '\\') {
                escape = true;
                continue;
            }
            if (c == '#') {
                comment = true;
                continue;
            }
            if (!isSpace(c))
                break;
        }
        if (c == Eof)
            return result;

        QByteArray word;
        int quoted = 0;
        while (c != Eof) {
            if (escape) {
                escape = false;
                if (c == '\n') {
                    c = get();
                    continue;
                }
                bool got = false;
                int value = c;
                switch (c) {
                case 'a': value = '\a'; break;
                case 'b': value = '\b'; break;
                case 'f': value = '\f'; break;
                case 'n': value = '\n'; break;
                case 'r': value = '\r'; break;
                case 's': value = ' '; break;
                case 't': value = '\t'; break;
                default:
                    if (isOctal(c)) {
                        value = 0;
                        for (int n = 0; n < 3 && isOctal(c); ++n) {
                            value = (value << 3) + (c - '0');
                            c = get();
                        }
                        got = true;
                    } else if (c == 'x') {
                        value = 0;
                        c = get();
                        for (int n = 0; n < 2 && hexValue(c) >= 0; ++n) {
                            value = (value << 4) + hexValue(c);
                            c = get();
                        }
                        got = true;
                    }
                }
                word += char(value);
                if (!got)
                    c = get();
                continue;
            }
            if (c == '\\') {
                escape = true;
                c = get();
                continue;
            }
            if (quoted) {
                if (c == quoted) {
                    quoted = 0;
                    c = get();
                    continue;
                }
            } else if (c == '"' || c == '\'') {
                quoted = c;
                c = get();
                continue;
            } else if (isSpace(c) || c == '#') {
                unget();
                break;
            }
            word += char(c);
            c = get();
        }
        if (c == Eof && quoted)
            result.quoteRunsToEnd = true;
        result.words << word;
    }
}

// The words grouped into options with their argument, for the options the
// generator writes; any other word stands alone.
inline QList<QPair<QByteArray, QByteArray>> pppdOptions(const QByteArrayList &words)
{
    static const QByteArrayList withArgument {"user", "password", "pty", "linkname", "ipparam", "ip-up-script",
                                              "ip-down-script", "logfile", "maxfail", "lcp-echo-interval",
                                              "lcp-echo-failure"};
    QList<QPair<QByteArray, QByteArray>> options;
    for (qsizetype i = 0; i < words.size(); ++i) {
        if (withArgument.contains(words[i]) && i + 1 < words.size()) {
            options.append({words[i], words[i + 1]});
            ++i;
        } else {
            options.append({words[i], {}});
        }
    }
    return options;
}

} // namespace nivora::test
