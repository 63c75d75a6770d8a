// SPDX-License-Identifier: MIT
#include "encoder.h"

#include <nivora/build_settings.h>

namespace nivora::refbackend {

// Encodes addresses and credentials by alternating Base64 with a block swap, running the decoder's
// stages backwards. Characters stand for bytes, so input must be Latin-1, and each stage's output
// is ASCII that the next stage can take. lineaddrencode and credentialencode chain these two
// steps; user names get Base64 alone.
QString base64encode(QStringView bytes)
{
    Q_ASSERT(isLatin1(bytes));
    return QString::fromLatin1(bytes.toLatin1().toBase64(QByteArray::OmitTrailingEquals));
}

QString unswapblocks(QStringView text, int width)
{
    const qsizetype size = text.size();
    const qsizetype w = qMax(0, width);
    if (size <= w)
        return text.toString();
    if (size < 2 * w) {
        // The decoder put characters w+1..size first and 1..w last.
        const qsizetype tail = size - w;
        // With width 3, "abcde" has tail 2 and becomes "cdeab"; the decoder moves the last two
        // characters to the front and gets "abcde" again.
        return text.sliced(tail).toString() + text.first(tail).toString();
    }
    return text.sliced(w, w).toString() + text.first(w).toString() + text.sliced(2 * w).toString();
}

QString lineaddrencode(QStringView address)
{
    QString text = address.toString();
    const auto &widths = build::lineAddrWidths;
    // The widths are listed in decoding order, so encoding walks them from the back.
    for (auto it = widths.rbegin(); it != widths.rend(); ++it)
        text = unswapblocks(base64encode(text), *it);
    return text;
}

QString credentialencode(QStringView password, QStringView prefix)
{
    constexpr auto &w = build::credentialWidths;
    constexpr qsizetype prefixLength = build::credentialPrefixLength;
    // A prefix of any other length is replaced, since the decoder drops a fixed number of
    // characters.
    const QString filler = prefix.size() == prefixLength ? prefix.toString() : QString(prefixLength, u'Q');

    QString text = unswapblocks(base64encode(password), w[3]);
    text = unswapblocks(base64encode(text), w[2]);
    text = filler + text;
    text = unswapblocks(base64encode(text), w[1]);
    text = unswapblocks(base64encode(text), w[0]);
    for (int i = 0; i < 4; ++i)
        text = base64encode(text);
    return text;
}

QString credentialuserencode(QStringView user) { return base64encode(base64encode(user)); }

bool isLatin1(QStringView text)
{
    for (QChar c : text)
        if (c.unicode() > 0xff)
            return false;
    return true;
}

} // namespace nivora::refbackend
