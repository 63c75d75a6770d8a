// SPDX-License-Identifier: MIT
#include "dial_types.h"

namespace nivora::dial {

// Accepts 1 to 32 characters, each an ASCII letter, a digit, '_' or '-'. Path separators, dots,
// blanks and accented letters are refused, as is the empty name.
bool isValidEntryName(QStringView name)
{
    if (name.isEmpty() || name.size() > 32)
        return false;
    for (QChar c : name) {
        const char16_t u = c.unicode();
        const bool ok = (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9')
            || u == u'_' || u == u'-';
        if (!ok)
            return false;
    }
    return true;
}

bool isServerAddress(QStringView text)
{
    // The split keeps empty parts, so "10.0.0." still gives four, and its last one is refused as
    // empty below.
    const auto parts = text.split(u'.');
    if (parts.size() != 4)
        return false;
    int first = -1;
    bool allZero = true;
    bool allOnes = true;
    for (QStringView part : parts) {
        // A leading zero is refused, so "010" can't be read as octal elsewhere. The three-digit
        // limit also keeps the value at 999 or less, far from overflow.
        if (part.isEmpty() || part.size() > 3 || (part.size() > 1 && part.front() == u'0'))
            return false;
        int value = 0;
        for (QChar c : part) {
            if (c < u'0' || c > u'9')
                return false;
            value = value * 10 + (c.unicode() - u'0');
        }
        if (value > 255)
            return false;
        if (first < 0)
            first = value;
        allZero = allZero && value == 0;
        allOnes = allOnes && value == 255;
    }
    return !allZero && !allOnes && first != 0 && first < 224;
}

// Returns the end of a sentence that says what is wrong, without repeating the value itself; an
// empty result means it is acceptable.
QString credentialProblem(QStringView value)
{
    for (QChar c : value) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0))
            return QStringLiteral("holds a control character");
    }
    // An unpaired surrogate has no UTF-8 form: what reached pppd would not
    // be what the person typed.
    const QByteArray utf8 = value.toUtf8();
    if (QStringView(QString::fromUtf8(utf8)) != value)
        return QStringLiteral("is not valid Unicode text");
    // The limit counts UTF-8 bytes, not characters: 128 times "é" makes 256 bytes and is refused.
    if (utf8.size() > 255)
        return QStringLiteral("is longer than 255 bytes");
    if (utf8.contains('\0'))
        return QStringLiteral("holds a NUL");
    return {};
}

} // namespace nivora::dial
