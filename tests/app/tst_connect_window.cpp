// SPDX-License-Identifier: MIT
// The main window's connect, monitor, disconnect, redial and rotation, as
// root in namespaces of the test's own: the reference backend on loopback,
// the real root helper, the pppd stand-in at /usr/sbin/pppd, a real xl2tpd
// as the L2TP server, a veth LAN with a default route and a private
// resolv.conf. After every test the routing table and resolv.conf are
// exactly as before it.
#include "connection_controller.h"
#include "dial_fixture.h"
#include "game_window.h"
#include "helper_client.h"
#include "hosts.h"
#include "icmp_echo.h"
#include "language.h"
#include "line_list_model.h"
#include "log_handler.h"
#include "modal.h"
#include "netns_sandbox.h"
#include "pas_mainfrm.h"
#include "quality_graph.h"
#include "quality_meter.h"
#include "ras_connection.h"
#include "ras_performance.h"
#include "refbackend_fixture.h"
#include "session_state.h"
#include "web_view.h"
#include "window_driver.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QWebEnginePage>

#include <csignal>
#include <sys/mount.h>

using namespace nivora;
using namespace Qt::StringLiterals;
using nivora::test::ip;

namespace {

const QByteArray LocalResolvConf = "# the LAN's servers\nnameserver 10.200.0.53\n";

QByteArray routes() { return ip({u"-4"_s, u"route"_s, u"show"_s, u"table"_s, u"main"_s}); }
QByteArray routes6() { return ip({u"-6"_s, u"route"_s, u"show"_s, u"table"_s, u"main"_s}); }
// An IPv6 address out on the Internet.
const QString Outside6 = QStringLiteral("2001:db8:99::1");
bool ipv6Blocked() { return test::routeGet6(Outside6).contains("No route to host"); }

QByteArray resolvConf()
{
    QFile f(u"/etc/resolv.conf"_s);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct Box
{
    modal::Kind kind;
    QString text;
};

} // namespace

class TestConnectWindow : public QObject
{
    Q_OBJECT

    RefBackendFixture m_backend;
    QProcess m_lns;
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<helper::HelperClient> m_helper;
    QByteArray m_routesBefore;
    QByteArray m_routes6Before;
    QByteArray m_rulesetBefore;
    QList<Box> m_boxes;

    // Logs in as demo, shows the window and waits for its start-up.
    bool open(Tfrmmain &main)
    {
        ConnectionTiming quick;
        quick.serviceRestart = {10, 10};
        main.connection()->setTiming(quick);
        return test::openAs(main, m_home->filePath(u"machine.ini"_s), u"demo"_s, u"demo123"_s);
    }

    // Picks a line of an area in the view, as a click does.
    void pick(Tfrmmain &main, const QString &area, const QString &line)
    {
        main.AreaTxt2->setCurrentIndex(main.AreaTxt2->findText(area));
        main.AreaTxt2Change();
        for (int row = 0; row < main.lineModel()->rowCount(); ++row)
            if (main.lineModel()->record(row).name == line) {
                main.vt1->setCurrentIndex(main.lineModel()->index(row, 0));
                main.vt1Click();
            }
        QCOMPARE(main.IPAddrTxt->currentText(), line);
    }

    static bool connected() { return SessionState::instance().vpnconnected; }

