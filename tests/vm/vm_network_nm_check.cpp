// SPDX-License-Identifier: MIT
// The network lock under NetworkManager: run inside the test virtual machine
// by scripts/vm-network-check, never by the test suite. The machine's root
// namespace is a desktop whose uplink nv-up0 NetworkManager keeps by DHCP
// (the VM library's nv_nm_up) from a router that counts what reaches it
// (scripts/vm/lock-network.sh's table in namespace nv-rtr) and logs every
// DNS query; the tunnel servers are on 10.200.0.1 behind the router.
// scripts/vm/nm-control.sh makes NetworkManager renew its lease or take
// another gateway while the window runs.
// Figures are printed as "MEASURE [row] name: value" lines.
#include "connection_controller.h"
#include "helper_client.h"
#include "lock_window.h"
#include "netns_sandbox.h"
#include "network_probes.h"
#include "packet_probe.h"
#include "pas_mainfrm.h"
#include "session_state.h"
#include "vm_check_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QTest>
#include <QThread>

#include <cstdio>
#include <functional>

using namespace nivora;
using namespace nivora::vmcheck;
using namespace Qt::StringLiterals;

namespace {

const QStringList NmGateways{u"10.210.0.1"_s, u"10.210.0.2"_s};
const QStringList NmResolvers{u"10.220.0.53"_s, u"10.220.0.54"_s};
const QString ResolverElsewhere = u"10.230.0.53"_s;
const QString NmName = u"vpn.nv-lan.test"_s;
const QString NmControl = u"scripts/vm/nm-control.sh"_s;

// NetworkManager's default gateway on the desktop's uplink.
QString nmGateway()
{
    const QByteArray line
        = run({u"ip"_s, u"-4"_s, u"route"_s, u"show"_s, u"default"_s, u"dev"_s, u"nv-up0"_s, u"proto"_s, u"dhcp"_s});
    const QList<QByteArray> words = line.split(' ');
    return words.size() > 2 && words[1] == "via" ? QString::fromLatin1(words[2]) : QString();
}

QString dnsmasqLog() { return qEnvironmentVariable("NV_NM_DIR") + u"/dnsmasq.log"_s; }
qint64 dnsmasqLogSize() { return QFileInfo(dnsmasqLog()).size(); }
// The queries the router's DNS server logged after `offset`.
QByteArrayList dnsmasqQueriesSince(qint64 offset)
{
    QFile f(dnsmasqLog());
    QByteArrayList queries;
    if (!f.open(QIODevice::ReadOnly) || !f.seek(offset))
        return queries;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.contains(" query["))
            queries << line.mid(line.indexOf("query[")).trimmed();
    return queries;
}

// Runs nm-control.sh while the window's event loop goes on, calling `poll`
// every 100 ms; true when it exited 0.
bool nmControl(const QStringList &args, const std::function<void()> &poll)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(u"bash"_s, QStringList{NmControl} + args);
    if (!p.waitForStarted())
        return false;
    QElapsedTimer since;
    since.start();
    while (p.state() != QProcess::NotRunning && since.elapsed() < 120000) {
        poll();
        QTest::qWait(100);
    }
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished();
        return false;
    }
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

class VmNetworkNmCheck : public QObject
{
    Q_OBJECT

    LockSession m_session;
    GatewayWatch m_watch{u"nv-rtr"_s};

private slots:
    void initTestCase()
    {
        m_watch.mark();
        QVERIFY2(m_watch.isOpen(), "the router has no table inet nv_watch: run through scripts/vm-network-check");
        QVERIFY2(QFileInfo(NmControl).isFile() && QFileInfo(dnsmasqLog()).isFile(),
                 "run from the source tree, under the VM library's nv_nm_up");
        QString error;
        QVERIFY2(m_session.startBackend(&error), qPrintable(error));
    }

