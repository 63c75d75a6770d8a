// SPDX-License-Identifier: MIT
// The field splitter every backend reply goes through, with the separators
// the replies use and with one taken from the input.
//
// Input: one byte for the capacity, the separator up to the first 0x01
// byte, then the text (UTF-8). A 0x00 first byte uses each of the client's
// own separators instead.
//
// Property: the result equals the documented rule worked out the long way
// (cut at every separator, drop empty pieces that stand before one, keep the
// last piece always, then cut or pad to the capacity).
#include "fuzz_support.h"

#include "fields.h"

#include <QStringList>

using nivora::splitfields;
using namespace Qt::StringLiterals;

namespace {

QStringList byTheRule(const QString &text, const QString &separator, int capacity)
{
    QStringList out;
    if (capacity <= 0)
        return out;
    const QStringList pieces = separator.isEmpty() ? QStringList{text} : text.split(separator, Qt::KeepEmptyParts);
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const bool last = i == pieces.size() - 1;
        if (last || !pieces[i].isEmpty())
            out << pieces[i];
    }
    while (out.size() > capacity)
        out.removeLast();
    while (out.size() < capacity)
        out << QString();
    return out;
}

void check(const QString &text, const QString &separator, int capacity)
{
    const QStringList fields = splitfields(text, separator, capacity);
    FUZZ_CHECK(fields.size() == qMax(capacity, 0));
    FUZZ_CHECK(fields == byTheRule(text, separator, capacity));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Input in(data, size);
    const uint8_t first = in.takeByte();
    if (first == 0) {
        const QString text = QString::fromUtf8(in.rest());
        for (const QString &separator : {u"|"_s, u"-"_s, u","_s, u":"_s, u"("_s})
            for (int capacity : {5, 10})
                check(text, separator, capacity);
        return 0;
    }
    // Capacities -8..119: a few that are not positive, most within what a
    // reply holds.
    const int capacity = int(first % 128) - 8;
    const QString separator = QString::fromUtf8(in.takeUntil('\x01'));
    check(QString::fromUtf8(in.rest()), separator, capacity);
    return 0;
}
