// SPDX-License-Identifier: MIT
// Real tunnels through the real helper, pppd and servers: run inside the
// test virtual machine by scripts/vm-tunnel-check, never by the test suite
// (it needs a kernel with PPP and the servers that script starts). The main
// window logs in to the reference backend, connects to a pptpd (mode 1,
// MPPE-128 required by the server) and an xl2tpd LNS (mode 2, no MPPE
// offered), in all-traffic and single-game mode, and shows where traffic
// goes, what the pings through the tunnel do, and that disconnect and close
// put the routes and resolv.conf back byte for byte.
//
// The network the guest script builds, seen from the client's namespace:
//   uplink veth-cli 10.199.0.2/24, default via 10.199.0.1 (the server side)
//   tunnel server 10.200.0.1, one hop away behind that gateway
//   10.203.0.0/24 reachable only through a tunnel (the server drops it from
//   the uplink)
// Measured figures are printed as "MEASURE name value" lines.
#include "connect_values.h"
#include "connection_controller.h"
#include "dial_fixture.h"
#include "helper_client.h"
#include "icmp_echo.h"
#include "language.h"
#include "modal.h"
#include "netns_sandbox.h"
#include "pas_mainfrm.h"
#include "quality_graph.h"
#include "quality_meter.h"
#include "quality_texts.h"
#include "refbackend_fixture.h"
#include "session_state.h"
#include "vm_check_support.h"
#include "window_driver.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <cstdio>

using namespace nivora;
using namespace nivora::vmcheck;
using namespace Qt::StringLiterals;

namespace {

const QString Server = u"10.200.0.1"_s;
const QString BehindTunnel = u"10.203.0.1"_s;
const QString Outside = u"10.204.0.9"_s;
const QString Gateway = u"10.199.0.1"_s;

// The table without the bypass route, which stays from the first
// all-traffic connect until the close.
QByteArray routesButBypass()
{
    QByteArrayList kept;
    for (const QByteArray &line : routes().split('\n'))
        if (!line.startsWith("127.0.0.9 "))
            kept << line.trimmed();
    return kept.join('\n');
}
QByteArray routeTo(const QString &address) { return run({u"ip"_s, u"route"_s, u"get"_s, address}).split('\n').first(); }

// How many dials a repeated check makes (NIVORA_VM_DIALS, else 20).
int dialsToMake()
{
    const int n = qEnvironmentVariableIntValue("NIVORA_VM_DIALS");
    return n > 0 ? n : 20;
}

quint64 counter(const char *which)
{
    QFile f(u"/sys/class/net/ppp0/statistics/"_s + QLatin1StringView(which));
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toULongLong() : 0;
}

} // namespace

class VmTunnelCheck : public QObject
{
    Q_OBJECT

    RefBackendFixture m_backend;
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<helper::HelperClient> m_helper;
    QByteArray m_routesAtStart;
    QByteArray m_resolvAtStart;

    bool open(Tfrmmain &main)
    {
        ConnectionTiming timing;
        timing.serviceRestart = {1000, 1000};
        main.connection()->setTiming(timing);
        return test::openAs(main, m_home->filePath(u"machine.ini"_s), u"demo"_s, u"demo123"_s, 120000);
    }

    void pick(Tfrmmain &main, bool allTraffic, bool mode2)
    {
        if (allTraffic) {
            main.sPageControl1->setCurrentWidget(main.sTabSheet2);
        } else {
            main.sPageControl1->setCurrentWidget(main.sTabSheet1);
            main.routetype->setCurrentIndex(main.routetype->findText(u"vm"_s));
        }
        QCOMPARE(main.allTrafficMode(), allTraffic);
        main.AreaTxt2->setCurrentIndex(main.AreaTxt2->findText(u"虚拟机"_s));
        main.AreaTxt2Change();
        main.vt1->setCurrentIndex(main.lineModel()->index(0, 0));
        main.vt1Click();
        QCOMPARE(main.IPAddrTxt->currentText(), u"真实线路"_s);
        if (mode2) {
            main.rb_lp2p->setChecked(true);
            main.rb_lp2pClick();
        }
    }

private slots:
    void initTestCase()
    {
        m_routesAtStart = routes();
        m_resolvAtStart = resolvConf();
        std::printf("routes at start:\n%s\nresolv.conf at start:\n%s\n", m_routesAtStart.constData(),
                    m_resolvAtStart.constData());
        QVERIFY(m_backend.prepare());
        QVERIFY(m_backend.writeDataFile(u"lines.ini"_s, m_backend.readDataFile(u"lines.ini"_s)
                                                            + "\n[虚拟机]\n真实线路 = 10.200.0.1, 99%, 1, 1\n"));
        QVERIFY(m_backend.writeDataFile(u"routes.ini"_s, m_backend.readDataFile(u"routes.ini"_s)
                                                             + "\n[vm]\nr1 = 10.203.0.0|255.255.255.0\n"));
        QVERIFY2(m_backend.start(), qPrintable(m_backend.errorString()));
        m_backend.serveAsAllHosts();
        // Message boxes (the first mode-2 connect explains itself) are
        // answered at once and shown in the output.
        modal::setHook([](modal::Kind, const QString &text) {
            std::printf("message box: %s\n", qPrintable(text));
            return true;
        });
    }

