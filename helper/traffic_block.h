// SPDX-License-Identifier: MIT
// What the helper's packet-filter table holds, put together from what each
// part of the helper asks for: stop-local's block with the hosts it keeps
// reachable, IPv6 kept on the local networks while it would go around a
// tunnel, the tunnels' interfaces (which everything may leave through),
// and the local networks as the kernel's addresses say now.
//
// The table is written down in the journal before it is made; a table
// whose journal line cannot be written is never made. It is gone once
// nothing asks for it.
#pragma once

#include "local_networks.h"
#include "net_types.h"
#include "packet_filter.h"

#include <QList>
#include <QStringList>

#include <functional>
#include <optional>

namespace nivora::helper {

class RouteJournal;

class TrafficBlock
{
public:
    using ReadAddresses = std::function<std::optional<QList<net::InterfaceAddress>>()>;

    TrafficBlock(net::PacketFilter &filter, RouteJournal &journal, ReadAddresses readAddresses);

    // Stop-local: on, with `hosts` reachable besides the local networks
    // (the line servers and the DNS servers), or off.
    net::OpResult setStopLocal(bool on, QList<quint32> hosts);
    bool stopLocal() const { return m_stopLocal; }
    // IPv6 kept on the local networks (a tunnel carries all traffic, or the
    // default route is away).
    net::OpResult setIpv6Local(bool on);
    bool ipv6Local() const { return m_ipv6Local; }
    // The interfaces of the helper's tunnels that are up.
    net::OpResult setTunnels(QStringList names);
    // The addresses changed: the local networks are read again.
    net::OpResult refresh();

    // Whether the table is in the kernel with what was last asked.
    bool inForce() const { return m_inForce; }
    bool wanted() const { return m_stopLocal || m_ipv6Local; }
    // Why the last change failed; empty after one that worked.
    const QString &lastError() const { return m_lastError; }
    const net::FilterRules &rules() const { return m_rules; }

    // Takes the table away, whatever asked for it: the helper's undo.
    net::OpResult removeAll();

private:
    net::OpResult update();

    net::PacketFilter &m_filter;
    RouteJournal &m_journal;
    ReadAddresses m_readAddresses;
    bool m_stopLocal = false;
    bool m_ipv6Local = false;
    QList<quint32> m_hosts;
    QStringList m_tunnels;
    net::LocalNetworks m_networks;
    net::FilterRules m_rules;
    bool m_inForce = false;
    QString m_lastError;
};

} // namespace nivora::helper
