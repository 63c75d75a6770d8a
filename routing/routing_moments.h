// SPDX-License-Identifier: MIT
// What the routes and DNS do at each moment of a connection's life, in the
// order they must happen: before dialling, when the tunnel is reported up,
// when it goes down, at start-up and at close. The flags of the session say
// what is installed; each moment reads and updates them.
#pragma once

#include "dns_switch.h"
#include "route_lists.h"

namespace nivora {

class RoutingMoments
{
public:
    RoutingMoments(net::NetPlatform &platform, SessionFields &session);

    // Main-window start-up: the local DNS setting is captured.
    void startUp();
    // Connect, before dialling `serverAddress` (a name or a dotted quad).
    void beforeDial(bool allTraffic, const QString &serverAddress);
    // The tunnel is reported up with `clientAddress` on this side.
    void tunnelUp(bool singleGame, const QString &routeType, const QString &clientAddress, int langindex);
    // Disconnect by the user, or the tunnel found down.
    void tunnelDown();
    // Program close: everything installed comes out, the default route and
    // the DNS setting go back.
    void programClose();
    // The helper was lost and a new one put back everything the journal
    // held: nothing this run installed is in force any more.
    void forgetChanges();
    // The settings window chose the default DNS option while other servers
    // are in force: the local adapter's own setting goes back.
    void defaultDnsChosen();

    RouteLists lists;
    DnsSwitch dns;

private:
    void restoreDns();
    SessionFields &m_session;
};

} // namespace nivora