    void init()
    {
        m_home = std::make_unique<QTemporaryDir>();
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home->filePath(u"config"_s)));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home->filePath(u"data"_s)));
        SessionState::instance().resetForTests();
        m_helper = helper::HelperClient::launch(test::helperProgram());
        QVERIFY(m_helper->waitReady(60000));
    }

    void cleanup()
    {
        m_helper.reset();
        QTRY_COMPARE_WITH_TIMEOUT(routes(), m_routesAtStart, 20000);
        QCOMPARE(resolvConf(), m_resolvAtStart);
    }

    void tunnel_data()
    {
        QTest::addColumn<bool>("mode2");
        QTest::addColumn<bool>("allTraffic");
        QTest::addColumn<bool>("stopLocal");
        QTest::newRow("mode 1, all traffic") << false << true << false;
        QTest::newRow("mode 1, single game") << false << false << false;
        QTest::newRow("mode 2, all traffic") << true << true << false;
        QTest::newRow("mode 2, single game") << true << false << false;
        QTest::newRow("mode 1, all traffic, stop-local") << false << true << true;
    }

    void tunnel()
    {
        QFETCH(bool, mode2);
        QFETCH(bool, allTraffic);
        QFETCH(bool, stopLocal);
        const QByteArray tag = QTest::currentDataTag();
        auto &state = SessionState::instance();
        Tfrmmain main(m_helper.get(), m_helper.get());
        QVERIFY(open(main));
        state.dnsvalue = u"10.203.0.53,10.203.0.54"_s;
        state.stoplocalon = stopLocal ? u"2"_s : u"1"_s;
        pick(main, allTraffic, mode2);
        // The route from before the connect is what disconnect must give back
        // (the first mode-2 connect waits for the tunnel service's restart).
        const QByteArray before = routesButBypass();

        QElapsedTimer clock;
        clock.start();
        main.connection()->btn_connClick();
        QTRY_VERIFY_WITH_TIMEOUT(SessionState::instance().vpnconnected, 60000);
        measure(tag, "click-to-connected-ms", QString::number(clock.elapsed()));
        const QByteArray up = routes();
        std::printf("[%s] routes while connected:\n%s\nresolv.conf while connected:\n%s\n", tag.constData(),
                    up.constData(), resolvConf().constData());
        measure(tag, "route-get-behind-tunnel", QString::fromLatin1(routeTo(BehindTunnel)));
        measure(tag, "route-get-outside", QString::fromLatin1(routeTo(Outside)));
        measure(tag, "route-get-server", QString::fromLatin1(routeTo(Server)));

        QVERIFY(routeTo(BehindTunnel).contains("dev ppp0"));
        QVERIFY(!routeTo(Server).contains("ppp0"));
        QVERIFY(routeTo(Server).contains("dev veth-cli"));
        if (allTraffic)
            QVERIFY(routeTo(Outside).contains("dev ppp0"));
        else
            QVERIFY(routeTo(Outside).contains("via 10.199.0.1 dev veth-cli"));
        if (stopLocal)
            QVERIFY2(!up.contains("default"), up.constData());
        QVERIFY(resolvConf().contains("nameserver 10.203.0.53\nnameserver 10.203.0.54"));

        const quint64 sentBefore = counter("tx_bytes");
        const int replies = pings(BehindTunnel, 20);
        measure(tag, "pings-through-tunnel", QString::number(replies) + u"/20"_s);
        measure(tag, "ppp0-tx-bytes-during-pings", QString::number(counter("tx_bytes") - sentBefore));
        QCOMPARE(replies, 20);
        QVERIFY(counter("tx_bytes") - sentBefore >= 20 * 84);
        main.connection()->rast12Timer();
        measure(tag, "traffic-text", main.datalabel->text());

        clock.restart();
        main.connection()->btn_disconnClick();
        measure(tag, "disconnect-ms", QString::number(clock.elapsed()));
        QCOMPARE(resolvConf(), m_resolvAtStart);
        // Stop-local keeps the default route off until the close.
        if (!stopLocal) {
            QTRY_COMPARE_WITH_TIMEOUT(routesButBypass(), before, 10000);
            measure(tag, "disconnect-to-routes-restored-ms", QString::number(clock.elapsed()));
        }
        std::printf("[%s] routes after disconnect:\n%s\n", tag.constData(), routes().constData());
        main.close();
        QTRY_COMPARE_WITH_TIMEOUT(routes(), m_routesAtStart, 10000);
        measure(tag, "routes-and-resolv-restored", u"yes"_s);
    }

    // The tunnel's round trip in the window over a real tunnel: the graph
    // moves while echoes come back, shows loss while the server drops them,
    // and goes at disconnect. Pictures go to NIVORA_VM_SHOTS.
    void qualityGraph()
    {
        const QString shots = qEnvironmentVariable("NIVORA_VM_SHOTS");
        if (shots.isEmpty())
            QSKIP("NIVORA_VM_SHOTS is not set");
        QDir().mkpath(shots);
        Tfrmmain main(m_helper.get(), m_helper.get());
        main.setEchoFunction(net::socketEcho(net::EchoSocket::Raw));
        QVERIFY(open(main));
        pick(main, true, false);
        main.resize(860, 600);
        main.show();
        main.connection()->btn_connClick();
        QTRY_VERIFY_WITH_TIMEOUT(SessionState::instance().vpnconnected, 60000);
        QualityMeter *meter = main.connection()->qualityMeter();
        QVERIFY(meter->isRunning());
        auto shoot = [&](const char *name) {
            QTest::qWait(200);
            main.grab().save(shots + u"/quality-"_s + QString::fromLatin1(name) + u".png"_s);
            const QualitySeries &s = meter->series().constFirst();
            measure("quality", name, main.qualitygraph->isVisible() ? qualitySummary(s) : u"graph hidden"_s);
        };
        auto drops = [](bool on) {
            const QStringList words = on ? QStringList{u"-f"_s, u"-"_s} : QStringList{u"delete"_s, u"table"_s, u"inet"_s, u"nvq"_s};
            QProcess nft;
            nft.start(u"ip"_s, QStringList{u"netns"_s, u"exec"_s, u"nv-srv"_s, u"nft"_s} + words);
            if (on)
                nft.write("table inet nvq {\n chain input {\n  type filter hook input priority 0;\n  icmp type echo-request drop\n }\n}\n");
            nft.closeWriteChannel();
            return nft.waitForFinished(10000) && nft.exitCode() == 0;
        };
        QTest::qWait(15000);
        QVERIFY(meter->series().constFirst().current().has_value());
        shoot("flowing");
        QVERIFY(drops(true));
        QTest::qWait(10000);
        QVERIFY(!meter->series().constFirst().current().has_value());
        QVERIFY(meter->series().constFirst().lossLastMinute().value() > 0.2);
        shoot("dropped");
        QVERIFY(drops(false));
        QTest::qWait(8000);
        QVERIFY(meter->series().constFirst().current().has_value());
        shoot("back");
        main.connection()->btn_disconnClick();
        QVERIFY(!meter->isRunning());
        QVERIFY(!main.qualitygraph->isVisible());
        shoot("disconnected");
        main.close();
    }

    // A wrong password ends as 691 at every dial, in both modes, whichever
    // of the server's hang-up and the authentication failure pppd acts on
    // first (the status may add pppd's own words after the text). Only when
    // the guest script has given the servers another
    // password for the user (NIVORA_VM_WRONG_PASSWORD).
    void wrongPassword_data()
    {
        QTest::addColumn<bool>("mode2");
        QTest::newRow("mode 1") << false;
        QTest::newRow("mode 2") << true;
    }

    void wrongPassword()
    {
        if (qEnvironmentVariableIsEmpty("NIVORA_VM_WRONG_PASSWORD"))
            QSKIP("NIVORA_VM_WRONG_PASSWORD is not set");
        QFETCH(bool, mode2);
        const QByteArray tag = QTest::currentDataTag();
        Tfrmmain main(m_helper.get(), m_helper.get());
        QVERIFY(open(main));
        pick(main, false, mode2);
        const QString expected = tunnel::dialErrorText(691);
        QStringList endings;
        int right = 0;
        QElapsedTimer clock;
        for (int i = 0; i < dialsToMake(); ++i) {
            clock.start();
            main.connection()->btn_connClick();
            QTRY_VERIFY_WITH_TIMEOUT(main.statuslabel->text().startsWith(u"错误："_s)
                                         || SessionState::instance().vpnconnected,
                                     120000);
            QVERIFY2(!SessionState::instance().vpnconnected, "connected with a wrong password");
            const QString ending = main.statuslabel->text();
            endings << u"%1 ms: %2"_s.arg(clock.elapsed()).arg(ending);
            if (ending.startsWith(expected))
                ++right;
            // The controls are back for the next click.
            QTRY_VERIFY_WITH_TIMEOUT(main.btn_conn->isEnabled(), 30000);
            main.statuslabel->clear();
        }
        std::printf("[%s] endings:\n%s\n", tag.constData(), qPrintable(endings.join(u'\n')));
        measure(tag, "wrong-password-ends-as-691", u"%1/%2"_s.arg(right).arg(dialsToMake()));
        QCOMPARE(right, dialsToMake());
        main.close();
    }

    // The first mode-2 dial of each session comes up: every session has a
    // helper of its own, and with it a private xl2tpd started for that
    // dial. Only when NIVORA_VM_FRESH_SESSIONS is set.
    void firstMode2DialOfEachSession()
    {
        if (qEnvironmentVariableIsEmpty("NIVORA_VM_FRESH_SESSIONS"))
            QSKIP("NIVORA_VM_FRESH_SESSIONS is not set");
        int up = 0;
        QStringList times;
        QElapsedTimer clock;
        for (int i = 0; i < dialsToMake(); ++i) {
            if (i > 0) {
                m_helper.reset();
                QTRY_COMPARE_WITH_TIMEOUT(routes(), m_routesAtStart, 20000);
                m_helper = helper::HelperClient::launch(test::helperProgram());
                QVERIFY(m_helper->waitReady(60000));
            }
            SessionState::instance().resetForTests();
            Tfrmmain main(m_helper.get(), m_helper.get());
            QVERIFY(open(main));
            pick(main, false, true);
            clock.start();
            main.connection()->btn_connClick();
            QTRY_VERIFY_WITH_TIMEOUT(main.statuslabel->text().startsWith(u"错误："_s)
                                         || SessionState::instance().vpnconnected,
                                     120000);
            if (SessionState::instance().vpnconnected) {
                ++up;
                times << QString::number(clock.elapsed());
            } else {
                times << main.statuslabel->text();
            }
            main.connection()->btn_disconnClick();
            main.close();
        }
        measure("mode 2", "click-to-connected-ms-each-session", times.join(u", "_s));
        measure("mode 2", "first-dial-of-a-session-up", u"%1/%2"_s.arg(up).arg(dialsToMake()));
        QCOMPARE(up, dialsToMake());
    }

    // For the guest script: connects in all-traffic mode and waits to be
    // killed. Only when NIVORA_VM_HOLD names the mode (1 or 2).
    void holdForKill()
    {
        const QByteArray mode = qgetenv("NIVORA_VM_HOLD");
        if (mode.isEmpty())
            QSKIP("NIVORA_VM_HOLD is not set");
        Tfrmmain main(m_helper.get(), m_helper.get());
        QVERIFY(open(main));
        SessionState::instance().dnsvalue = u"10.203.0.53,10.203.0.54"_s;
        pick(main, true, mode == "2");
        main.connection()->btn_connClick();
        QTRY_VERIFY_WITH_TIMEOUT(SessionState::instance().vpnconnected, 60000);
        std::printf("HOLDING\n");
        std::fflush(stdout);
        QTest::qWait(600000);
    }
};

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    VmTunnelCheck check;
    return QTest::qExec(&check, argc, argv);
}

#include "vm_tunnel_check.moc"
