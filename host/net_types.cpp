// SPDX-License-Identifier: MIT
#include "net_types.h"

#include <bit>

namespace nivora::net {

bool isPlainUnicast(quint32 address)
{
    const quint32 first = address >> 24;
    return first != 0 && first != 127 && first < 224;
}

std::optional<quint32> parseDottedQuad(QStringView text)
{
    quint32 value = 0;
    int parts = 0;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (parts < 4) {
        int number = 0;
        int digits = 0;
        while (i < n && text[i] >= u'0' && text[i] <= u'9') {
            number = number * 10 + (text[i].unicode() - u'0');
            // Tested at each digit, so a long run of digits stops here before the number can
            // overflow.
            if (++digits > 3 || number > 255)
                return std::nullopt;
            ++i;
        }
        if (digits == 0)
            return std::nullopt;
        value = (value << 8) | quint32(number);
        ++parts;
        if (parts < 4) {
            if (i >= n || text[i] != u'.')
                return std::nullopt;
            ++i;
        }
    }
    // Text left over after the fourth number, even a blank, makes the whole address invalid.
    if (i != n)
        return std::nullopt;
    return value;
}

QString dottedQuad(quint32 a)
{
    return QString::number(a >> 24) + u'.' + QString::number((a >> 16) & 0xff) + u'.'
        + QString::number((a >> 8) & 0xff) + u'.' + QString::number(a & 0xff);
}

std::optional<int> prefixLength(quint32 mask)
{
    const quint32 inverted = ~mask;
    // Contiguous: the inverted mask plus one is a power of two (or zero for /0).
    if ((inverted & (inverted + 1)) != 0)
        return std::nullopt;
    return std::popcount(mask);
}

quint32 maskOfPrefix(int prefix)
{
    // Handled apart because shifting a 32-bit value by 32 is undefined. Prefixes outside 0 to 32
    // are clamped to the nearer end.
    if (prefix <= 0)
        return 0;
    if (prefix >= 32)
        return 0xffffffffu;
    return ~((1u << (32 - prefix)) - 1);
}

std::optional<RouteRow> routeFromNumbers(const quint64 (&v)[8])
{
    static constexpr quint64 limits[8] = {0xffffffffULL, 0xffffffffULL, 0xffffffffULL, 0x7fffffffULL,
                                          255,           255,           0xffffffffULL, 0xffffffffULL};
    // All ranges are checked before anything is narrowed. Otherwise a type of 256 would become 0,
    // which matches any type when deleting.
    for (int i = 0; i < 8; ++i)
        if (v[i] > limits[i])
            return std::nullopt;
    RouteRow row;
    row.destination = quint32(v[0]);
    row.mask = quint32(v[1]);
    row.gateway = quint32(v[2]);
    row.ifindex = int(v[3]);
    row.type = quint8(v[4]);
    row.protocol = quint8(v[5]);
    row.metric = quint32(v[6]);
    row.table = quint32(v[7]);
    return row;
}

BatchResult summarise(const QList<OpResult> &results)
{
    BatchResult b;
    for (const OpResult &r : results) {
        if (r.ok) {
            ++b.succeeded;
            continue;
        }
        // The count is still zero only at the first failure, so later errors don't replace its
        // text.
        if (!b.failed)
            b.firstError = r.error;
        ++b.failed;
    }
    return b;
}

QString RouteRow::toString() const
{
    // A mask with gaps has no prefix length and shows as /-1.
    QString s = dottedQuad(destination) + u'/' + QString::number(prefixLength(mask).value_or(-1));
    if (gateway)
        s += u" via " + dottedQuad(gateway);
    s += u" if " + QString::number(ifindex) + u" type " + QString::number(type) + u" proto "
        + QString::number(protocol) + u" metric " + QString::number(metric);
    if (table != MainTable)
        s += u" table " + QString::number(table);
    return s;
}

} // namespace nivora::net