    void init() { QVERIFY(m_session.beginRow()); }
    // Each row compares with what NetworkManager holds by its end.
    void cleanup() { QVERIFY(m_session.endRow()); }

    void lock_data()
    {
        QTest::addColumn<bool>("mode2");
        QTest::addColumn<bool>("allTraffic");
        QTest::newRow("NetworkManager, mode 1, single game, stop-local") << false << false;
        QTest::newRow("NetworkManager, mode 2, all traffic, stop-local") << true << true;
    }

    // Stop-local under NetworkManager: its renewal puts its default route
    // back after the disconnect and nothing leaves but what the lock lets
    // through; a new gateway from the router, while connected, moves the
    // host routes the client keeps on the uplink.
    void lock()
    {
        QFETCH(bool, mode2);
        QFETCH(bool, allTraffic);
        const QByteArray tag = QTest::currentDataTag();
        const QByteArray routesBefore = routes();
        const QByteArray rulesBefore = test::nftRuleset();
        const QByteArray resolvBefore = resolvConf();
        const QString oldGateway = nmGateway();
        QVERIFY(NmGateways.contains(oldGateway));
        const QString newGateway = oldGateway == NmGateways[0] ? NmGateways[1] : NmGateways[0];
        Tfrmmain main(m_session.helper(), m_session.helper());
        QVERIFY(m_session.open(main));
        SessionState::instance().stoplocalon = u"2"_s;
        QVERIFY(pickLine(main, RealLine, allTraffic, mode2));
        QVERIFY2(connectNow(main, tag, "click-to-connected-ms"), qPrintable(statusOf(main)));
        measure(tag, "routes-while-connected", QString::fromLatin1(routes()));
        QCOMPARE(throughTunnel(tag, "pings-through-tunnel"), TunnelPings);
        main.connection()->btn_disconnClick();
        QVERIFY(routeShow(u"default"_s).isEmpty());

        // NetworkManager's own renewal, at T1.
        const qint64 dnsMark = dnsmasqLogSize();
        QElapsedTimer clock;
        clock.start();
        qint64 defaultAt = -1;
        const auto pollDefault = [&] {
            if (defaultAt < 0 && !routeShow(u"default"_s).isEmpty())
                defaultAt = clock.elapsed();
        };
        QVERIFY(nmControl({u"renew"_s, u"lease"_s}, pollDefault));
        QTRY_VERIFY_WITH_TIMEOUT((pollDefault(), defaultAt >= 0), 30000);
        measure(tag, "nm-renewal-wait-to-default-route-back-ms", QString::number(defaultAt));
        measure(tag, "default-route-nm-put-back", orNone(routeShow(u"default"_s)));
        const Probed outside = probe(m_watch, Outside, OutsideCounters);
        m_watch.mark();
        const int dnsTaken = test::sendUdp(ResolverElsewhere, 53, ProbeCount);
        const QByteArray looked = run({u"getent"_s, u"hosts"_s, NmName});
        QThread::msleep(300);
        const qint64 dnsElsewhere = m_watch.since("dns_other");
        const qint64 dnsBeyond = m_watch.since("beyond");
        const Probed server = probe(m_watch, Server, ServerCounters);
        const QByteArrayList queries = dnsmasqQueriesSince(dnsMark);
        measure(tag, "outside-after-nm-renewal", describe(outside));
        measure(tag, "dns-to-a-resolver-elsewhere",
                u"%1/%2 taken by the kernel, %3 at the router, %4 packets beyond the router"_s.arg(dnsTaken)
                    .arg(ProbeCount)
                    .arg(dnsElsewhere)
                    .arg(dnsBeyond));
        measure(tag, "lookup-through-nm-resolver", orNone(looked));
        measure(tag, "router-dns-queries",
                QString::number(queries.size()) + u": "_s + QString::fromLatin1(queries.join("; ")));
        measure(tag, "line-server-after-nm-renewal", describe(server));
        QCOMPARE(outside.udpTaken, 0);
        QCOMPARE(outside.udpArrived + outside.pingArrived + outside.beyond, qint64(0));
        QCOMPARE(dnsTaken, 0);
        QCOMPARE(dnsElsewhere + dnsBeyond, qint64(0));
        QVERIFY(looked.startsWith(Server.toLatin1()));
        QVERIFY(!queries.isEmpty());
        QCOMPARE(server.pingReplies, ProbeCount);
        QCOMPARE(server.udpArrived, qint64(ProbeCount));

        // Connected again; then the router hands out the other gateway.
        QVERIFY2(connectNow(main, tag, "reconnect-click-to-connected-ms"), qPrintable(statusOf(main)));
        measure(tag, "routes-while-reconnected", QString::fromLatin1(routes()));
        const QByteArray moved = (u"via "_s + newGateway + u" dev nv-up0"_s).toLatin1();
        clock.restart();
        qint64 nmMovedAt = -1, serverAt = -1;
        const auto pollMove = [&] {
            if (nmMovedAt < 0 && nmGateway() == newGateway)
                nmMovedAt = clock.elapsed();
            if (serverAt < 0 && routeShow(Server).contains(moved))
                serverAt = clock.elapsed();
        };
        QVERIFY(nmControl({u"gateway"_s, newGateway, u"lease"_s}, pollMove));
        QTRY_VERIFY_WITH_TIMEOUT((pollMove(), nmMovedAt >= 0 && serverAt >= 0), 30000);
        measure(tag, "nm-gateway-change-wait-to-nm-default-moved-ms", QString::number(nmMovedAt));
        measure(tag, "server-route-followed-nm-default-after-ms", QString::number(serverAt - nmMovedAt));
        QTRY_VERIFY_WITH_TIMEOUT(routeShow(NmResolvers[0]).contains(moved) && routeShow(NmResolvers[1]).contains(moved),
                                 10000);
        const QByteArray after = routes();
        measure(tag, "routes-after-gateway-change", QString::fromLatin1(after));
        measure(tag, "status-after-gateway-change", main.statuslabel->text());
        if (allTraffic)
            QVERIFY2(routeShow(Bypass).contains(moved), after.constData());
        const Probed outsideMoved = probe(m_watch, Outside, OutsideCounters);
        measure(tag, "outside-after-gateway-change", describe(outsideMoved));
        measure(tag, "tunnel-after-gateway-change",
                u"connected %1, %2 redials"_s.arg(yesNo(connected())).arg(SessionState::instance().redialcount));
        QCOMPARE(throughTunnel(tag, "pings-through-tunnel-after-gateway-change"), TunnelPings);
        QCOMPARE(outsideMoved.udpArrived + outsideMoved.pingArrived + outsideMoved.beyond, qint64(0));

        main.connection()->btn_disconnClick();
        main.close();
        QByteArray expected = routesBefore;
        expected.replace((u"default via "_s + oldGateway + u' ').toLatin1(),
                         (u"default via "_s + newGateway + u' ').toLatin1());
        QTRY_COMPARE_WITH_TIMEOUT(routes(), expected, 20000);
        measure(tag, "routes-after-close", u"as before but NetworkManager's new gateway"_s);
        const bool tableGone = QTest::qWaitFor([] { return !nivoraTable(); }, 10000);
        measure(tag, "nivora-table-after-close", yesNo(!tableGone));
        measure(tag, "resolv-conf-as-before-after-close", yesNo(resolvConf() == resolvBefore));
        QVERIFY(tableGone);
        QCOMPARE(test::nftRuleset(), rulesBefore);
        QCOMPARE(resolvConf(), resolvBefore);
    }
};

int main(int argc, char *argv[])
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // the console shows each line as it comes
    QApplication app(argc, argv);
    VmNetworkNmCheck check;
    return QTest::qExec(&check, argc, argv);
}

#include "vm_network_nm_check.moc"
