// SPDX-License-Identifier: MIT
#include "dns_switch.h"

#include "host_info.h"
#include "session_state.h"

#include <QRegularExpression>

namespace nivora {

DnsSwitch::DnsSwitch(net::NetPlatform &platform, SessionFields &session)
    : m_platform(platform)
    , m_session(session)
{
}

QStringList DnsSwitch::serverList(const QString &text)
{
    static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
    return text.split(separators, Qt::SkipEmptyParts);
}

QString DnsSwitch::findadapterbygateway(const QString &address)
{
    if (const auto adapters = m_platform.adapters())
        for (const net::Adapter &a : *adapters)
            if (!a.gateways.isEmpty() && net::dottedQuad(a.gateways.first()) == address)
                return a.name;
    return {};
}

QString DnsSwitch::findadapterbyaddr(const QString &address)
{
    if (address.isEmpty())
        return {};
    if (const auto adapters = m_platform.adapters()) {
        for (const net::Adapter &a : *adapters) {
            QString list;
            for (const net::AdapterAddress &entry : a.addresses)
                list += net::dottedQuad(entry.address) + u'/' + net::dottedQuad(entry.mask) + u' ';
            if (list.contains(address, Qt::CaseInsensitive))
                return a.name;
        }
    }
    return {};
}

void DnsSwitch::getlocaldns(QString &gwipdef)
{
    gwipdef = firstroutegateway(m_platform);
    const QString adapter = findadapterbygateway(gwipdef);
    if (adapter.isEmpty())
        return;
    m_session.dnsadapterkey = adapter;
    const auto dns = m_platform.adapterDns(adapter);
    if (!dns)
        return;
    m_session.savedlocaldns = dns->servers.join(u',');
    // Servers handed out by DHCP come back on their own when the fixed
    // setting is cleared; everything else is the adapter's fixed setting.
    m_session.localdnssource = dns->source == net::AdapterDns::Dhcp ? QStringLiteral("3") : QStringLiteral("2");
}

void DnsSwitch::setlocaldns(const QString &dnsipgroup)
{
    if (dnsipgroup.isEmpty())
        return;
    // Without a local adapter there is nothing to address; the write is skipped.
    if (!m_session.dnsadapterkey.isEmpty()) {
        if (dnsipgroup == RestoreMarker)
            m_platform.restoreAdapterDns(m_session.dnsadapterkey);
        else
            m_platform.setAdapterDns(m_session.dnsadapterkey, serverList(dnsipgroup));
    }
    m_session.dnsstate = QStringLiteral("2");
}

void DnsSwitch::setvpndns(const QString &dnsipgroup, const QString &clientAddress)
{
    if (dnsipgroup.isEmpty())
        return;
    const QString adapter = findadapterbyaddr(clientAddress);
    // The tunnel adapter is never restored: its setting ends with the tunnel.
    // A refusal (no setting of its own, as with resolv.conf) is ignored.
    if (!adapter.isEmpty())
        m_platform.setAdapterDns(adapter, dnsipgroup == RestoreMarker ? QStringList() : serverList(dnsipgroup));
    m_session.dnsstate = QStringLiteral("2");
}

} // namespace nivora
