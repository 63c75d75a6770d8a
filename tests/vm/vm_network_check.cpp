// SPDX-License-Identifier: MIT
// The network lock with real tunnels on a home network: run inside the test
// virtual machine by scripts/vm-network-check, never by the test suite (it
// needs a kernel with PPP and the servers and network its guest script
// makes). The main window drives the real helper, pppd, pptpd and xl2tpd;
// what leaves the client is counted where it arrives, at the gateway.
//
// The network of scripts/vm/lock-network.sh, seen from the client's namespace:
//   uplink veth-cli 10.199.0.2/24, default via 10.199.0.1 (the gateway, which
//   does not forward); the tunnel servers on 10.200.0.1 behind it and on
//   10.199.0.5 on the LAN itself; the LAN's resolver 10.199.0.53;
//   10.203.0.0/24 only through a tunnel; a second uplink veth-cli2
//   10.198.0.2/24 to a second gateway 10.198.0.1, unused at first.
// Figures are printed as "MEASURE [row] name: value" lines.
#include "connection_controller.h"
#include "helper_client.h"
#include "lock_window.h"
#include "netns_sandbox.h"
#include "network_probes.h"
#include "pas_mainfrm.h"
#include "session_state.h"
#include "vm_check_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QScopeGuard>
#include <QTest>

#include <cstdio>

using namespace nivora;
using namespace nivora::vmcheck;
using namespace Qt::StringLiterals;

namespace {

const QString Gateway = u"10.199.0.1"_s;
const QString Uplink = u"veth-cli"_s;
const QString LanResolver = u"10.199.0.53"_s;
const QString SecondGateway = u"10.198.0.1"_s;
const QString SecondUplink = u"veth-cli2"_s;

// A default route as a DHCP client puts it back after a renewal.
void putBackDefault()
{
    test::ip({u"route"_s, u"add"_s, u"default"_s, u"via"_s, Gateway, u"dev"_s, Uplink, u"proto"_s, u"dhcp"_s,
              u"metric"_s, u"100"_s});
}
void takeAwayDefault()
{
    test::ip({u"route"_s, u"del"_s, u"default"_s, u"via"_s, Gateway, u"dev"_s, Uplink, u"metric"_s, u"100"_s});
}

} // namespace

class VmNetworkCheck : public QObject
{
    Q_OBJECT

    LockSession m_session;
    GatewayWatch m_watch{u"nv-srv"_s};
    QByteArray m_routesAtStart;
    QByteArray m_rulesAtStart;
    QByteArray m_resolvAtStart;

private slots:
    void initTestCase()
    {
        m_routesAtStart = routes();
        m_rulesAtStart = test::nftRuleset();
        m_resolvAtStart = resolvConf();
        std::printf("routes at start:\n%s\n", m_routesAtStart.constData());
        m_watch.mark();
        QVERIFY2(m_watch.isOpen(), "the gateway has no table inet nv_watch: run through scripts/vm-network-check");
        QString error;
        QVERIFY2(m_session.startBackend(&error), qPrintable(error));
    }

    void init()
    {
        QVERIFY(m_session.beginRow());
        // The gateway in the neighbour cache, as the guest script left it
        // (a carrier's loss or coldGateway empties it).
        for (int i = 0; i < 5 && pings(Gateway, 1) == 0; ++i) { }
    }

    void cleanup()
    {
        QVERIFY(m_session.endRow());
        QTRY_COMPARE_WITH_TIMEOUT(routes(), m_routesAtStart, 20000);
        QCOMPARE(test::nftRuleset(), m_rulesAtStart);
        QCOMPARE(resolvConf(), m_resolvAtStart);
    }

