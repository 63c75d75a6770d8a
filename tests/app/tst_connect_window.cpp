// The main window's connect, monitor, disconnect, redial and rotation, as
// root in namespaces of the test's own: the reference backend on loopback,
// the real root helper, the pppd stand-in at /usr/sbin/pppd, a real xl2tpd
// as the L2TP server, a veth LAN with a default route and a private
// resolv.conf. After every test the routing table and resolv.conf are
// exactly as before it.
#include "clock.h"
#include "connect_values.h"
#include "dial_fixture.h"
#include "helper_client.h"
#include "hosts.h"
#include "language.h"
#include "line_list_model.h"
#include "modal.h"
#include "netns_sandbox.h"
#include "pas_mainfrm.h"
#include "ras_connection.h"
#include "ras_performance.h"
#include "refbackend_fixture.h"
#include "session_state.h"
#include "window_driver.h"

#include <nivora/build_settings.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <csignal>
#include <sys/mount.h>

using namespace nivora;
using namespace Qt::StringLiterals;
using nivora::test::ip;

namespace {

const QByteArray LocalResolvConf = "# the LAN's servers\nnameserver 10.200.0.53\n";

QByteArray routes() { return ip({u"-4"_s, u"route"_s, u"show"_s, u"table"_s, u"main"_s}); }

QByteArray resolvConf()
{
    QFile f(u"/etc/resolv.conf"_s);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString realm() { return QString::fromLatin1(build::dialRealmPrefix.data(), qsizetype(build::dialRealmPrefix.size())); }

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
    QList<Box> m_boxes;

    // Logs in as demo, shows the window and waits for its start-up.
    bool open(Tfrmmain &main)
    {
        main.setServiceRestartTiming({10, 10});
        if (!test::loginAs(main, m_home->filePath(u"machine.ini"_s), u"demo"_s, u"demo123"_s))
            return false;
        main.show();
        return QTest::qWaitFor([] { return SessionState::instance().mainshown == u"1"; }, 10000);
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
            main.btn_disconnClick();
        main.close();
        QTRY_VERIFY_WITH_TIMEOUT(test::dialProcesses().isEmpty(), 20000);
        QCOMPARE(routes(), m_routesBefore);
        QCOMPARE(resolvConf(), LocalResolvConf);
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
        m_routesBefore = routes();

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
        QCOMPARE(resolvConf(), LocalResolvConf);
    }

    // Each kind of line dials with its own credentials, in both modes.
    void credentialKinds_data()
    {
        QTest::addColumn<QString>("area");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("mode2");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("own");
        QTest::newRow("login, mode 1") << u"华东电信"_s << u"上海电信1"_s << false << u"demo"_s << u"demo123"_s << true;
        QTest::newRow("login, mode 2") << u"华东电信"_s << u"上海电信1"_s << true << u"demo"_s << u"demo123"_s << true;
        QTest::newRow("realm 3") << u"华东电信"_s << u"上海电信2"_s << false << realm() + u"3\\demo"_s
                                 << u"demo123"_s << true;
        QTest::newRow("realm 5, mode 2") << u"华北联通"_s << u"北京联通1"_s << true << realm() + u"5\\demo"_s
                                         << u"demo123"_s << true;
        QTest::newRow("issued") << u"华东电信"_s << u"杭州电信"_s << false << u"nvdial13"_s << u"Dial-13pw"_s << false;
        QTest::newRow("second form, login user") << u"华北联通"_s << u"北京联通2"_s << false << u"demo"_s
                                                 << u"demo123"_s << true;
        QTest::newRow("second form, other user") << u"华北联通"_s << u"天津联通"_s << false << u"nvshared"_s
                                                 << u"demo123"_s << true;
        QTest::newRow("own-credentials code") << u"海外节点"_s << u"香港1"_s << false << u"demo"_s << u"demo123"_s
                                              << true;
    }

    void credentialKinds()
    {
        QFETCH(QString, area);
        QFETCH(QString, line);
        QFETCH(bool, mode2);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(bool, own);
        Tfrmmain main(m_helper.get(), m_helper.get());
        QVERIFY(open(main));
        pick(main, area, line);
        if (mode2) {
            main.rb_lp2p->setChecked(true);
            main.rb_lp2pClick();
            QCOMPARE(main.protocollabel->text(), u"连接方式:模式二"_s);
        }
        QTest::mouseClick(main.btn_conn, Qt::LeftButton);
        // Locked while dialling.
        QVERIFY(!main.IPAddrTxt->isEnabled());
        QVERIFY(main.btn_disconn->isEnabled());
        QVERIFY(main.dialupstatus->isActive() && main.dialupcheck->isActive() && main.Timer2->isActive());
        QTRY_VERIFY_WITH_TIMEOUT(connected(), 15000);
        auto &state = SessionState::instance();
        QCOMPARE(test::standinCallField(u"user"_s).constLast(), user);
        QCOMPARE(test::standinCallField(u"password"_s).constLast(), password);
        QCOMPARE(state.ownpassword, own);
        QCOMPARE(main.statuscheck->isActive(), !own);
        QCOMPARE(main.datecheck->isActive(), !own);
        QVERIFY(main.autodialstatus->isActive());
        QCOMPARE(main.StatusBar1Panel0->text(), u"服务器连接成功"_s);
        QVERIFY(state.connectid.size() > 8);
        // The entry went once the tunnel was up.
        QTRY_VERIFY(!main.dialupstatus->isActive());
        QCOMPARE(main.rascon->ValidateName(state.connectstamp), 0);
        if (mode2) // the first mode-2 connect explains what it sets up
            QVERIFY(!m_boxes.isEmpty() && m_boxes.first().text.startsWith(u"1、此台电脑是第一次使用L2TP模式"_s));
        else
            QVERIFY(m_boxes.isEmpty());

        QTest::mouseClick(main.btn_disconn, Qt::LeftButton);
        QVERIFY(!connected());
        QCOMPARE(main.statuslabel->text(), u"连接已经断开"_s);
        QCOMPARE(main.StatusBar1Panel0->text(), u"连接已断开"_s);
        QVERIFY(main.IPAddrTxt->isEnabled());
        QVERIFY(!main.btn_disconn->isEnabled());
        QVERIFY(test::dialProcesses().isEmpty());
        QVERIFY(!main.statuscheck->isActive() && !main.autodialstatus->isActive());
        closeAndCheck(main);
    }

    // The line check's failures abandon the connect with their texts.
    void lineCheckFailures_data()
    {
        QTest::addColumn<QByteArray>("body"); // empty with status: a failed request
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("statusText");
        QTest::addColumn<QString>("box");
        const QString poor = u"服务器繁忙或此时网络质量差，请更换线路或稍后再试"_s;
        QTest::newRow("empty reply") << QByteArray() << 0 << poor << QString();
        QTest::newRow("request failed") << QByteArray() << 500 << poor << QString();
        QTest::newRow("empty user name") << QByteArray("no separators here") << 0 << u"连接已经断开"_s
                                         << u"无法向服务器查询线路信息，请重新尝试连接或稍后再试."_s;
    }

    void lineCheckFailures()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, statusText);
        QFETCH(QString, box);
        m_backend.setFault(Endpoint::IpCheck, status ? refbackend::Fault::httpStatus(status)
                                                     : refbackend::Fault::fixedBody(body));
        Tfrmmain main(m_helper.get(), m_helper.get());
        QVERIFY(open(main));
        pick(main, u"华东电信"_s, u"杭州电信"_s);
        main.btn_connClick();
        QCOMPARE(main.statuslabel->text(), statusText);
        QCOMPARE(m_boxes.isEmpty() ? QString() : m_boxes.constLast().text, box);
        QVERIFY(main.btn_conn->isEnabled());
        QVERIFY(!main.dialupstatus->isActive());
        QVERIFY(test::standinCalls().isEmpty());
        closeAndCheck(main);
    }

    // Single-game mode routes the game's ranges through the tunnel; the
    // chosen DNS servers apply while it is up.
    void singleGameAndDns()
    {
        Tfrmmain main(m_helper.get(), m_helper.get());
        QVERIFY(open(main));
        auto &state = SessionState::instance();
        state.dnsvalue = u"10.64.0.53,10.64.0.54"_s;
        main.sPageControl1->setCurrentWidget(main.sTabSheet1);
        main.routetype->setCurrentIndex(main.routetype->findText(u"1023"_s));
        QVERIFY(!main.allTrafficMode());
        pick(main, u"华东电信"_s, u"上海电信1"_s);
        main.btn_connClick();
        QTRY_VERIFY_WITH_TIMEOUT(connected(), 15000);
        const QByteArray up = routes();
        QVERIFY2(up.contains("198.51.100.0/24 via 10.64.0.2 dev ppp0"), up.constData());
        QVERIFY(up.contains("203.0.113.0/25 via 10.64.0.2 dev ppp0"));
        QVERIFY(resolvConf().contains("nameserver 10.64.0.53\nnameserver 10.64.0.54"));
        QCOMPARE(state.dnsstate, u"2"_s);

        main.btn_disconnClick();
        // No bypass route in this mode: everything is as it was.
        QCOMPARE(routes(), m_routesBefore);
        QCOMPARE(resolvConf(), LocalResolvConf);
        QCOMPARE(state.dnsstate, u"1"_s);
        closeAndCheck(main);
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
        main.btn_connClick();
        QTRY_VERIFY_WITH_TIMEOUT(connected(), 15000);
        QCOMPARE(test::standinCallFlag(u"require_mppe"_s), QList<bool>({true, false}));
        QVERIFY(!main.statuslabel->text().contains(u"错误"_s));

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

        main.btn_disconnClick();
        QVERIFY(via(outside).contains("via 10.200.0.1 dev lan0"));
        QVERIFY(!routes().contains("ppp0"));
        closeAndCheck(main);
    }

    // Stop-local: the default route goes before the dial, host routes keep
    // the DNS servers and the line reachable; the close puts it back.
    void stopLocal()
    {
        Tfrmmain main(m_helper.get(), m_helper.get());
        QVERIFY(open(main));
        SessionState::instance().stoplocalon = u"2"_s;
        pick(main, u"华东电信"_s, u"上海电信1"_s);
        main.btn_connClick();
        QTRY_VERIFY_WITH_TIMEOUT(connected(), 15000);
        const QByteArray blocked = routes();
        QVERIFY2(!blocked.contains("default"), blocked.constData());
        QVERIFY(blocked.contains("10.200.0.53 via 10.200.0.1 dev lan0"));
        QVERIFY(blocked.contains("127.0.0.11 via 10.200.0.1 dev lan0"));
        main.btn_disconnClick();
        QVERIFY(!routes().contains("default")); // stays off until the close
        closeAndCheck(main);
    }

    // Each dial error reaches the status line with its text.
    void dialErrors_data()
    {
        QTest::addColumn<QByteArray>("rule");
        QTest::addColumn<int>("lang");
        QTest::addColumn<QString>("text");
        QTest::newRow("691") << QByteArray("*\texit\t19\tMS-CHAP authentication failed: Access denied") << 2
                             << u"Error:691 Username or password cannot be verified"_s;
        QTest::newRow("930") << QByteArray("*\texit\t19\tNo response to PAP authenticate-requests") << 1
                             << u"错误：930 服务器无法进行身份验证"_s;
        QTest::newRow("619") << QByteArray("*\texit\t16\tLCP: timeout sending Config-Requests|Modem hangup") << 1
                             << u"错误：619 可能您的网络有限制或此线路存在故障"_s;
        QTest::newRow("800") << QByteArray("*\tpty") << 1 << u"错误：800 可能您的网络有限制或此线路存在故障"_s;
        QTest::newRow("633") << QByteArray("*\texit\t2\tIn file x: unrecognized option") << 1
                             << u"错误：633 系统故障，请重新打开客户端或重新启动电脑"_s;
        QTest::newRow("general") << QByteArray("*\texit\t12") << 2
                                 << u"Error:650 Unable to connect, please replace the line"_s;
    }

    void dialErrors()
    {
        QFETCH(QByteArray, rule);
        QFETCH(int, lang);
        QFETCH(QString, text);
        test::writeStandinRules(rule + '\n');
        Tfrmmain main(m_helper.get(), m_helper.get());
        QVERIFY(open(main));
        SessionState::instance().langindex = lang;
        pick(main, u"华东电信"_s, u"上海电信1"_s);
        main.btn_connClick();
        QTRY_COMPARE_WITH_TIMEOUT(main.statuslabel->text(), text, 15000);
        QVERIFY(!connected());
        QVERIFY(main.btn_conn->isEnabled());
        QVERIFY(!main.dialupstatus->isActive() && !main.dialupcheck->isActive() && !main.rast12->isActive());
        closeAndCheck(main);
    }

    // A dial that neither comes up nor fails is given up by the 17-second
    // check; traffic and online time come from the counters and the clock.
    void seventeenSecondCheckAndTraffic()
    {
        clock::ManualClock clock(QDateTime(QDate(2026, 12, 15), QTime(10, 0, 0)));
        test::writeStandinRules("*\thang\n");
        Tfrmmain main(m_helper.get(), m_helper.get());
        QVERIFY(open(main));
        pick(main, u"华东电信"_s, u"上海电信1"_s);
        main.btn_connClick();
        QCOMPARE(main.dialupcheck->interval(), 17000);
        QTRY_VERIFY_WITH_TIMEOUT(!test::dialProcesses().isEmpty(), 5000);
        clock.advanceMs(17000);
        main.dialupcheckTimer();
        QCOMPARE(main.statuslabel->text(), u"不能连接，请更换其它线路再试"_s);
        QVERIFY(!main.dialupcheck->isActive());
        QVERIFY(main.btn_conn->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(test::dialProcesses().isEmpty(), 10000);

        test::writeStandinRules("*\tup\t10.64.0.2 10.64.0.1\n");
        main.btn_connClick();
        QTRY_VERIFY_WITH_TIMEOUT(connected(), 15000);
        QCOMPARE(test::runProgram(u"ping"_s, {u"-c"_s, u"3"_s, u"-i"_s, u"0.2"_s, u"-W"_s, u"2"_s, u"-I"_s,
                                              u"ppp0"_s, u"10.64.0.1"_s}),
                 0);
        clock.advanceMs(3661000);
        main.rast12Timer();
        // The counters of the tunnel, in kilobytes, and an hour, a minute
        // and a second online by the clock.
        main.rasper->GetPerfStats();
        QVERIFY(main.rasper->fPerfXmitCur[0] >= 3 * 84);
        QCOMPARE(main.datalabel->text(), u"已加速:%1KB/%2KB  在线时间:01:01:01"_s
                                             .arg(tunnel::kilobytes(main.rasper->fPerfXmitCur[0]))
                                             .arg(tunnel::kilobytes(main.rasper->fPerfRecvCur[0])));
        QCOMPARE(main.StatusBar1Panel1->text(), main.datalabel->text());
        closeAndCheck(main);
    }

    // A drop is seen by the watch: balloon, clean-up, redial; after 200
    // redials the watch stops with the redial it starts.
    void dropAndRedial()
    {
        Tfrmmain main(m_helper.get(), m_helper.get());
        QSignalSpy balloons(&main, &Tfrmmain::balloonShown);
        QVERIFY(open(main));
        auto &state = SessionState::instance();
        state.redialon = u"2"_s;
        state.redialsecs = u"5"_s;
        state.taskminon = u"2"_s;
        state.speedtesting = true;
        pick(main, u"华东电信"_s, u"上海电信1"_s);
        main.btn_connClick();
        QTRY_VERIFY_WITH_TIMEOUT(connected(), 15000);
        // Once connected: the balloon, the window out of the way (no tray
        // here: minimised), a batch latency test ended.
        QTRY_VERIFY(!main.Timer2->isActive());
        QCOMPARE(balloons.size(), 1);
        QCOMPARE(balloons.first().at(0).toString(), main.windowTitle());
        QCOMPARE(balloons.first().at(1).toString(), u"用户名:demo\n"_s + state.accountinfo);
        QVERIFY(main.isMinimized() || !main.isVisible());
        QVERIFY(!state.speedtesting);
        QCOMPARE(main.btn_speed->text(), u"批量测速"_s);
        balloons.clear();

        for (pid_t pid : test::dialProcesses())
            ::kill(pid, SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(test::dialProcesses().isEmpty(), 10000);
        main.autodialstatusTimer();
        QCOMPARE(balloons.size(), 1);
        QCOMPARE(balloons.first().at(0).toString(), u"断开提示"_s);
        QCOMPARE(balloons.first().at(1).toString(), u"已经停止加速"_s);
        QCOMPARE(state.redialcount, 1);
        QCOMPARE(main.autodialstatus->interval(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(connected(), 15000);

        state.redialcount = 199;
        state.redialsecs = u"0"_s; // no interval at all: the watch keeps its pace
        for (pid_t pid : test::dialProcesses())
            ::kill(pid, SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(test::dialProcesses().isEmpty(), 10000);
        main.autodialstatusTimer();
        QCOMPARE(state.redialcount, 200);
        QCOMPARE(main.autodialstatus->interval(), 5000);
        QVERIFY(!main.autodialstatus->isActive());
        QTRY_VERIFY_WITH_TIMEOUT(connected(), 15000); // the redial itself still came up
        closeAndCheck(main);
    }

    // Rotation goes to the next line in display order, and from the last to
    // the first; the browser's cookies and cache go with it when asked.
    void rotation()
    {
        Tfrmmain main(m_helper.get(), m_helper.get());
        QVERIFY(open(main));
        auto &state = SessionState::instance();
        state.autochangeip = u"2"_s;
        state.autochangesecs = u"29"_s;
        state.autochangeclean = u"2"_s;
        pick(main, u"华东电信"_s, u"上海电信1"_s);
        main.btn_connClick();
        QVERIFY(!main.autochangeline->isActive()); // under 30 seconds: no rotation
        QTRY_VERIFY_WITH_TIMEOUT(connected(), 15000);
        main.btn_disconnClick();
        state.autochangesecs = u"30"_s;
        main.btn_connClick();
        QVERIFY(main.autochangeline->isActive());
        QCOMPARE(main.autochangeline->interval(), 40000);
        QTRY_VERIFY_WITH_TIMEOUT(connected(), 15000);
        QCOMPARE(main.vt1->currentIndex().row(), 0);

        main.autochangelineTimer();
        QCOMPARE(main.vt1->currentIndex().row(), 1);
        QCOMPARE(main.IPAddrTxt->currentText(), main.lineModel()->record(1).name);
        QTRY_VERIFY_WITH_TIMEOUT(connected(), 15000);
        QCOMPARE(test::standinCallField(u"user"_s).constLast(), realm() + u"3\\demo"_s); // 上海电信2
        // The rotation's own connect leaves the timer as it was.
        QVERIFY(main.autochangeline->isActive());
        QCOMPARE(main.autochangeline->interval(), 40000);

        main.vt1->setCurrentIndex(main.lineModel()->index(main.lineModel()->rowCount() - 1, 0));
        main.vt1Click();
        state.currentnode = main.lineModel()->refAt(main.lineModel()->rowCount() - 1);
        main.autochangelineTimer();
        QCOMPARE(main.vt1->currentIndex().row(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(connected(), 15000);
        QCOMPARE(test::standinCallField(u"user"_s).constLast(), u"demo"_s); // 上海电信1 again

        main.btn_disconnClick();
        QVERIFY(!main.autochangeline->isActive());
        closeAndCheck(main);
    }

    // The rotation hotkey: a rotation, then refusals for a while; with
    // rotation by hotkey off, only the refusal window starts.
    void hotkeyRotation()
    {
        Tfrmmain main(m_helper.get(), m_helper.get());
        QVERIFY(open(main));
        auto &state = SessionState::instance();
        state.hotkeyon = u"2"_s;
        pick(main, u"华东电信"_s, u"上海电信1"_s);
        main.btn_connClick();
        QTRY_VERIFY_WITH_TIMEOUT(connected(), 15000);

        main.HotKeyDown();
        QCOMPARE(main.IPAddrTxt->currentText(), u"上海电信2"_s);
        QVERIFY(main.onechangetime->isActive());
        QTRY_VERIFY_WITH_TIMEOUT(connected(), 15000);
        main.HotKeyDown();
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes.first().kind, modal::Kind::Warning);
        QCOMPARE(m_boxes.first().text, u"你更换IP太频繁了，别累坏了，请稍等一下即可"_s);
        QCOMPARE(main.IPAddrTxt->currentText(), u"上海电信2"_s);

        main.onechangetime->stop();
        state.hotkeyon = u"1"_s;
        main.HotKeyDown();
        QVERIFY(main.onechangetime->isActive());
        QCOMPARE(main.IPAddrTxt->currentText(), u"上海电信2"_s);
        QVERIFY(connected());
        closeAndCheck(main);
    }

    // Without the helper's dialling: mode 2 falls back to mode 1 with its
    // message, and writing the entry fails with the connection-failure
    // message; nothing is left locked.
    void noDialling()
    {
        Tfrmmain main(m_helper.get(), nullptr);
        QVERIFY(open(main));
        pick(main, u"华东电信"_s, u"上海电信1"_s);
        main.rb_lp2p->setChecked(true);
        main.btn_connClick();
        QCOMPARE(m_boxes.size(), 2);
        QCOMPARE(m_boxes[0].text, u"系统出错，不支持模式二，将以模式一连接"_s);
        QVERIFY(main.rb_pptp->isChecked());
        QCOMPARE(main.protocollabel->text(), u"连接方式:自动"_s);
        QVERIFY(m_boxes[1].text.startsWith(u"无法建立连接，请您尝试以下其中一种或多种操作:\n\n1、"_s));
        QCOMPARE(m_boxes[1].text.count(u"\n\n"_s), 6);
        QVERIFY(main.btn_conn->isEnabled());
        QVERIFY(!connected());
        closeAndCheck(main);
    }

    // Enter in the line box connects; the tray's exit disconnects without
    // asking.
    void enterAndTrayExit()
    {
        Tfrmmain main(m_helper.get(), m_helper.get());
        QVERIFY(open(main));
        pick(main, u"华东电信"_s, u"上海电信1"_s);
        QTest::keyClick(main.IPAddrTxt, Qt::Key_Return);
        QVERIFY(main.dialupstatus->isActive());
        QTRY_VERIFY_WITH_TIMEOUT(connected(), 15000);
        // While connected, Enter in the window does not dial again.
        const qsizetype calls = test::standinCallField(u"user"_s).size();
        QTest::keyClick(&main, Qt::Key_Return);
        QCOMPARE(test::standinCallField(u"user"_s).size(), calls);
        QVERIFY(connected());

        main.N7->trigger();
        QVERIFY(!connected());
        QVERIFY(m_boxes.isEmpty()); // no "close while connected?" question
        QTRY_VERIFY_WITH_TIMEOUT(test::dialProcesses().isEmpty(), 20000);
        QCOMPARE(routes(), m_routesBefore);
        QCOMPARE(resolvConf(), LocalResolvConf);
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
