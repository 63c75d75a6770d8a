// SPDX-License-Identifier: MIT
#include "tunnel_gateway.h"

#include <optional>

namespace nivora::helper {

namespace {

constexpr quint32 HalfMask = 0x80000000u;
constexpr quint32 LoopbackNet = 0x7f000000u;
constexpr quint32 LoopbackMask = 0xff000000u;

net::RouteRow throughLink(quint32 destination, int ifindex)
{
    net::RouteRow row;
    row.destination = destination;
    row.mask = HalfMask;
    row.gateway = 0; // point to point: the interface is the next hop
    row.ifindex = ifindex;
    row.type = net::RouteTypeUnicast;
    row.protocol = net::ProtocolBoot;
    row.metric = 0;
    return row;
}

// The main-table route the kernel would take to `address` apart from the
// link: the longest matching prefix, then the lowest metric.
std::optional<net::RouteRow> routeTo(const QList<net::RouteRow> &table, int tunnelIfindex, quint32 address)
{
    std::optional<net::RouteRow> best;
    int bestPrefix = -1;
    for (const net::RouteRow &r : table) {
        if (r.type != net::RouteTypeUnicast || r.ifindex == tunnelIfindex || (address & r.mask) != r.destination)
            continue;
        const int prefix = net::prefixLength(r.mask).value_or(-1);
        if (prefix > bestPrefix || (prefix == bestPrefix && best && r.metric < best->metric)) {
            best = r;
            bestPrefix = prefix;
        }
    }
    return best;
}

} // namespace

QList<net::RouteRow> allTrafficRoutes(const QList<net::RouteRow> &table, const QList<quint32> &localAddresses,
                                      int tunnelIfindex, quint32 server)
{
    QList<net::RouteRow> rows;
    // A server on this machine (loopback, an address of ours) never leaves
    // it, whatever the main table says.
    const bool local = (server & LoopbackMask) == LoopbackNet || localAddresses.contains(server);
    if (!local) {
        const auto current = routeTo(table, tunnelIfindex, server);
        // Anything of /2 or longer already beats the halves.
        if (current && net::prefixLength(current->mask).value_or(0) <= 1) {
            net::RouteRow pin = *current;
            pin.destination = server;
            pin.mask = 0xffffffffu;
            pin.protocol = net::ProtocolBoot;
            rows.append(pin);
        }
    }
    rows.append(throughLink(0, tunnelIfindex));
    rows.append(throughLink(HalfMask, tunnelIfindex));
    return rows;
}

} // namespace nivora::helper
