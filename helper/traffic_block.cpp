// SPDX-License-Identifier: MIT
#include "traffic_block.h"

#include "route_journal.h"

#include <QSet>

#include <algorithm>
#include <cerrno>
#include <net/if.h>

using namespace Qt::StringLiterals;

namespace nivora::helper {

// Merges the separate requests for stop-local, IPv6 and the tunnels' interfaces into one rule set,
// and keeps the packet filter and the journal in step with it. The setters store what is asked and
// leave the work to update(), which rebuilds the rules from all stored requests and then applies
// or removes the table. removeAll() drops the requests and removes the table directly. m_inForce
// tells a failed change whether a table applied earlier still counts as standing.
TrafficBlock::TrafficBlock(net::PacketFilter &filter, RouteJournal &journal, ReadAddresses readAddresses)
    : m_filter(filter)
    , m_journal(journal)
    , m_readAddresses(std::move(readAddresses))
{
}

net::OpResult TrafficBlock::setStopLocal(bool on, QList<quint32> hosts)
{
    // std::unique() drops only neighbouring duplicates, hence the sort: 9, 5, 9 becomes 5, 9.
    std::sort(hosts.begin(), hosts.end());
    hosts.erase(std::unique(hosts.begin(), hosts.end()), hosts.end());
    const bool wasOn = m_stopLocal;
    const QList<quint32> had = m_hosts;
    m_stopLocal = on;
    m_hosts = on ? hosts : QList<quint32>();
    const net::OpResult r = update();
    if (!r.ok && !m_inForce) {
        // Asked for and not made: nothing claims it is there.
        m_stopLocal = false;
        m_hosts.clear();
    } else if (!r.ok) {
        // A table applied earlier still counts, so the stop-local request returns to its former
        // value.
        m_stopLocal = wasOn;
        m_hosts = had;
    }
    return r;
}

net::OpResult TrafficBlock::setIpv6Local(bool on)
{
    if (on == m_ipv6Local)
        return net::OpResult::success();
    m_ipv6Local = on;
    return update();
}

net::OpResult TrafficBlock::setTunnels(QStringList names)
{
    names.sort();
    names.removeDuplicates();
    if (names == m_tunnels)
        return net::OpResult::success();
    // Stored even while no block is wanted, so that a later update() finds the current names.
    m_tunnels = names;
    return wanted() ? update() : net::OpResult::success();
}

net::OpResult TrafficBlock::refresh() { return wanted() ? update() : net::OpResult::success(); }

net::OpResult TrafficBlock::removeAll()
{
    m_stopLocal = false;
    m_ipv6Local = false;
    m_hosts.clear();
    m_tunnels.clear();
    const net::OpResult r = m_filter.remove();
    if (r.ok) {
        m_journal.setFilterTable(false);
        m_inForce = false;
        m_rules = {};
    }
    return r;
}

net::OpResult TrafficBlock::update()
{
    net::FilterRules rules;
    rules.keepIpv4Local = m_stopLocal;
    rules.keepIpv6Local = m_stopLocal || m_ipv6Local;
    if (rules.active()) {
        // The tunnels are let out by name; their own addresses are not a
        // local network.
        QSet<int> tunnelIndexes;
        // if_nametoindex() gives 0 for a name without an interface; such a tunnel adds no index,
        // though its name still goes into the rules.
        for (const QString &name : m_tunnels)
            if (const unsigned index = if_nametoindex(name.toLatin1().constData()))
                tunnelIndexes.insert(int(index));
        // When the read yields nothing, m_networks keeps the result of the last one that worked.
        if (const auto addresses = m_readAddresses ? m_readAddresses() : std::nullopt)
            m_networks = net::localNetworksOf(*addresses, tunnelIndexes);
        rules.allowedHosts = m_hosts;
        rules.localNets4 = m_networks.v4;
        rules.localNets6 = m_networks.v6;
        rules.tunnels = m_tunnels;
    }

    if (!rules.active()) {
        // m_inForce starts false, so the journal is asked too: a table recorded there is removed
        // even if this object never applied one.
        if (!m_inForce && !m_journal.filterTable())
            return net::OpResult::success();
        const net::OpResult r = m_filter.remove();
        if (!r.ok) {
            m_lastError = r.error;
            return r;
        }
        m_journal.setFilterTable(false);
        m_inForce = false;
        m_rules = rules;
        m_lastError.clear();
        return r;
    }

    // Written down before it is made, or not made at all: a table nobody
    // knows of would outlive the helper.
    if (!m_journal.setFilterTable(true)) {
        m_lastError = u"the helper's journal cannot be written"_s;
        return net::OpResult::failure(ENOSPC, m_lastError);
    }
    const net::OpResult r = m_filter.apply(rules);
    if (!r.ok) {
        m_lastError = r.error;
        if (!m_inForce)
            m_journal.setFilterTable(false); // the kernel made none of it
        return r;
    }
    m_inForce = true;
    m_rules = rules;
    m_lastError.clear();
    return r;
}

} // namespace nivora::helper