    void lock_data()
    {
        QTest::addColumn<bool>("mode2");
        QTest::addColumn<bool>("allTraffic");
        QTest::addColumn<bool>("stopLocal");
        // The outside probes with the tunnel up: datagrams the kernel takes,
        // each kind's arrivals at the gateway, and all arrivals out of the tunnel.
        QTest::addColumn<int>("taken");
        QTest::addColumn<int>("atGateway");
        QTest::addColumn<int>("inTunnel");
        // After the disconnect the default route a DHCP client put back
        // stays until the close (else it goes again after the probes).
        QTest::addColumn<bool>("dhcpKeeps");
        for (const bool mode2 : {false, true}) {
            const char *mode = mode2 ? "mode 2" : "mode 1";
            // Without the lock, traffic outside the game's ranges leaves over the uplink.
            QTest::addRow("%s, single game", mode) << mode2 << false << false << ProbeCount << ProbeCount << 0 << false;
            QTest::addRow("%s, all traffic", mode)
                << mode2 << true << false << ProbeCount << 0 << 2 * ProbeCount << false;
            QTest::addRow("%s, single game, stop-local", mode) << mode2 << false << true << 0 << 0 << 0 << false;
        }
        QTest::newRow("mode 1, single game, stop-local, DHCP's default kept to the close")
            << false << false << true << 0 << 0 << 0 << true;
    }

    // Both routing modes with the packet-filter layer in place, and stop-
    // local with a default route put back by DHCP while the tunnel is up and
    // after the disconnect. The helper's table is there exactly while a
    // tunnel carries all traffic or stop-local holds.
    void lock()
    {
        QFETCH(bool, mode2);
        QFETCH(bool, allTraffic);
        QFETCH(bool, stopLocal);
        QFETCH(int, taken);
        QFETCH(int, atGateway);
        QFETCH(int, inTunnel);
        QFETCH(bool, dhcpKeeps);
        const QByteArray tag = QTest::currentDataTag();
        QVERIFY(!nivoraTable());
        Tfrmmain main(m_session.helper(), m_session.helper());
        QVERIFY(m_session.open(main));
        SessionState::instance().stoplocalon = stopLocal ? u"2"_s : u"1"_s;
        QVERIFY(pickLine(main, RealLine, allTraffic, mode2));
        QVERIFY2(connectNow(main, tag, "click-to-connected-ms"), qPrintable(statusOf(main)));
        measure(tag, "nivora-table-while-connected", yesNo(nivoraTable()));
        measure(tag, "lock-indicator", main.blocklabel->isVisible() ? main.blocklabel->text() : u"(hidden)"_s);
        QCOMPARE(nivoraTable(), allTraffic || stopLocal);
        QCOMPARE(main.blocklabel->isVisible(), stopLocal);
        QCOMPARE(throughTunnel(tag, "pings-through-tunnel"), TunnelPings);

        if (stopLocal)
            putBackDefault();
        const Probed up = probe(m_watch, Outside, OutsideCounters);
        const int gameReplies = stopLocal ? throughTunnel(tag, "pings-through-tunnel-default-put-back") : TunnelPings;
        if (stopLocal)
            takeAwayDefault();
        measure(tag, stopLocal ? "outside-while-up-default-put-back" : "outside-while-up", describe(up));
        QCOMPARE(up.udpTaken, taken);
        QCOMPARE(up.udpArrived, qint64(atGateway));
        QCOMPARE(up.pingArrived, qint64(atGateway));
        QCOMPARE(up.inTunnel, qint64(inTunnel));
        if (atGateway == 0)
            QCOMPARE(up.beyond, qint64(0));
        QCOMPARE(gameReplies, TunnelPings);

        QElapsedTimer clock;
        clock.start();
        main.connection()->btn_disconnClick();
        if (!stopLocal) {
            QTRY_VERIFY_WITH_TIMEOUT(!nivoraTable(), 10000);
            measure(tag, "disconnect-to-no-table-ms", QString::number(clock.elapsed()));
        } else {
            measure(tag, "nivora-table-after-disconnect", yesNo(nivoraTable()));
            const QByteArray defaults = routeShow(u"default"_s);
            measure(tag, "default-route-after-disconnect", orNone(defaults));
            QVERIFY(nivoraTable());
            QVERIFY(defaults.isEmpty());
            putBackDefault();
            const Probed idle = probe(m_watch, Outside, OutsideCounters);
            const Probed server = probe(m_watch, Server, ServerCounters);
            if (!dhcpKeeps)
                takeAwayDefault();
            measure(tag, "outside-after-disconnect-default-put-back", describe(idle));
            measure(tag, "line-server-after-disconnect-default-put-back", describe(server));
            QCOMPARE(idle.udpTaken, 0);
            QCOMPARE(idle.udpArrived, qint64(0));
            QCOMPARE(idle.pingArrived, qint64(0));
            QCOMPARE(idle.beyond, qint64(0));
            QCOMPARE(server.udpTaken, ProbeCount);
            QCOMPARE(server.udpArrived, qint64(ProbeCount));
            QCOMPARE(server.pingReplies, ProbeCount);
            QCOMPARE(server.beyond, qint64(0));
        }
        main.close();
        QTRY_COMPARE_WITH_TIMEOUT(routes(), m_routesAtStart, 20000);
        const bool tableGone = QTest::qWaitFor([] { return !nivoraTable(); }, 10000);
        measure(tag, "nivora-table-after-close", yesNo(!tableGone));
        QVERIFY(tableGone);
        QCOMPARE(test::nftRuleset(), m_rulesAtStart);
        QVERIFY(main.blocklabel->isHidden());
        measure(tag, "after-close", u"routes and rule set as before"_s);
    }