    void closeAndCheck(Tfrmmain &main)
    {
        if (connected())
            main.connection()->btn_disconnClick();
        main.close();
        QTRY_VERIFY_WITH_TIMEOUT(test::dialProcesses().isEmpty(), 20000);
        QCOMPARE(routes(), m_routesBefore);
        QCOMPARE(routes6(), m_routes6Before);
        QCOMPARE(resolvConf(), LocalResolvConf);
        QCOMPARE(test::nftRuleset(), m_rulesetBefore);
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(::mount("tmpfs", "/var/lib", "tmpfs", 0, "mode=0755"), 0);
        QVERIFY(test::bindFile(u"/etc/resolv.conf"_s, LocalResolvConf).isEmpty());
        QVERIFY(test::bindStandinOverPppd().isEmpty());
        ip({u"link"_s, u"add"_s, u"lan0"_s, u"type"_s, u"veth"_s, u"peer"_s, u"name"_s, u"lan1"_s});
        ip({u"addr"_s, u"add"_s, u"10.200.0.10/24"_s, u"dev"_s, u"lan0"_s});
        ip({u"link"_s, u"set"_s, u"lan0"_s, u"up"_s});
        ip({u"link"_s, u"set"_s, u"lan1"_s, u"up"_s});
        ip({u"neigh"_s, u"add"_s, u"10.200.0.1"_s, u"lladdr"_s, u"02:00:5e:00:00:01"_s, u"dev"_s, u"lan0"_s,
            u"nud"_s, u"permanent"_s});
        ip({u"route"_s, u"add"_s, u"default"_s, u"via"_s, u"10.200.0.1"_s, u"dev"_s, u"lan0"_s, u"proto"_s,
            u"dhcp"_s, u"metric"_s, u"100"_s});
        test::addIpv6Uplink(u"lan0"_s);
        m_routesBefore = routes();
        m_routes6Before = routes6();
        m_rulesetBefore = test::nftRuleset();
        QVERIFY(!ipv6Blocked());

        // The L2TP server for mode 2, on every loopback address.
        QVERIFY(test::startL2tpServer(m_lns));

        // A line whose server is out on the network, not on this machine.
        QVERIFY(m_backend.prepare());
        QVERIFY(m_backend.writeDataFile(u"lines.ini"_s, m_backend.readDataFile(u"lines.ini"_s)
                                                            + "\n[远端节点]\n远端1 = 192.0.2.7, 90%, 1, 1\n"));
        QVERIFY2(m_backend.start(), qPrintable(m_backend.errorString()));
        m_backend.serveAsAllHosts();
        modal::setHook([this](modal::Kind kind, const QString &text) {
            m_boxes.append({kind, text});
            return true;
        });
    }

    void cleanupTestCase() { test::stopL2tpServer(m_lns); }

