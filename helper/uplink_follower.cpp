// SPDX-License-Identifier: MIT
#include "uplink_follower.h"

#include <QMultiHash>

#include <algorithm>

namespace nivora::helper {

namespace {

constexpr quint32 HostMask = 0xffffffffu;

bool sameWay(const net::RouteRow &a, const net::RouteRow &b)
{
    return a.destination == b.destination && a.mask == b.mask && a.gateway == b.gateway && a.ifindex == b.ifindex;
}

// The interface of the local network `address` lies in, outside the tunnels.
std::optional<int> localInterface(quint32 address, const QList<net::LocalAddress> &addresses,
                                  const QSet<int> &tunnels)
{
    for (const net::LocalAddress &a : addresses) {
        // A point-to-point address (a /32 of its own) makes no network.
        if (a.mask == HostMask || tunnels.contains(a.ifindex))
            continue;
        if ((address & a.mask) == (a.address & a.mask))
            return a.ifindex;
    }
    return std::nullopt;
}

QList<net::RouteRow> defaultRoutes(const QList<net::RouteRow> &table, const QSet<int> &tunnels)
{
    QList<net::RouteRow> list;
    for (const net::RouteRow &r : table)
        if (r.destination == 0 && r.mask == 0 && r.gateway && r.type == net::RouteTypeUnicast
            && !tunnels.contains(r.ifindex))
            list.append(r);
    std::stable_sort(list.begin(), list.end(),
                     [](const net::RouteRow &a, const net::RouteRow &b) { return a.metric < b.metric; });
    return list;
}

} // namespace

bool isPinnable(const net::RouteRow &row, const QList<net::LocalAddress> &addresses, const QSet<int> &tunnels)
{
    if (row.mask != HostMask || row.ifindex <= 0 || tunnels.contains(row.ifindex))
        return false;
    if (row.gateway)
        return true;
    const auto local = localInterface(row.destination, addresses, tunnels);
    return local && *local == row.ifindex;
}

std::optional<net::RouteRow> currentUplink(const QList<net::RouteRow> &table, const QSet<int> &tunnels)
{
    const QList<net::RouteRow> defaults = defaultRoutes(table, tunnels);
    if (defaults.isEmpty())
        return std::nullopt;
    return defaults.constFirst();
}

QList<PinMove> followUplink(const QList<net::RouteRow> &pinned, const QList<net::RouteRow> &table,
                            const QList<net::LocalAddress> &addresses, const QSet<int> &tunnels)
{
    const QList<net::RouteRow> defaults = defaultRoutes(table, tunnels);
    // The table's host routes by destination: a pin is looked up among a
    // few, however many routes the table and the pins hold.
    QMultiHash<quint32, qsizetype> hosts;
    for (qsizetype i = 0; i < table.size(); ++i)
        if (table[i].mask == HostMask)
            hosts.insert(table[i].destination, i);
    QList<PinMove> moves;
    for (const net::RouteRow &pin : pinned) {
        bool present = false;
        for (auto [it, end] = hosts.equal_range(pin.destination); it != end && !present; ++it)
            present = sameWay(table[*it], pin);
        net::RouteRow to = pin;
        if (const auto local = localInterface(pin.destination, addresses, tunnels)) {
            // On a local network: the interface alone.
            to.gateway = 0;
            to.ifindex = *local;
        } else if (!defaults.isEmpty()) {
            const bool stillAWayOut = pin.gateway && std::any_of(defaults.cbegin(), defaults.cend(), [&](const net::RouteRow &d) {
                return d.gateway == pin.gateway && d.ifindex == pin.ifindex;
            });
            if (!stillAWayOut) {
                to.gateway = defaults.constFirst().gateway;
                to.ifindex = defaults.constFirst().ifindex;
            }
        } else if (present || !pin.gateway || localInterface(pin.gateway, addresses, tunnels) != pin.ifindex) {
            // No default route to follow: a route that is there stays, one
            // whose gateway is gone waits for the next way out.
            continue;
        }
        if (present && sameWay(to, pin))
            continue;
        moves.append({pin, present, to});
    }
    return moves;
}

} // namespace nivora::helper
