// SPDX-License-Identifier: MIT
// The host routes the helper keeps on the uplink follow it when it changes.
//
// A host route through the uplink's gateway (the bypass route of
// all-traffic mode, stop-local's routes to the tunnel server and the DNS
// servers, the tunnel server's own route) names the gateway that was in
// force when it was made. A laptop that moves to another network, or a
// DHCP lease with a new gateway, leaves it pointing at a gateway that is
// no longer the way out. Such a route is "pinned": while the helper holds
// it, it is kept on the uplink as the main table shows it now.
//
// A pinned route stays where it is while its gateway is still the gateway
// of a default route (a second uplink that comes up beside it, Ethernet
// next to Wi-Fi, does not move a tunnel that works), and while there is
// no default route at all (stop-local takes them away; a route cannot
// follow what is not there). It moves when the default routes name other
// gateways only, and comes back when someone removed it (`nmcli device
// reapply` does) while its way out still exists. A destination on a local
// network needs no gateway: its route names the interface alone.
#pragma once

#include "net_types.h"

#include <QList>
#include <QMultiHash>
#include <QSet>

#include <optional>

namespace nivora::helper {

// The pinned routes, looked up by destination and mask: a batch of tens of
// thousands of host routes costs no more per route to pin than a few.
class PinnedRoutes
{
public:
    bool isEmpty() const { return m_rows.isEmpty(); }
    bool contains(const net::RouteRow &row) const { return m_rows.contains(key(row), row); }
    void insert(const net::RouteRow &row)
    {
        if (!contains(row))
            m_rows.insert(key(row), row);
    }
    void remove(const net::RouteRow &row) { m_rows.remove(key(row), row); }
    // Removes the pins of `like`'s destination and mask that `match`
    // accepts; true when there were any.
    template<typename Match>
    bool removeIf(const net::RouteRow &like, Match match)
    {
        bool removed = false;
        for (auto it = m_rows.find(key(like)); it != m_rows.end() && it.key() == key(like);) {
            if (match(*it)) {
                it = m_rows.erase(it);
                removed = true;
            } else {
                ++it;
            }
        }
        return removed;
    }
    QList<net::RouteRow> values() const { return m_rows.values(); }
    void clear() { m_rows.clear(); }

private:
    static quint64 key(const net::RouteRow &row) { return (quint64(row.destination) << 32) | row.mask; }
    QMultiHash<quint64, net::RouteRow> m_rows;
};

// Whether `row` is a route the helper keeps on the uplink: a host route
// outside the tunnels, through a gateway or onto a local network it lies in.
bool isPinnable(const net::RouteRow &row, const QList<net::LocalAddress> &addresses, const QSet<int> &tunnels);

// The way out as the main table shows it: the default route with a
// gateway and the lowest metric, outside the tunnels.
std::optional<net::RouteRow> currentUplink(const QList<net::RouteRow> &table, const QSet<int> &tunnels);

struct PinMove
{
    net::RouteRow from; // the pinned route as the helper made it
    bool present = false; // whether the kernel still has it
    net::RouteRow to;   // what it is to be now
};

// What each of the `pinned` routes is to become, for those that must
// change; the rest stay as they are.
QList<PinMove> followUplink(const QList<net::RouteRow> &pinned, const QList<net::RouteRow> &table,
                            const QList<net::LocalAddress> &addresses, const QSet<int> &tunnels);

} // namespace nivora::helper
