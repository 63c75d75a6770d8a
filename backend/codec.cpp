// SPDX-License-Identifier: MIT
#include "codec.h"

#include "fields.h"

#include <nivora/build_settings.h>

namespace nivora {

namespace {

// Undoes the layered encoding of line addresses and dial credentials. The base step is
// base64decode(), which reads each character through b64value(); the layers around it first put
// two swapped blocks back with swapblocks(). The number of layers and their widths come from the
// build settings and must match what the server applied, in the same order.
int b64value(char16_t c)
{
    if (c >= u'A' && c <= u'Z')
        return c - u'A';
    if (c >= u'a' && c <= u'z')
        return c - u'a' + 26;
    if (c >= u'0' && c <= u'9')
        return c - u'0' + 52;
    if (c == u'+')
        return 62;
    if (c == u'/')
        return 63;
    return 0;
}

QString latin1(std::string_view s) { return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())); }

} // namespace

QString base64decode(QStringView text)
{
    qsizetype n = text.size();
    if (n > 0 && text[n - 1] == u'=') {
        --n;
        if (n > 0 && text[n - 1] == u'=')
            --n;
    }
    QString out;
    out.reserve(n / 4 * 3 + 2);
    auto put = [&out](int byte) { out.append(QChar(char16_t(byte & 0xff))); };

    // Four 6-bit values make three bytes: "TWFu" is 19, 22, 5, 46, giving 19*4+1 = 77, 6*16+1 = 97
    // and 1*64+46 = 110, that is "Man".
    const qsizetype groups = n / 4;
    for (qsizetype g = 0; g < groups; ++g) {
        const int a = b64value(text[g * 4].unicode());
        const int b = b64value(text[g * 4 + 1].unicode());
        const int c = b64value(text[g * 4 + 2].unicode());
        const int d = b64value(text[g * 4 + 3].unicode());
        put(a * 4 + b / 16);
        put((b % 16) * 16 + c / 4);
        put((c % 4) * 64 + d);
    }
    const qsizetype at = groups * 4;
    // Two left-over characters hold one byte and three hold two: "TWE=" loses its '=' and ends as
    // "Ma".
    switch (n % 4) {
    case 2: {
        const int a = b64value(text[at].unicode());
        const int b = b64value(text[at + 1].unicode());
        put(a * 4 + b / 16);
        break;
    }
    case 3: {
        const int a = b64value(text[at].unicode());
        const int b = b64value(text[at + 1].unicode());
        const int c = b64value(text[at + 2].unicode());
        put(a * 4 + b / 16);
        put((b % 16) * 16 + c / 4);
        break;
    }
    default: // 0, or 1: a lone last character is ignored
        break;
    }
    return out;
}

QString swapblocks(QStringView text, int width)
{
    const qsizetype size = text.size();
    const qsizetype w = qMax<qsizetype>(0, width);
    // Both ends are clamped to the text, since sliced() and first() require ranges inside it. With
    // width 3, "abcdefgh" becomes "defabcgh" and "abcd" becomes "dabc"; a width of 0 or less
    // changes nothing.
    const qsizetype w1 = qMin(w, size);     // end of block 1
    const qsizetype w2 = qMin(2 * w, size); // end of block 2
    QString out;
    out.reserve(size);
    out.append(text.sliced(w1, w2 - w1));
    out.append(text.first(w1));
    out.append(text.sliced(w2));
    return out;
}

QString lineaddrdecode(QStringView encoded)
{
    QString text = encoded.toString();
    for (int width : build::lineAddrWidths)
        text = base64decode(swapblocks(text, width));
    return text;
}

QString credentialdecode(QStringView encoded)
{
    constexpr auto &w = build::credentialWidths;
    QString text = encoded.toString();
    for (int i = 0; i < 4; ++i)
        text = base64decode(text);
    text = base64decode(swapblocks(text, w[0]));
    text = base64decode(swapblocks(text, w[1]));
    // The prefix sits under the first six decodes and above the last two, so it can only be
    // dropped here.
    text = text.mid(qMin<qsizetype>(build::credentialPrefixLength, text.size()));
    text = base64decode(swapblocks(text, w[2]));
    text = base64decode(swapblocks(text, w[3]));
    return text;
}

IpCheckCredentials interpretIpCheckCredentials(const QString &reply, const QString &loginpass)
{
    const QStringList first = splitfields(reply, latin1(build::ipCheckSeparator1), 5);
    if (!first[1].isEmpty())
        return {base64decode(base64decode(first[0])), credentialdecode(first[1]), false};
    const QStringList second = splitfields(reply, latin1(build::ipCheckSeparator2), 5);
    // The user name is encoded twice in both forms; only its field differs. The true marks
    // loginpass as the password in use.
    return {base64decode(base64decode(second[1])), loginpass, true};
}

} // namespace nivora
