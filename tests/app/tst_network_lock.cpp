// SPDX-License-Identifier: MIT
// The network lock as a desktop meets it: the real window, the real helper
// and its packet-filter table, the pppd stand-in, and an uplink whose
// routes other programs rewrite (a DHCP client putting its default route
// back, a router advertisement's route-information /48, an administrator's
// 2000::/4). For each state the client can be in, datagrams are sent to
// destinations of each kind and counted at the far end of the uplink's veth
// pair; the close leaves the routes and the rule set as they were.
#include "connection_controller.h"
#include "dial_fixture.h"
#include "helper_client.h"
#include "modal.h"
#include "netns_sandbox.h"
#include "packet_probe.h"
#include "pas_mainfrm.h"
#include "refbackend_fixture.h"
#include "session_state.h"
#include "window_driver.h"
#include "window_machine.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

using namespace nivora;
using nivora::test::ip;
using namespace Qt::StringLiterals;

namespace {

const QByteArray LocalResolvConf = "nameserver 10.200.0.53\n";
constexpr quint16 Port = 33335;
constexpr int Probes = 5;

QByteArray machine()
{
    return ip({u"-4"_s, u"route"_s, u"show"_s, u"table"_s, u"main"_s})
         + ip({u"-6"_s, u"route"_s, u"show"_s, u"table"_s, u"main"_s}) + test::nftRuleset();
}

// One destination and what must come of datagrams sent there.
struct Probe
{
    const char *what;
    const char *address;
    int onLan;          // seen at the far end of the uplink
    int accepted = Probes; // taken by the kernel (a dropped one fails at once)
    quint16 fromPort = 0;
};

// What must come of datagrams to each kind of destination, in each state
// the client can leave the network in. Other programs have put back the
// default route, a router advertised a /48, an administrator routed
// 2000::/4; the game (1023) routes 198.51.100.0/24 and 203.0.113.0/25.
const QList<Probe> StopLocalIdle{
    {"IPv4 outside, default route put back", "198.18.7.7", 0, 0},
    {"a game range, no tunnel", "198.51.100.7", 0, 0},
    {"a line of the list", "192.0.2.7", Probes},
    {"the LAN's DNS server", "10.200.0.53", Probes},
    {"a host on the LAN", "10.200.0.77", Probes},
    {"DHCP renewal to a server elsewhere", "198.18.67.67", Probes, Probes, 68},
    {"IPv6 outside, default route", "2001:db8:99::1", 0, 0},
    {"IPv6 route-information /48", "2001:db8:77::5", 0, 0},
    {"IPv6 static 2000::/4", "2a00::1", 0, 0},
    {"IPv6 on the LAN", "2001:db8:1::20", Probes},
    {"IPv6 link-local", "fe80::5%lan0", Probes},
    {"loopback", "127.0.0.1", 0},
};
// Single-game mode with the tunnel up: only the game goes into it; the
// rest would take the default route that came back, and must not.
const QList<Probe> StopLocalGame{
    {"IPv4 outside, default route put back", "198.18.7.7", 0, 0},
    {"a game range, into the tunnel", "198.51.100.7", 0},
    {"a line of the list", "192.0.2.7", Probes},
    {"the LAN's DNS server", "10.200.0.53", Probes},
    {"a host on the LAN", "10.200.0.77", Probes},
    {"DHCP renewal to a server elsewhere", "198.18.67.67", Probes, Probes, 68},
    {"IPv6 outside, default route", "2001:db8:99::1", 0, 0},
    {"IPv6 route-information /48", "2001:db8:77::5", 0, 0},
    {"IPv6 static 2000::/4", "2a00::1", 0, 0},
    {"IPv6 on the LAN", "2001:db8:1::20", Probes},
};
// All traffic through the tunnel, without stop-local: IPv4 goes into it
// (not onto the LAN), IPv6 nowhere but the LAN.
const QList<Probe> AllTraffic{
    {"IPv4 outside, into the tunnel", "198.18.7.7", 0},
    {"a host on the LAN", "10.200.0.77", Probes},
    {"IPv6 outside, default route", "2001:db8:99::1", 0, 0},
    {"IPv6 route-information /48", "2001:db8:77::5", 0, 0},
    {"IPv6 static 2000::/4", "2a00::1", 0, 0},
    {"IPv6 on the LAN", "2001:db8:1::20", Probes},
};
const QList<Probe> *const Tables[] = {&StopLocalIdle, &StopLocalGame, &AllTraffic};

// What went otherwise than the probes say, one line each.
QStringList mismatches(const QList<Probe> &probes)
{
    QStringList wrong;
    test::ProbeCounter lan(QByteArrayLiteral("lan1"));
    for (const Probe &probe : probes) {
        const Probe *p = &probe;
        const quint16 port = p->fromPort == 68 ? 67 : Port;
        const int accepted = test::sendUdp(QString::fromLatin1(p->address), port, Probes, p->fromPort);
        const int seen = lan.take(port);
        if (accepted != p->accepted || seen != p->onLan)
            wrong << u"%1 (%2): %3 of %4 sent, %5 on the LAN; expected %6 sent, %7 on the LAN"_s.arg(
                         QString::fromLatin1(p->what), QString::fromLatin1(p->address))
                         .arg(accepted)
                         .arg(Probes)
                         .arg(seen)
                         .arg(p->accepted)
                         .arg(p->onLan);
    }
    return wrong;
}

void putBackDefaultRoute()
{
    ip({u"route"_s, u"add"_s, u"default"_s, u"via"_s, u"10.200.0.1"_s, u"dev"_s, u"lan0"_s, u"proto"_s, u"dhcp"_s,
        u"metric"_s, u"200"_s});
}

void takeAwayDefaultRoute()
{
    ip({u"route"_s, u"del"_s, u"default"_s, u"via"_s, u"10.200.0.1"_s, u"dev"_s, u"lan0"_s, u"metric"_s, u"200"_s});
}

} // namespace