    void init()
    {
        m_home = std::make_unique<QTemporaryDir>();
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home->filePath(u"config"_s)));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home->filePath(u"data"_s)));
        SessionState::instance().resetForTests();
        m_boxes.clear();
        // Every test starts on a machine where mode 2 was never used.
        QFile::remove(u"/var/lib/razuvudivir/tunnel.ini"_s);
        QFile::remove(u"/run/nivora-standin/calls.log"_s);
        test::writeStandinRules("*\tup\t10.64.0.2 10.64.0.1 10.64.0.53\n");
        m_helper = helper::HelperClient::launch(test::helperProgram());
        QVERIFY(m_helper->waitReady(10000));
    }

    void cleanup()
    {
        m_backend.clearFaults();
        m_helper.reset();
        QCOMPARE(routes(), m_routesBefore);
        QCOMPARE(routes6(), m_routes6Before);
        QCOMPARE(resolvConf(), LocalResolvConf);
    }

    // Where traffic goes while connected, in both modes: everything through
    // the tunnel in all-traffic mode, only the game's ranges in single-game
    // mode, and the tunnel server around it always. The servers offer no
    // MPPE: the connect asks for it, is refused, and comes up without it.
    void whereTrafficGoes_data()
    {
        QTest::addColumn<bool>("mode2");
        QTest::addColumn<bool>("allTraffic");
        QTest::addColumn<QString>("area");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("server");
        QTest::newRow("mode 1, all traffic") << false << true << u"远端节点"_s << u"远端1"_s << u"192.0.2.7"_s;
        QTest::newRow("mode 1, one game") << false << false << u"远端节点"_s << u"远端1"_s << u"192.0.2.7"_s;
        // The L2TP server answers on loopback.
        QTest::newRow("mode 2, all traffic") << true << true << u"华东电信"_s << u"上海电信1"_s << u"127.0.0.11"_s;
        QTest::newRow("mode 2, one game") << true << false << u"华东电信"_s << u"上海电信1"_s << u"127.0.0.11"_s;
    }

    void whereTrafficGoes()
    {
        QFETCH(bool, mode2);
        QFETCH(bool, allTraffic);
        QFETCH(QString, area);
        QFETCH(QString, line);
        QFETCH(QString, server);
        test::writeStandinRules("*\tnomppe\t10.64.0.2 10.64.0.1 10.64.0.53\n");
        const QString outside = u"198.18.0.1"_s;
        auto via = [](const QString &address) { return ip({u"route"_s, u"get"_s, address}); };

        Tfrmmain main(m_helper.get(), m_helper.get());
        QVERIFY(open(main));
        if (allTraffic) {
            main.sPageControl1->setCurrentWidget(main.sTabSheet2);
        } else {
            main.sPageControl1->setCurrentWidget(main.sTabSheet1);
            main.routetype->setCurrentIndex(main.routetype->findText(u"1023"_s));
        }
        QCOMPARE(main.allTrafficMode(), allTraffic);
        pick(main, area, line);
        if (mode2) {
            main.rb_lp2p->setChecked(true);
            main.rb_lp2pClick();
        }
        QTest::mouseClick(main.btn_conn, Qt::LeftButton);
        // Locked while dialling.
        QVERIFY(!main.IPAddrTxt->isEnabled() && !main.btn_conn->isEnabled());
        QVERIFY(main.btn_disconn->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(connected(), 15000);
        QTRY_COMPARE(main.statuslabel->text(), u"连接成功"_s);
        QCOMPARE(main.StatusBar1Panel0->text(), u"服务器连接成功"_s);
        // One connect for the user, two dials for pppd: MPPE refused, then without it.
        QCOMPARE(test::standinCallFlag(u"require_mppe"_s), QList<bool>({true, false}));
        if (mode2) // the first mode-2 connect explains what it sets up
            QVERIFY(!m_boxes.isEmpty() && m_boxes.first().text.startsWith(u"1、此台电脑是第一次使用L2TP模式"_s));
        else
            QVERIFY(m_boxes.isEmpty());

        // IPv6 cannot go through the tunnel: with all traffic through it, it
        // is kept off the Internet rather than let around it.
        QCOMPARE(ipv6Blocked(), allTraffic);
        if (allTraffic) {
            QVERIFY2(via(outside).contains("dev ppp0"), via(outside).constData());
        } else {
            QVERIFY2(via(outside).contains("via 10.200.0.1 dev lan0"), via(outside).constData());
            QVERIFY(via(u"198.51.100.7"_s).contains("dev ppp0"));
        }
        QVERIFY2(!via(server).contains("ppp0"), via(server).constData());
        if (!mode2)
            QVERIFY(via(server).contains("via 10.200.0.1 dev lan0"));
        // The LAN itself stays on the LAN.
        QVERIFY(via(u"10.200.0.77"_s).contains("dev lan0"));

        QTest::mouseClick(main.btn_disconn, Qt::LeftButton);
        QVERIFY(!connected());
        QCOMPARE(main.statuslabel->text(), u"连接已经断开"_s);
        QVERIFY(main.IPAddrTxt->isEnabled() && main.btn_conn->isEnabled());
        QVERIFY(via(outside).contains("via 10.200.0.1 dev lan0"));
        QVERIFY(!routes().contains("ppp0"));
        QVERIFY(!ipv6Blocked());
        closeAndCheck(main);
    }

    // While connected the window shows the tunnel's round trip, measured
    // through the tunnel to its far end and, for one game, to an address of
    // the game's ranges; disconnect hides it.
    void qualityThroughTheTunnel()
    {
        test::writeStandinRules("*\tnomppe\t10.64.0.2 10.64.0.1 10.64.0.53\n");
        Tfrmmain main(m_helper.get(), m_helper.get());
        main.setEchoFunction(net::socketEcho(net::EchoSocket::Raw));
        QVERIFY(open(main));
        main.sPageControl1->setCurrentWidget(main.sTabSheet1);
        main.routetype->setCurrentIndex(main.routetype->findText(u"1023"_s));
        pick(main, u"远端节点"_s, u"远端1"_s);
        QVERIFY(!main.qualitygraph->isVisible());
        QTest::mouseClick(main.btn_conn, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(connected(), 15000);
        QVERIFY(main.qualitygraph->isVisible());
        QualityMeter *meter = main.connection()->qualityMeter();
        QCOMPARE(meter->series().size(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(meter->series()[0].current().has_value(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(meter->series()[1].current().has_value(), 5000);
        QVERIFY2(main.qualitygraph->accessibleDescription().startsWith(u"延迟 "_s),
                 qPrintable(main.qualitygraph->accessibleDescription()));
        QVERIFY(main.RzTrayIcon1->toolTip().contains(main.qualitygraph->accessibleDescription()));
        QTest::mouseClick(main.btn_disconn, Qt::LeftButton);
        QVERIFY(!main.qualitygraph->isVisible());
        QVERIFY(!meter->isRunning());
        QVERIFY(!main.RzTrayIcon1->toolTip().contains(u"延迟"_s));
        closeAndCheck(main);
    }

    // A game chosen on the game page is the one whose ranges the next
    // connect routes through the tunnel.
    void gamePickedThenConnected()
    {
        Tfrmmain main(m_helper.get(), m_helper.get());
        QVERIFY(open(main));
        main.sPageControl1->setCurrentWidget(main.sTabSheet1);
        // Once the page is there, its link of game 1023 is clicked.
        QTimer poll;
        poll.setInterval(100);
        connect(&poll, &QTimer::timeout, this, [] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *games = qobject_cast<TForm5 *>(w); games && games->isVisible())
                    test::webView(games->wb1)->page()->runJavaScript(
                        u"var a = document.querySelector(\"a[href*='WebGameJqId=1023']\"); if (a) a.click();"_s);
        });
        poll.start();
        QTest::mouseClick(main.addgame, Qt::LeftButton); // returns once the window has closed
        poll.stop();
        QCOMPARE(main.routetype->currentText(), u"1023"_s);
        QCOMPARE(main.gamenameinfo->text(), u"英雄联盟"_s);
        QVERIFY(!main.allTrafficMode());

        pick(main, u"华东电信"_s, u"上海电信1"_s);
        main.connection()->btn_connClick();
        QTRY_VERIFY_WITH_TIMEOUT(connected(), 15000);
        const QByteArray up = routes();
        QVERIFY2(up.contains("198.51.100.0/24 via 10.64.0.2 dev ppp0"), up.constData());
        QVERIFY(up.contains("203.0.113.0/25 via 10.64.0.2 dev ppp0"));
        main.connection()->btn_disconnClick();
        closeAndCheck(main);
    }

    // Stop-local: the block in the packet filter and the default route's
    // removal come before the dial, host routes keep the DNS servers (on
    // the LAN: without the gateway) and the line reachable, the window says
    // the lock is on; the close puts everything back.
    void stopLocal()
    {
        Tfrmmain main(m_helper.get(), m_helper.get());
        QVERIFY(open(main));
        SessionState::instance().stoplocalon = u"2"_s;
        pick(main, u"华东电信"_s, u"上海电信1"_s);
        QVERIFY(main.blocklabel->isHidden()); // nothing is claimed before it is there
        main.connection()->btn_connClick();
        QTRY_VERIFY_WITH_TIMEOUT(connected(), 15000);
        const QByteArray blocked = routes();
        QVERIFY2(!blocked.contains("default"), blocked.constData());
        QVERIFY2(blocked.contains("10.200.0.53 dev lan0 scope link"), blocked.constData());
        QVERIFY2(blocked.contains("127.0.0.11 dev lo scope link"), blocked.constData()); // the line is on this machine
        QVERIFY(ipv6Blocked());
        const QByteArray table = test::nftHelperTable();
        QVERIFY2(table.contains("oifname @tunnels accept") && table.contains("\"ppp0\""), table.constData());
        QVERIFY2(table.contains("10.200.0.53"), table.constData());
        QVERIFY(main.blocklabel->isVisible());
        QCOMPARE(main.blocklabel->text(), u"断网保护已开启"_s);
        QVERIFY(main.RzTrayIcon1->toolTip().endsWith(u"\n断网保护已开启"_s));
        main.connection()->btn_disconnClick();
        QVERIFY(!routes().contains("default")); // stays off until the close
        QVERIFY(ipv6Blocked());
        QVERIFY(!test::nftHelperTable().isEmpty());
        QVERIFY(main.blocklabel->isVisible());
        closeAndCheck(main);
        QVERIFY(main.blocklabel->isHidden());
    }

    // The helper (and the administrator prompt that starts it for a user)
    // comes with the first connect: logging in, the start-up and looking
    // at lines need no helper.
    void helperStartsAtTheFirstConnect()
    {
        m_helper = helper::HelperClient::launch(test::helperProgram()); // the one init() started goes
        QVERIFY(test::processesWith("nivora-helper").isEmpty());
        Tfrmmain main(m_helper.get(), m_helper.get());
        QVERIFY(open(main));
        pick(main, u"华东电信"_s, u"上海电信1"_s);
        QVERIFY(!m_helper->started());
        QVERIFY(test::processesWith("nivora-helper").isEmpty());
        main.connection()->btn_connClick();
        QTRY_VERIFY_WITH_TIMEOUT(connected(), 15000);
        QVERIFY(m_helper->started());
        closeAndCheck(main);
    }

    // A server that never answers: the 17-second check gives up, says why,
    // and the window goes on.
    void silentServerGivesUp()
    {
        test::writeStandinRules("*\thang\n");
        Tfrmmain main(m_helper.get(), m_helper.get());
        QVERIFY(open(main));
        pick(main, u"华东电信"_s, u"上海电信1"_s);
        main.connection()->btn_connClick();
        QTRY_VERIFY2_WITH_TIMEOUT(main.statuslabel->toolTip().contains(u"17"_s),
                                  qPrintable(main.statuslabel->text() + u" | "_s + main.statuslabel->toolTip()), 30000);
        QVERIFY(!connected());
        QTRY_VERIFY_WITH_TIMEOUT(test::dialProcesses().isEmpty(), 20000);
        closeAndCheck(main);
    }

    // The administrator prompt answered "no" at the first connect: the
    // window says why in the user's terms, and the next connect asks again
    // (here accepted) instead of failing until the client is restarted.
    // The launcher stands in for pkexec, with its exit statuses.
    void declinedPromptIsAskedAgain_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reason");
        QTest::newRow("prompt dismissed") << 126 << u"the administrator prompt was dismissed"_s;
        QTest::newRow("refused, or no agent")
            << 127 << u"no administrator authorisation: the prompt was refused, or no polkit authentication agent"_s;
    }

    void declinedPromptIsAskedAgain()
    {
        QFETCH(int, status);
        QFETCH(QString, reason);
        const QString launcher = m_home->filePath(u"launcher"_s);
        QFile script(launcher);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(u"#!/bin/sh\n"
                     "n=$(cat \"$0.count\" 2>/dev/null || echo 0)\n"
                     "echo $((n + 1)) >\"$0.count\"\n"
                     "[ \"$n\" -ge 1 ] && exec \"$@\"\n"
                     "exit %1\n"_s.arg(status).toUtf8());
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        m_helper = helper::HelperClient::launch(test::helperProgram());
        m_helper->setLauncher(launcher);
        Tfrmmain main(m_helper.get(), m_helper.get());
        main.connection()->setBeforeConnect([this] { m_helper->startAgainIfFailed(); });
        QVERIFY(open(main));
        pick(main, u"华东电信"_s, u"上海电信1"_s);

        main.connection()->btn_connClick();
        QTRY_COMPARE_WITH_TIMEOUT(m_helper->state(), helper::HelperClient::State::Failed, 10000);
        QTRY_VERIFY2_WITH_TIMEOUT(main.statuslabel->toolTip().contains(reason),
                                  qPrintable(main.statuslabel->text() + u" | "_s + main.statuslabel->toolTip()), 10000);
        QVERIFY2(!main.statuslabel->text().contains(u"Connecting"_s), qPrintable(main.statuslabel->text()));
        QVERIFY(!connected());
        QVERIFY(test::dialProcesses().isEmpty());
        // Each further change fails at once with the same reason, with no
        // new prompt: one attempt, one prompt.
        const auto launches = [&launcher] {
            QFile count(launcher + u".count"_s);
            return count.open(QIODevice::ReadOnly) ? count.readAll().trimmed().toInt() : 0;
        };
        QTest::qWait(500);
        QCOMPARE(launches(), 1);
        QVERIFY(std::any_of(m_boxes.cbegin(), m_boxes.cend(), [&](const Box &box) { return box.text.contains(reason); }));

        main.connection()->btn_disconnClick();
        main.connection()->btn_connClick();
        QTRY_VERIFY_WITH_TIMEOUT(connected(), 15000);
        QCOMPARE(m_helper->state(), helper::HelperClient::State::Ready);
        QCOMPARE(launches(), 2);
        closeAndCheck(main);
    }

    // The helper killed (as the OOM killer would) while a tunnel is up with
    // stop-local on: a new helper puts the machine back as it was, the
    // window says what happened, and the tunnel counts as dropped.
    void helperKilledWhileConnected()
    {
        Tfrmmain main(m_helper.get(), m_helper.get());
        m_helper->setLossListener([&main](const QString &why, bool restarted) { main.helperLost(why, restarted); });
        QVERIFY(open(main));
        SessionState::instance().stoplocalon = u"2"_s;
        SessionState::instance().redialon = u"1"_s;
        pick(main, u"华东电信"_s, u"上海电信1"_s);
        main.connection()->btn_connClick();
        QTRY_VERIFY_WITH_TIMEOUT(connected(), 15000);
        QVERIFY(!routes().contains("default"));
        const pid_t first = m_helper->childPid();
        QVERIFY(first > 0);
        ::kill(first, SIGKILL);
        QTRY_VERIFY_WITH_TIMEOUT(m_helper->restarts() == 1, 15000);
        QCOMPARE(m_helper->state(), helper::HelperClient::State::Ready);
        QVERIFY(m_helper->childPid() != first);
        QVERIFY2(main.statuslabel->toolTip().contains(u"the helper was killed"_s),
                 qPrintable(main.statuslabel->toolTip()));
        QTRY_VERIFY_WITH_TIMEOUT(!connected(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(test::dialProcesses().isEmpty(), 20000);
        QCOMPARE(routes(), m_routesBefore);
        QCOMPARE(routes6(), m_routes6Before);
        QCOMPARE(resolvConf(), LocalResolvConf);
        // The new helper serves the next connect.
        main.connection()->btn_connClick();
        QTRY_VERIFY_WITH_TIMEOUT(connected(), 15000);
        QVERIFY(!routes().contains("default"));
        closeAndCheck(main);
        m_helper->setLossListener({});
    }

    // Enter in the line box connects; the tray's exit disconnects without
    // asking.
    void enterAndTrayExit()
    {
        Tfrmmain main(m_helper.get(), m_helper.get());
        QVERIFY(open(main));
        pick(main, u"华东电信"_s, u"上海电信1"_s);
        QTest::keyClick(main.IPAddrTxt, Qt::Key_Return);
        QVERIFY(main.connection()->dialupstatus->isActive());
        QTRY_VERIFY_WITH_TIMEOUT(connected(), 15000);
        // While connected, Enter in the window does not dial again.
        const qsizetype calls = test::standinCallField(u"user"_s).size();
        QTest::keyClick(&main, Qt::Key_Return);
        QCOMPARE(test::standinCallField(u"user"_s).size(), calls);
        QVERIFY(connected());

        // Enter in the line search box searches, and only searches.
        main.connection()->btn_disconnClick();
        QTRY_VERIFY_WITH_TIMEOUT(test::dialProcesses().isEmpty(), 20000);
        const qsizetype dials = test::standinCallField(u"user"_s).size();
        main.linenametxt->setText(u"杭州"_s);
        main.linenametxt->setFocus();
        QTest::keyClick(main.linenametxt, Qt::Key_Return);
        QCOMPARE(main.IPAddrTxt->currentText(), u"杭州电信"_s);
        QVERIFY(!main.connection()->dialupstatus->isActive());
        QVERIFY(main.btn_conn->isEnabled());
        QCOMPARE(test::standinCallField(u"user"_s).size(), dials);
        // Enter on the window itself connects.
        main.vt1->clearFocus();
        main.linenametxt->clearFocus();
        QTest::keyClick(&main, Qt::Key_Return);
        QVERIFY(main.connection()->dialupstatus->isActive());
        QTRY_VERIFY_WITH_TIMEOUT(connected(), 15000);

        main.N7->trigger();
        QVERIFY(!connected());
        QVERIFY(m_boxes.isEmpty()); // no "close while connected?" question
        QTRY_VERIFY_WITH_TIMEOUT(test::dialProcesses().isEmpty(), 20000);
        QCOMPARE(routes(), m_routesBefore);
        QCOMPARE(resolvConf(), LocalResolvConf);
    }

    // A run with a known login password and a line whose dial password the
    // backend hands out: one connect that comes up, one that fails with
    // pppd showing the dial password in its log (as an administrator's
    // "debug show-password" makes it). None of the run's secrets reaches a
    // log (the client's, the helper's, the last dial's) or the diagnostic
    // summary, which has the helper's lines and the failed dial's log.
    void noSecretReachesALog()
    {
        const QString dialPassword = u"Dial-13pw"_s; // 杭州电信's, from the IP check
        test::writeStandinRules("nvdial13\texit\t19\tsent [PAP AuthReq id=0x1 user=\"nvdial13\" password=\"Dial-13pw\"]|"
                                "the secret was Dial-13pw|PAP authentication failed\n"
                                "*\tup\t10.64.0.2 10.64.0.1 10.64.0.53\n");
        QDir(u"/var/log/nivora"_s).removeRecursively();
        qputenv("XDG_STATE_HOME", QFile::encodeName(m_home->filePath(u"state"_s)));
        installLog(std::make_unique<LogFile>(LogFileOptions{clientLogPath()}));
        auto closeLog = qScopeGuard([] { uninstallLog(); });
        m_helper = helper::HelperClient::launch(test::helperProgram()); // one that makes its log anew

        QStringList secrets;
        QString summary;
        {
            Tfrmmain main(m_helper.get(), m_helper.get());
            main.setDiagnosticHelper(m_helper.get());
            QVERIFY(open(main));
            pick(main, u"华东电信"_s, u"上海电信1"_s);
            main.connection()->btn_connClick();
            QTRY_VERIFY_WITH_TIMEOUT(connected(), 15000);
            main.connection()->btn_disconnClick();
            pick(main, u"华东电信"_s, u"杭州电信"_s);
            main.connection()->btn_connClick();
            QTRY_VERIFY2_WITH_TIMEOUT(main.statuslabel->text().contains(u"691"_s),
                                      qPrintable(main.statuslabel->text()), 15000);
            const SessionState &s = SessionState::instance();
            secrets = QStringList{u"demo123"_s, dialPassword, s.userhash, s.passhash, s.workhash, s.viewseed,
                                  s.viewkey, s.sessionhash1, s.sessionhash2, s.connecthash};
            for (const QString &secret : std::as_const(secrets))
                QVERIFY(!secret.isEmpty());
            QSignalSpy made(&main, &Tfrmmain::diagnosticSummaryMade);
            main.copydiagnostics->trigger();
            QVERIFY(made.wait(10000));
            summary = made.first().first().toString();
            closeAndCheck(main);
        }
        m_helper.reset(); // the helper's log is complete once it has gone
        closeLog.dismiss();
        uninstallLog();

        QStringList logs;
        for (const QString &dir : {QFileInfo(clientLogPath()).absolutePath(), u"/var/log/nivora"_s})
            for (QDirIterator it(dir, QDir::Files); it.hasNext();)
                logs << it.next();
        QVERIFY2(logs.contains(clientLogPath()) && logs.contains(u"/var/log/nivora/helper.log"_s)
                     && logs.contains(u"/var/log/nivora/last-dial.log"_s),
                 qPrintable(logs.join(u' ')));
        for (const QString &path : std::as_const(logs)) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(f.readAll());
            for (const QString &secret : secrets)
                QVERIFY2(!text.contains(secret, Qt::CaseInsensitive), qPrintable(path + u": "_s + secret));
        }
        for (const QString &part :
             {u"Mode: 1 (PPTP)"_s, u"Line: 杭州电信"_s, u"dev lan0"_s, u"resolv.conf: 10.200.0.53"_s,
              u"info nivora.helper: serving the client"_s, u"PAP authentication failed"_s, u"ended) =="_s})
            QVERIFY2(summary.contains(part), qPrintable(part + u"\n---\n"_s + summary));
        for (const QString &secret : std::as_const(secrets))
            QVERIFY2(!summary.contains(secret, Qt::CaseInsensitive), qPrintable(secret + u"\n---\n"_s + summary));

        // The logs are there to be read: the dial's ending, the helper's work.
        QFile lastDial(u"/var/log/nivora/last-dial.log"_s);
        QVERIFY(lastDial.open(QIODevice::ReadOnly));
        QVERIFY(lastDial.readAll().contains("PAP authentication failed"));
        QFile helperLog(u"/var/log/nivora/helper.log"_s);
        QVERIFY(helperLog.open(QIODevice::ReadOnly));
        QVERIFY(helperLog.readAll().contains("link"));
    }
};

int main(int argc, char *argv[])
{
    const QString error = nivora::test::enterPrivateNamespaces();
    if (!error.isEmpty()) {
        std::fprintf(stderr, "FAIL: cannot make private namespaces (run as root): %s\n", qPrintable(error));
        return 1;
    }
    QApplication app(argc, argv);
    TestConnectWindow tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_connect_window.moc"
