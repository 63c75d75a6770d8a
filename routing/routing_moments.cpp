// SPDX-License-Identifier: MIT
#include "routing_moments.h"

#include "host_info.h"
#include "session_state.h"

#include <algorithm>

namespace nivora {

RoutingMoments::RoutingMoments(net::NetPlatform &platform, SessionFields &session)
    : lists(platform, session)
    , dns(platform, session)
    , m_platform(platform)
    , m_session(session)
{
}

void RoutingMoments::startUp()
{
    dns.getlocaldns(lists.gwipdef);
    m_session.dnsstate = QStringLiteral("1");
}

void RoutingMoments::beforeDial(bool allTraffic, const QString &serverAddress, const QList<quint32> &lineServers)
{
    auto &s = m_session;
    // The bypass route is installed once per run and removed only at close.
    if (!s.bypassrouteset && allTraffic) {
        lists.preparebypassroute();
        lists.addbypassroutes();
        s.bypassrouteset = true;
    }
    if (flagOn(s.stoplocalon)) {
        // A name that does not resolve gives an empty address: no route,
        // and nothing more the block lets through.
        QString address;
        resolveipv4(serverAddress, address);
        // The block first: once the default routes go, nothing may find a
        // way out that another program puts back.
        applyLocalBlock(address, lineServers);
        if (!s.defaultroutesoff) {
            lists.preparedefaultroute();
            lists.deldefaultroutes();
            s.defaultroutesoff = true;
        }
        if (!s.dnsroutesset) {
            lists.preparednsroutes(s.savedlocaldns);
            lists.adddnsroutes();
            s.dnsroutesset = true;
        }
        if (!s.serverrouteset) {
            // An empty address leaves the slot empty: no route, but the
            // flag is set all the same.
            lists.prepareserverroute(address);
            lists.addserverroute();
            s.serverrouteset = true;
        }
    } else {
        if (s.defaultroutesoff) {
            lists.preparerestoreroute();
            lists.restoredefaultroute();
            s.defaultroutesoff = false;
        }
        if (s.dnsroutesset) {
            lists.deldnsroutes();
            s.dnsroutesset = false;
        }
        if (s.serverrouteset) {
            lists.delserverroute();
            s.serverrouteset = false;
        }
        liftLocalBlock();
    }
}

void RoutingMoments::applyLocalBlock(const QString &serverAddress, const QList<quint32> &lineServers)
{
    auto &s = m_session;
    // Reachable: every line of the list, the line being dialled (by name
    // too), and the DNS servers stop-local keeps routed.
    QList<quint32> hosts = lineServers;
    QStringList named = splitDnsServers(s.savedlocaldns);
    if (named.isEmpty())
        named = {s.dnsfirst, s.dnssecond};
    named.append(serverAddress);
    for (const QString &text : named)
        if (const auto a = net::parseDottedQuad(text); a && net::isPlainUnicast(*a))
            hosts.append(*a);
    std::sort(hosts.begin(), hosts.end());
    hosts.erase(std::unique(hosts.begin(), hosts.end()), hosts.end());
    if (s.localblockset && hosts == m_blockHosts)
        return;
    const net::OpResult r = m_platform.setLocalBlock(true, hosts);
    if (r.ok) {
        s.localblockset = true;
        m_blockHosts = hosts;
        m_blockError.clear();
        m_blockErrnum = 0;
    } else {
        // A block already in force keeps what it had.
        m_blockError = r.error.isEmpty() ? QStringLiteral("error %1").arg(r.errnum) : r.error;
        m_blockErrnum = r.errnum;
    }
}

void RoutingMoments::liftLocalBlock()
{
    m_blockError.clear();
    m_blockErrnum = 0;
    if (!m_session.localblockset)
        return;
    m_platform.setLocalBlock(false, {});
    m_session.localblockset = false;
    m_blockHosts.clear();
}

void RoutingMoments::tunnelUp(bool singleGame, const QString &routeType, const QString &clientAddress, int langindex)
{
    auto &s = m_session;
    // An empty route type leaves the flag false, so a later tunnelUp can still install the ranges.
    if (!s.gameroutesset && singleGame && !routeType.isEmpty()) {
        lists.loadgameroutes(routeType, clientAddress, langindex);
        lists.addgameroutes();
        s.gameroutesset = true;
    }
    if (s.dnsstate == u"1" && !s.dnsvalue.isEmpty()) {
        dns.setlocaldns(s.dnsvalue);
        dns.setvpndns(s.dnsvalue, clientAddress);
    }
}

void RoutingMoments::tunnelDown()
{
    auto &s = m_session;
    if (s.gameroutesset) {
        lists.delgameroutes();
        s.gameroutesset = false;
    }
    if (s.serverrouteset) {
        lists.delserverroute();
        s.serverrouteset = false;
    }
    if (s.dnsroutesset) {
        lists.deldnsroutes();
        s.dnsroutesset = false;
    }
    restoreDns();
}

void RoutingMoments::programClose()
{
    auto &s = m_session;
    if (s.gameroutesset)
        lists.delgameroutes();
    if (s.bypassrouteset)
        lists.delbypassroutes();
    if (s.serverrouteset)
        lists.delserverroute();
    if (s.dnsroutesset)
        lists.deldnsroutes();
    if (s.defaultroutesoff) {
        lists.preparerestoreroute();
        lists.restoredefaultroute();
        s.defaultroutesoff = false;
    }
    liftLocalBlock();
    restoreDns();
}

void RoutingMoments::forgetChanges()
{
    auto &s = m_session;
    s.gameroutesset = false;
    s.bypassrouteset = false;
    s.defaultroutesoff = false;
    s.serverrouteset = false;
    s.dnsroutesset = false;
    s.localblockset = false;
    m_blockHosts.clear();
    if (s.dnsstate == u"2")
        s.dnsstate = QStringLiteral("1");
}

// With any other `localdnssource` the state stays "2", so restoreDns can still hand the setting
// back later.
void RoutingMoments::defaultDnsChosen()
{
    if (m_session.dnsstate != u"2")
        return;
    // Fixed servers are written back and DHCP ones handed back to DHCP; the
    // platform kept the setting as it was and restores exactly that.
    if (m_session.localdnssource == u"2" || m_session.localdnssource == u"3") {
        dns.setlocaldns(QString::fromUtf16(RestoreMarker));
        m_session.dnsstate = QStringLiteral("1");
    }
}

// Returning the state to "1" makes a second call do nothing, so programClose after tunnelDown does
// not restore twice.
void RoutingMoments::restoreDns()
{
    if (m_session.dnsstate != u"2")
        return;
    dns.setlocaldns(QString::fromUtf16(RestoreMarker));
    m_session.dnsstate = QStringLiteral("1");
}

} // namespace nivora
