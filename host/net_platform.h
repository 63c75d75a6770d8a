// SPDX-License-Identifier: MIT
// The machine's network state as the client reads and changes it: the IPv4
// route table, local addresses, neighbours, adapters and their DNS servers,
// and the machine settings store.
//
// Implementations: the Linux one over netlink (used inside the root helper
// and by tests that run as root in a private network namespace) and the
// helper client the GUI uses, which reads locally and sends every change to
// the helper. Reads return nullopt when the table cannot be had; changes
// report the system's refusal as data, never by throwing.
#pragma once

#include "net_types.h"

#include <QList>
#include <QString>

#include <cerrno>
#include <optional>
#include <utility>

namespace nivora::net {

class NetPlatform
{
public:
    virtual ~NetPlatform() = default;

    // The IPv4 main table sorted by destination, then mask, then metric.
    virtual std::optional<QList<RouteRow>> routeTable() = 0;
    virtual OpResult createRoute(const RouteRow &row) = 0;
    // Deletes the route the row matches: destination and mask always; next
    // hop, interface, type, protocol and metric when they are not zero.
    virtual OpResult deleteRoute(const RouteRow &row) = 0;
    // Many rows in one call, in order; single refusals do not stop the rest.
    virtual BatchResult createRoutes(const QList<RouteRow> &rows) = 0;
    virtual BatchResult deleteRoutes(const QList<RouteRow> &rows) = 0;

    // Local IPv4 addresses sorted by address.
    virtual std::optional<QList<LocalAddress>> addressTable() = 0;
    // IPv4 neighbours in the kernel's order.
    virtual std::optional<QList<Neighbour>> neighbourTable() = 0;
    // Interfaces in index order.
    virtual std::optional<QList<Adapter>> adapters() = 0;

    virtual std::optional<AdapterDns> adapterDns(const QString &adapter) = 0;
    // Makes the adapter use these servers; the setting it had first is kept
    // so restoreAdapterDns can put it back exactly.
    virtual OpResult setAdapterDns(const QString &adapter, const QStringList &servers) = 0;
    virtual OpResult restoreAdapterDns(const QString &adapter) = 0;

    // Writes text values of the machine settings store, in order.
    virtual OpResult writeMachineSettings(const QList<std::pair<QString, QString>> &values) = 0;

    // Stop-local's block in the packet filter: while it is on, traffic
    // leaves the machine only for loopback, the local networks, DHCP, the
    // tunnels and `allowedHosts`, whatever routes exist. Off lifts it.
    // A platform without a packet filter refuses.
    virtual OpResult setLocalBlock(bool on, const QList<quint32> &allowedHosts)
    {
        Q_UNUSED(on);
        Q_UNUSED(allowedHosts);
        return OpResult::failure(EOPNOTSUPP, QStringLiteral("no packet filter on this platform"));
    }
};

} // namespace nivora::net