    void lanLine_data()
    {
        QTest::addColumn<bool>("mode2");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("route"); // how `ip route show SERVER` begins, up to a blank
        const QString onLink = LanServer + u" dev "_s + Uplink + u' ';
        const QString viaGateway = Server + u" via "_s + Gateway + u" dev "_s + Uplink + u' ';
        for (const bool mode2 : {false, true}) {
            const char *mode = mode2 ? "mode 2" : "mode 1";
            QTest::addRow("%s, line on the LAN, stop-local", mode) << mode2 << LanLine << LanServer << onLink;
            // The same dial one hop further: the figures' anchor.
            QTest::addRow("%s, line behind the gateway, stop-local", mode) << mode2 << RealLine << Server << viaGateway;
        }
    }

    // A tunnel server on the client's own subnet, with stop-local on: the
    // host routes to it and to the LAN's resolver name the interface, since
    // the gateway would not hand the packets back onto the LAN.
    void lanLine()
    {
        QFETCH(bool, mode2);
        QFETCH(QString, line);
        QFETCH(QString, server);
        QFETCH(QString, route);
        const QByteArray tag = QTest::currentDataTag();
        Tfrmmain main(m_session.helper(), m_session.helper());
        QVERIFY(m_session.open(main));
        SessionState::instance().stoplocalon = u"2"_s;
        QVERIFY(pickLine(main, line, true, mode2));
        m_watch.mark();
        QVERIFY2(connectNow(main, tag, "click-to-connected-ms"), qPrintable(statusOf(main)));
        const QByteArray toServer = routeShow(server);
        const QByteArray resolver = routeShow(LanResolver);
        measure(tag, "route-to-line-server", orNone(toServer));
        measure(tag, "route-to-lan-resolver", orNone(resolver));
        measure(tag, "route-get-line-server", QString::fromLatin1(run({u"ip"_s, u"route"_s, u"get"_s, server})));
        const qint64 lanAtGateway = m_watch.since("lan_line");
        measure(tag, "lan-line-packets-at-gateway", QString::number(lanAtGateway));
        measure(tag, "nivora-table-while-connected", yesNo(nivoraTable()));
        const int replies = throughTunnel(tag, "pings-through-tunnel", peerAddress("ppp0"));
        main.connection()->btn_disconnClick();
        main.close();
        QVERIFY2(QByteArray(toServer + ' ').startsWith(route.toLatin1()), toServer.constData());
        QVERIFY2(resolver.startsWith((LanResolver + u" dev "_s + Uplink + u' ').toLatin1()), resolver.constData());
        QVERIFY2(!resolver.contains(" via "), resolver.constData());
        QCOMPARE(lanAtGateway, qint64(0));
        QCOMPARE(replies, TunnelPings);
    }

    void coldGateway_data()
    {
        QTest::addColumn<bool>("allTraffic");
        QTest::newRow("mode 1, all traffic, stop-local, gateway not in the neighbour cache") << true;
        QTest::newRow("mode 1, single game, stop-local, gateway not in the neighbour cache") << false;
    }

