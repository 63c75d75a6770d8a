// SPDX-License-Identifier: MIT
#include "log_scrubber.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <array>

using namespace Qt::StringLiterals;

namespace nivora {

namespace {

// The forms a value takes on its way out: in a URL's query or a form body
// (percent-encoded, with '+' for a blank in a form), in JSON, in a pppd
// options file (\ and " escaped).
QStringList encodedForms(const QString &value)
{
    QStringList forms{value};
    forms << QString::fromLatin1(QUrl::toPercentEncoding(value));
    QString form = QString::fromLatin1(QUrl::toPercentEncoding(value, QByteArrayLiteral(" ")));
    forms << form.replace(u' ', u'+');
    const QByteArray json = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    forms << QString::fromUtf8(json.mid(2, json.size() - 4)); // inside ["..."]
    QString ppp = value;
    forms << ppp.replace(u"\\"_s, u"\\\\"_s).replace(u"\""_s, u"\\\""_s);
    forms.removeDuplicates();
    return forms;
}

// The words that make a name a secret's name.
const QString SecretWords = u"(?:pass|pwd|secret|token|digest|sign|key|hash|cookie)"_s;
// A value: quoted (with its escapes), or up to the next separator.
const QString QuotedValue = uR"re((?:"(?:[^"\\\n]|\\.)*"|'[^'\n]*'))re"_s;

struct Pattern
{
    QRegularExpression expression;
    QString replacement;
};

std::array<Pattern, 8> makePatterns()
{
    const auto options = QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption;
    auto rx = [options](const QString &pattern) { return QRegularExpression(pattern, options); };
    return {{
        // A URL's password: scheme://user:secret@host.
        {rx(uR"re((\b[a-z][a-z0-9+.-]*://[^/\s:@]*:)[^/\s@]+@)re"_s), u"\\1***@"_s},
        // JSON: "password": "..." (or a bare value).
        {rx(uR"re(("[^"\n]*)re"_s + SecretWords + uR"re([^"\n]*"\s*:\s*)(?:"(?:[^"\\\n]|\\.)*"|[^,\s}\]]+))re"_s),
         u"\\1\"***\""_s},
        // name=value anywhere: a URL's query, a form body, pppd's
        // password="..." when it shows passwords, an INI line. A nested
        // URL's %3D and %26 count as = and &.
        {rx(uR"re(((?:(?<![\w%.-])|(?<=%3F)|(?<=%26))[\w.-]*)re"_s + SecretWords + uR"re([\w.-]*\s*(?:=|%3D)\s*))re"_s + u"(?:"_s + QuotedValue
            + uR"re(|(?:(?!%26)[^&\s"',;#<>)\]}])*))re"_s),
         u"\\1***"_s},
        // pppd's options: password "..." (quoted anywhere, bare at a line's start).
        {rx(uR"re(\b((?:password|passwd)\s+)"(?:[^"\\\n]|\\.)*")re"_s), u"\\1\"***\""_s},
        {rx(uR"re(^([ \t]*(?:password|passwd)[ \t]+)\S+)re"_s), u"\\1***"_s},
        // Plain text: "Password: ...", and headers that carry credentials.
        {rx(uR"re(\b((?:password|passwd|pwd|secret|token)\s*:\s*)(?!\s)[^\s,;]+)re"_s), u"\\1***"_s},
        {rx(uR"re(\b((?:proxy-)?authorization|set-cookie|cookie)(\s*:\s*)\S.*$)re"_s), u"\\1\\2***"_s},
        // A CHAP or PAP secrets line: client, server (often *), secret,
        // then nothing or addresses (often *). Fields never span lines.
        {rx(uR"re(^([ \t]*(?:"[^"\n]*"|[^\s"#]+)[ \t]+(?:\*|"[^"\n]*")[ \t]+)(?:"(?:[^"\\\n]|\\.)*"|[^\s"#]+))re"_s
            + uR"re((?=[ \t]*$|[ \t]+(?:\*|-|\d[\d./]*)(?:\s|$)))re"_s
            + uR"re(|^([ \t]*[^\s"#]+[ \t]+[^\s"#]+[ \t]+)[^\s"#]+(?=[ \t]+\*[ \t]*$))re"_s),
         u"\\1\\2***"_s},
    }};
}

} // namespace

void LogScrubber::addSecret(QStringView value)
{
    if (value.trimmed().isEmpty())
        return;
    const QStringList forms = encodedForms(value.toString());
    std::lock_guard lock(m_mutex);
    for (const QString &form : forms)
        if (!m_secrets.contains(form, Qt::CaseInsensitive))
            m_secrets.append(form);
    std::stable_sort(m_secrets.begin(), m_secrets.end(),
                     [](const QString &a, const QString &b) { return a.size() > b.size(); });
}

void LogScrubber::forgetSecrets()
{
    std::lock_guard lock(m_mutex);
    m_secrets.clear();
}

QString LogScrubber::scrub(QStringView text) const
{
    QString out = text.toString();
    {
        std::lock_guard lock(m_mutex);
        for (const QString &secret : m_secrets)
            out.replace(secret, ScrubbedMark.toString(), Qt::CaseInsensitive);
    }
    return scrubSecretPatterns(out);
}

QString scrubSecretPatterns(QStringView text)
{
    // Expressions are not shared between threads: each has its own.
    thread_local const std::array<Pattern, 8> patterns = makePatterns();
    QString out = text.toString();
    for (const Pattern &p : patterns)
        out.replace(p.expression, p.replacement);
    return out;
}

LogScrubber &logScrubber()
{
    static LogScrubber scrubber;
    return scrubber;
}

} // namespace nivora
