// SPDX-License-Identifier: MIT
#include "validation.h"

namespace nivora::refbackend {

// Tests text for an allowed form by scanning its characters, keeping no state between calls. The
// checks return true for acceptable text and turn empty text down, except hasControlChars(), which
// returns true for text that holds an unwanted character and false for empty text. Lengths are
// tested before characters are indexed or converted, so short or oversized input ends early.
bool isDottedQuad(QStringView text)
{
    int parts = 0;
    qsizetype pos = 0;
    while (parts < 4) {
        qsizetype end = pos;
        // isDigit() also accepts decimal digits of other scripts; the 0x80 bound leaves only ASCII
        // ones.
        while (end < text.size() && text[end].isDigit() && text[end].unicode() < 0x80)
            ++end;
        const qsizetype len = end - pos;
        // "0" passes but "01" does not. Three digits at most also keep toInt() far from overflow.
        if (len < 1 || len > 3 || (len > 1 && text[pos] == u'0'))
            return false;
        if (text.sliced(pos, len).toInt() > 255)
            return false;
        ++parts;
        if (parts == 4)
            return end == text.size();
        if (end >= text.size() || text[end] != u'.')
            return false;
        pos = end + 1;
    }
    return false;
}

bool isHostName(QStringView text)
{
    if (text.isEmpty() || text.size() > 253)
        return false;
    qsizetype labelStart = 0;
    // Runs one step past the last character so that the final label is checked like those before a
    // dot. For "a." that step finds a label of length 0 and fails.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == u'.') {
            const qsizetype len = i - labelStart;
            // The length test comes first because an empty label has no first or last character to
            // look at.
            if (len < 1 || len > 63 || text[labelStart] == u'-' || text[i - 1] == u'-')
                return false;
            labelStart = i + 1;
            continue;
        }
        const char16_t c = text[i].unicode();
        const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-';
        if (!ok)
            return false;
    }
    return true;
}

bool hasControlChars(QStringView text)
{
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7f && u <= 0x9f) || u == 0xfffd)
            return true;
    }
    return false;
}

bool isPrintableAscii(QStringView text, qsizetype maxLength, QStringView forbidden)
{
    if (text.isEmpty() || text.size() > maxLength)
        return false;
    for (QChar c : text)
        if (c.unicode() < 0x21 || c.unicode() > 0x7e || forbidden.contains(c))
            return false;
    return true;
}

bool isAlnum(QStringView text, qsizetype maxLength)
{
    if (text.isEmpty() || text.size() > maxLength)
        return false;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9')))
            return false;
    }
    return true;
}

bool isDigits(QStringView text, qsizetype maxLength)
{
    if (text.isEmpty() || text.size() > maxLength)
        return false;
    for (QChar c : text)
        if (c.unicode() < u'0' || c.unicode() > u'9')
            return false;
    return true;
}

} // namespace nivora::refbackend