    // Connecting before anything has talked to the gateway since the link
    // came up (the neighbour cache is emptied at every carrier loss): the
    // routes the client keeps on the uplink are made all the same, and the
    // close puts the default route back.
    void coldGateway()
    {
        QFETCH(bool, allTraffic);
        const QByteArray tag = QTest::currentDataTag();
        Tfrmmain main(m_session.helper(), m_session.helper());
        QVERIFY(m_session.open(main));
        SessionState::instance().stoplocalon = u"2"_s;
        QVERIFY(pickLine(main, RealLine, allTraffic, false));
        test::ip({u"neigh"_s, u"flush"_s, u"dev"_s, Uplink});
        measure(tag, "gateway-in-neighbour-cache",
                orNone(run({u"ip"_s, u"neigh"_s, u"show"_s, Gateway, u"dev"_s, Uplink})));
        const bool up = connectNow(main, tag, "click-to-connected-ms");
        const QString why = statusOf(main);
        measure(tag, "connected", up ? u"yes"_s : u"no: "_s + main.statuslabel->text());
        const QByteArray bypass = routeShow(Bypass);
        const QByteArray server = routeShow(Server);
        const QByteArray resolver = routeShow(LanResolver);
        measure(tag, "bypass-route", orNone(bypass));
        measure(tag, "server-route", orNone(server));
        measure(tag, "resolver-route", orNone(resolver));
        measure(tag, "default-route", orNone(routeShow(u"default"_s)));
        const int replies = up ? throughTunnel(tag, "pings-through-tunnel") : 0;
        if (up)
            main.connection()->btn_disconnClick();
        main.close();
        QTest::qWait(2000);
        const QByteArray afterClose = routeShow(u"default"_s);
        measure(tag, "default-route-after-close", orNone(afterClose));
        // The next rows start from the machine as it was.
        if (afterClose.isEmpty())
            putBackDefault();
        QVERIFY2(up, qPrintable(why));
        QCOMPARE(replies, TunnelPings);
        QVERIFY(server.contains((u"via "_s + Gateway + u" dev "_s + Uplink).toLatin1()));
        if (allTraffic)
            QVERIFY(bypass.contains((u"via "_s + Gateway + u" dev "_s + Uplink).toLatin1()));
        QVERIFY(!afterClose.isEmpty());
    }

    void uplinkMove_data()
    {
        QTest::addColumn<bool>("mode2");
        QTest::addColumn<bool>("cablePulled"); // the first uplink loses its carrier first
        for (const bool mode2 : {false, true}) {
            const char *mode = mode2 ? "mode 2" : "mode 1";
            QTest::addRow("%s, second uplink beside the first", mode) << mode2 << false;
            QTest::addRow("%s, first uplink's cable pulled", mode) << mode2 << true;
        }
    }

