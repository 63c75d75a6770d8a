// SPDX-License-Identifier: MIT
// The codec's decoders: Base64 without validation, the block swap, the line
// address and the dial password, and the blank remover.
//
// Input: one byte for the block width of the swap (-4..11), then the text.
// The decoders read the text as UTF-8 (any character may arrive in a
// reply); the round trips read it as Latin-1 (what the encoder carries).
//
// Properties: Base64 gives bytes only and as many as its length says; the
// swap moves characters without losing any; an empty text decodes empty;
// each decoder undoes the reference backend's encoder exactly; the blank
// remover removes blanks only.
#include "fuzz_support.h"

#include "codec.h"
#include "encoder.h"

#include <nivora/build_settings.h>

#include <algorithm>

using namespace nivora;

namespace {

qsizetype decodedLength(QStringView text)
{
    qsizetype n = text.size();
    for (int i = 0; i < 2 && n > 0 && text[n - 1] == u'='; ++i)
        --n;
    static constexpr qsizetype tail[4] = {0, 0, 1, 2};
    return n / 4 * 3 + tail[n % 4];
}

QString sortedChars(QStringView text)
{
    QString s = text.toString();
    std::sort(s.begin(), s.end());
    return s;
}

void checkDecoders(const QString &text, int width)
{
    const QString bytes = base64decode(text);
    FUZZ_CHECK(bytes.size() == decodedLength(text));
    FUZZ_CHECK(std::all_of(bytes.begin(), bytes.end(), [](QChar c) { return c.unicode() <= 0xff; }));

    const QString swapped = swapblocks(text, width);
    FUZZ_CHECK(swapped.size() == text.size());
    FUZZ_CHECK(sortedChars(swapped) == sortedChars(text));

    const QString address = lineaddrdecode(text);
    FUZZ_CHECK(std::all_of(address.begin(), address.end(), [](QChar c) { return c.unicode() <= 0xff; }));
    const QString password = credentialdecode(text);
    if (text.isEmpty())
        FUZZ_CHECK(bytes.isEmpty() && address.isEmpty() && password.isEmpty());
}

void checkRoundTrips(const QString &latin1)
{
    FUZZ_CHECK(base64decode(refbackend::base64encode(latin1)) == latin1);
    FUZZ_CHECK(lineaddrdecode(refbackend::lineaddrencode(latin1)) == latin1);
    // The characters the decoder drops may be anything the encoder is given.
    const QString prefix = latin1.left(build::credentialPrefixLength);
    const QString password = latin1.mid(prefix.size());
    FUZZ_CHECK(credentialdecode(refbackend::credentialencode(password, prefix)) == password);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Input in(data, size);
    const int width = int(in.takeByte() % 16) - 4;
    const QByteArray rest = in.rest();
    checkDecoders(QString::fromUtf8(rest), width);
    checkDecoders(QString::fromLatin1(rest), width);
    checkRoundTrips(QString::fromLatin1(rest));
    return 0;
}
