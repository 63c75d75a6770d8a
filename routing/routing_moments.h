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
    // `lineServers`: the addresses of every line of the list, which
    // stop-local's block keeps reachable.
    void beforeDial(bool allTraffic, const QString &serverAddress, const QList<quint32> &lineServers = {});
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

    // Stop-local's block in the packet filter comes with the default
    // routes' removal and goes when they are put back. Why it could not be
    // put in force (or kept up to date) at the last try; empty when it was
    // not tried or it worked.
    const QString &localBlockError() const { return m_blockError; }
    // The errno-style code behind it (EPERM: no helper, or no privilege).
    int localBlockErrnum() const { return m_blockErrnum; }

    RouteLists lists;
    DnsSwitch dns;

private:
    void restoreDns();
    void applyLocalBlock(const QString &serverAddress, const QList<quint32> &lineServers);
    void liftLocalBlock();

    net::NetPlatform &m_platform;
    SessionFields &m_session;
    QList<quint32> m_blockHosts; // what the block in force keeps reachable
    QString m_blockError;
    int m_blockErrnum = 0;
};

} // namespace nivora