    // All traffic through the tunnel, redial on, and the default route moved
    // to a second uplink's gateway: the pinned host routes (the bypass
    // address, the tunnel server) follow it. Then the tunnel is watched: it
    // stays up, or drops and is dialled again.
    void uplinkMove()
    {
        QFETCH(bool, mode2);
        QFETCH(bool, cablePulled);
        const QByteArray tag = QTest::currentDataTag();
        // The uplink as the guest script made it, whatever happens below.
        const auto uplinkBack = qScopeGuard([] {
            run({u"ip"_s, u"netns"_s, u"exec"_s, u"nv-srv"_s, u"ip"_s, u"link"_s, u"set"_s, u"veth-srv"_s, u"up"_s});
            run({u"ip"_s, u"route"_s, u"replace"_s, u"default"_s, u"via"_s, Gateway, u"dev"_s, Uplink, u"proto"_s,
                 u"dhcp"_s, u"metric"_s, u"100"_s});
        });
        Tfrmmain main(m_session.helper(), m_session.helper());
        QVERIFY(m_session.open(main));
        SessionState::instance().redialon = u"2"_s;
        QVERIFY(pickLine(main, RealLine, true, mode2));
        QVERIFY2(connectNow(main, tag, "click-to-connected-ms"), qPrintable(statusOf(main)));
        const QStringList dial = localPppd();
        const QByteArray bypassBefore = routeShow(Bypass);
        const QByteArray serverBefore = routeShow(Server);
        measure(tag, "bypass-route-before", orNone(bypassBefore));
        measure(tag, "server-route-before", orNone(serverBefore));
        QVERIFY(bypassBefore.contains((u"via "_s + Gateway + u" dev "_s + Uplink).toLatin1()));
        QVERIFY(serverBefore.contains((u"via "_s + Gateway + u" dev "_s + Uplink).toLatin1()));

        if (cablePulled)
            test::runProgram(
                u"ip"_s, {u"netns"_s, u"exec"_s, u"nv-srv"_s, u"ip"_s, u"link"_s, u"set"_s, u"veth-srv"_s, u"down"_s});
        test::ip({u"route"_s, u"replace"_s, u"default"_s, u"via"_s, SecondGateway, u"dev"_s, SecondUplink, u"proto"_s,
                  u"dhcp"_s, u"metric"_s, u"100"_s});
        QElapsedTimer clock;
        clock.start();
        const QByteArray moved = (u"via "_s + SecondGateway + u" dev "_s + SecondUplink).toLatin1();
        qint64 bypassAt = -1, serverAt = -1, droppedAt = -1, backAt = -1;
        QString movedStatus;
        int pingsAfterMove = -1;
        int polls = 0;
        // Long enough for a broken tunnel to be noticed (LCP echoes every
        // 10 s, 3 missed) and for the drop watch's 20 s round; then as long
        // as a redial takes.
        while (clock.elapsed() < 75000 || (droppedAt >= 0 && backAt < 0 && clock.elapsed() < 200000)) {
            if (bypassAt < 0 && routeShow(Bypass).contains(moved))
                bypassAt = clock.elapsed();
            if (serverAt < 0 && routeShow(Server).contains(moved))
                serverAt = clock.elapsed();
            if (movedStatus.isEmpty() && main.statuslabel->text().contains(u"网络已变化"_s))
                movedStatus = main.statuslabel->text();
            if (droppedAt < 0 && !connected())
                droppedAt = clock.elapsed();
            if (droppedAt >= 0 && backAt < 0 && connected())
                backAt = clock.elapsed();
            if (pingsAfterMove < 0 && bypassAt >= 0 && serverAt >= 0 && droppedAt < 0)
                pingsAfterMove = pings(BehindTunnel, 3);
            ++polls;
            QTest::qWait(100);
        }
        const auto ms = [](qint64 at) { return at < 0 ? u"never"_s : QString::number(at); };
        // The resolution of the times below: one round of looking.
        measure(tag, "poll-round-ms", QString::number(clock.elapsed() / polls));
        measure(tag, "bypass-route-followed-after-ms", ms(bypassAt));
        measure(tag, "bypass-route-now", orNone(routeShow(Bypass)));
        measure(tag, "server-route-followed-after-ms", ms(serverAt));
        measure(tag, "server-route-now", orNone(routeShow(Server)));
        measure(tag, "status-after-move", movedStatus.isEmpty() ? u"(no uplink message)"_s : movedStatus);
        measure(tag, "pings-through-tunnel-just-after-move",
                pingsAfterMove < 0 ? u"(not tried: the tunnel dropped first)"_s : u"%1/3"_s.arg(pingsAfterMove));
        const int redials = SessionState::instance().redialcount;
        const QStringList now = localPppd();
        const QString pppd = u"pppd %1 then %2"_s.arg(dial.join(u','), now.join(u','));
        measure(tag, "tunnel",
                droppedAt < 0
                    ? u"stayed up for %1 s, %2 redials, %3"_s.arg(clock.elapsed() / 1000).arg(redials).arg(pppd)
                    : u"dropped after %1 ms, connected again after %2 ms, %3 redials, %4"_s.arg(droppedAt)
                          .arg(ms(backAt))
                          .arg(redials)
                          .arg(pppd));
        const int replies = throughTunnel(tag, "pings-through-tunnel-at-the-end");
        main.connection()->btn_disconnClick();
        main.close();
        QVERIFY(bypassAt >= 0);
        QVERIFY(serverAt >= 0);
        QVERIFY(!movedStatus.isEmpty());
        QCOMPARE(replies, TunnelPings);
    }
};

int main(int argc, char *argv[])
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // the console shows each line as it comes
    QApplication app(argc, argv);
    VmNetworkCheck check;
    return QTest::qExec(&check, argc, argv);
}

#include "vm_network_check.moc"
