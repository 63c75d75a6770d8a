// SPDX-License-Identifier: MIT
#include "routing_moments.h"

#include "host_info.h"
#include "session_state.h"

namespace nivora {

// Turns the events of a connection into calls on `lists` and `dns`, with the session's flags
// deciding which installs and removals still have work to do. startUp puts `dnsstate` at "1", the
// state tunnelUp requires before it switches DNS. Routes that beforeDial and tunnelUp put in are
// taken out by tunnelDown, except the bypass route and the default route, whose state outlasts a
// disconnect.
RoutingMoments::RoutingMoments(net::NetPlatform &platform, SessionFields &session)
    : lists(platform, session)
    , dns(platform, session)
    , m_session(session)
{
}

void RoutingMoments::startUp()
{
    dns.getlocaldns(lists.gwipdef);
    m_session.dnsstate = QStringLiteral("1");
}

void RoutingMoments::beforeDial(bool allTraffic, const QString &serverAddress)
{
    auto &s = m_session;
    // The bypass route is installed once per run and removed only at close.
    if (!s.bypassrouteset && allTraffic) {
        lists.preparebypassroute();
        lists.addbypassroutes();
        s.bypassrouteset = true;
    }
    if (flagOn(s.stoplocalon)) {
        if (!s.defaultroutesoff) {
            // The fill must come first, because the removal works from the slots it leaves in the
            // list.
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
            // A name that does not resolve leaves the slot empty: no route,
            // but the flag is set all the same.
            QString address;
            resolveipv4(serverAddress, address);
            lists.prepareserverroute(address);
            lists.addserverroute();
            s.serverrouteset = true;
        }
    } else {
        // Reached when stop-local was on for an earlier dial and is now off. After a tunnelDown
        // only `defaultroutesoff` can still be set here; the other two flags matter when no
        // tunnelDown came in between.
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
    }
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
    restoreDns();
}

// No route is touched here. Flags left set would make the next beforeDial skip its installs as
// already done.
void RoutingMoments::forgetChanges()
{
    auto &s = m_session;
    s.gameroutesset = false;
    s.bypassrouteset = false;
    s.defaultroutesoff = false;
    s.serverrouteset = false;
    s.dnsroutesset = false;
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