class TestNetworkLock : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    RefBackendFixture m_backend;
    QByteArray m_before;
    std::unique_ptr<helper::HelperClient> m_helper;

    bool open(Tfrmmain &main)
    {
        ConnectionTiming quick;
        quick.serviceRestart = {10, 10};
        main.connection()->setTiming(quick);
        return test::openAs(main, m_home.filePath(u"machine.ini"_s), u"demo"_s, u"demo123"_s);
    }

    void connectLine(Tfrmmain &main, bool singleGame)
    {
        main.AreaTxt2->setCurrentIndex(main.AreaTxt2->findText(u"华东电信"_s));
        main.AreaTxt2Change();
        main.vt1->setCurrentIndex(main.lineModel()->index(0, 0));
        main.vt1Click();
        if (singleGame) {
            main.sPageControl1->setCurrentWidget(main.sTabSheet1);
            main.routetype->setCurrentIndex(main.routetype->findText(u"1023"_s));
        }
        QCOMPARE(main.allTrafficMode(), !singleGame);
        main.connection()->btn_connClick();
        QTRY_VERIFY_WITH_TIMEOUT(SessionState::instance().vpnconnected, 15000);
    }

private slots:
    void initTestCase()
    {
        test::setUpWindowMachine(m_home, LocalResolvConf);
        test::addIpv6Uplink(u"lan0"_s);
        test::addLanPeers({u"10.200.0.53"_s, u"10.200.0.77"_s, u"2001:db8:1::20"_s, u"fe80::5"_s}, u"lan0"_s);
        test::addIpv6RoutesAround(u"lan0"_s);
        QVERIFY(m_backend.prepare());
        QVERIFY(m_backend.writeDataFile(u"lines.ini"_s, m_backend.readDataFile(u"lines.ini"_s)
                                                            + "\n[远端节点]\n远端1 = 192.0.2.7, 90%, 1, 1\n"));
        QVERIFY2(m_backend.start(), qPrintable(m_backend.errorString()));
        m_backend.serveAsAllHosts();
        modal::setHook([](modal::Kind, const QString &) { return true; });
        m_before = machine();
        // Without the client every probe leaves.
        QCOMPARE(mismatches({{"IPv4 outside, no client", "198.18.7.7", Probes}}), QStringList());
    }

    void init()
    {
        SessionState::instance().resetForTests();
        m_helper = helper::HelperClient::launch(test::helperProgram());
        QVERIFY(m_helper->waitReady(10000));
    }

    void cleanup()
    {
        m_helper.reset();
        QTRY_VERIFY_WITH_TIMEOUT(test::dialProcesses().isEmpty(), 20000);
        QCOMPARE(machine(), m_before);
    }

    void lock_data()
    {
        QTest::addColumn<bool>("stopLocal");
        QTest::addColumn<bool>("singleGame");
        QTest::addColumn<bool>("tunnelUp");
        QTest::addColumn<int>("table");
        QTest::newRow("stop-local, no tunnel up (after a disconnect)") << true << false << false << 0;
        QTest::newRow("stop-local, single game, tunnel up") << true << true << true << 1;
        QTest::newRow("all traffic, tunnel up") << false << false << true << 2;
    }

    void lock()
    {
        QFETCH(bool, stopLocal);
        QFETCH(bool, singleGame);
        QFETCH(bool, tunnelUp);
        QFETCH(int, table);
        Tfrmmain main(m_helper.get(), m_helper.get());
        QVERIFY(open(main));
        SessionState::instance().stoplocalon = stopLocal ? u"2"_s : u"1"_s;
        connectLine(main, singleGame);
        if (!tunnelUp)
            main.connection()->btn_disconnClick();
        // The lock is stop-local's: the window claims it only then.
        QCOMPARE(main.blocklabel->isVisible(), stopLocal);
        if (stopLocal)
            putBackDefaultRoute(); // as a DHCP renewal does
        const QStringList wrong = mismatches(*Tables[table]);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u'\n')));
        if (stopLocal)
            takeAwayDefaultRoute();
        if (!stopLocal) {
            // The disconnect lets IPv6 back.
            main.connection()->btn_disconnClick();
            QTRY_VERIFY_WITH_TIMEOUT(test::nftHelperTable().isEmpty(), 5000);
            const QList<Probe> free{{"IPv6 outside after the disconnect", "2001:db8:99::1", Probes}};
            QVERIFY(mismatches(free).isEmpty());
        }
        main.close();
        QTRY_VERIFY_WITH_TIMEOUT(test::dialProcesses().isEmpty(), 20000);
        QCOMPARE(machine(), m_before);
        QVERIFY(main.blocklabel->isHidden());
    }
};

int main(int argc, char *argv[])
{
    const QString error = test::enterWindowNamespaces();
    if (!error.isEmpty()) {
        std::fprintf(stderr, "FAIL: cannot make private namespaces (run as root): %s\n", qPrintable(error));
        return 1;
    }
    QApplication app(argc, argv);
    TestNetworkLock tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_network_lock.moc"
