// SPDX-License-Identifier: MIT
// The connection's life without a window, a helper or root: the controller
// is driven through its handlers with a recording view, an in-memory dial
// platform and an in-memory network platform; the line check and the login
// that fills the session go to the reference backend on loopback.
#include "document_load.h"
#include "clock.h"
#include "connection_controller.h"
#include "connection_texts.h"
#include "digests.h"
#include "fake_dial_platform.h"
#include "fake_net_platform.h"
#include "language.h"
#include "line_list_model.h"
#include "login_sequence.h"
#include "quality_meter.h"
#include "ras_connection.h"
#include "ras_performance.h"
#include "recording_connection_view.h"
#include "refbackend_fixture.h"
#include "session_state.h"
#include "settings_form.h"
#include "traditional.h"

#include "../account/login/recording_view.h"

#include <nivora/build_settings.h>

#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <mutex>

using namespace nivora;
using namespace Qt::StringLiterals;

namespace {

QString realm() { return QString::fromLatin1(build::dialRealmPrefix.data(), qsizetype(build::dialRealmPrefix.size())); }

const QString EastArea = u"华东电信"_s;

// A text as the interface shows it in `lang` (Traditional converted from
// the Simplified text, as the program converts it).
QString inLanguage(int lang, const QString &english, const QString &simplified)
{
    return lang == LangEnglish ? english : lang == LangTraditional ? toTraditional(simplified) : simplified;
}

// One controller with everything it talks to.
struct Rig
{
    LineListModel lines;
    RecordingConnectionView view{lines};
    FakeDialPlatform dialer;
    FakeNetPlatform net;
    std::unique_ptr<ConnectionController> connection;
    SessionState &state = SessionState::instance();

    explicit Rig(bool withDialer = true)
    {
        // A LAN with a default route, for the routing moments.
        net::RouteRow lan;
        lan.gateway = *net::parseDottedQuad(u"192.0.2.1"_s);
        lan.ifindex = 2;
        net.table = {lan};
        connection = std::make_unique<ConnectionController>(view, lines, &net, withDialer ? &dialer : nullptr);
        ConnectionTiming quick;
        quick.serviceRestart = {1, 1};
        quick.failureRotationMs = quick.rotationNoticeMs = quick.cleanupNoticeMs = quick.hotkeyNoticeMs = 1;
        quick.beforeNextDialMs = 1;
        quick.refusalExtraMs = 1;
        quick.hangupWaitMs = 100;
        connection->setTiming(quick);
        showArea(EastArea);
    }

    void showArea(const QString &area)
    {
        lines.fill(state.linelistini, area, state.langindex);
        view.area = area;
        view.lineBoxItems.clear();
        for (int row = 0; row < lines.rowCount(); ++row)
            view.lineBoxItems << lines.record(row).name;
    }

    // Picks a line as a click in the view does.
    void pick(const QString &area, const QString &line)
    {
        if (view.area != area)
            showArea(area);
        for (int row = 0; row < lines.rowCount(); ++row)
            if (lines.record(row).name == line)
                view.focusedRow = row;
        view.line = line;
    }

    // Connects and runs the status timer once, as its first tick would.
    void connectNow()
    {
        connection->btn_connClick();
        connection->dialupstatusTimer();
    }
    bool connected() const { return state.vpnconnected; }
};

} // namespace

class TestConnectionController : public QObject
{
    Q_OBJECT

    static SessionState &rig_state() { return SessionState::instance(); }

    RefBackendFixture m_backend;
    QTemporaryDir m_home;
    SessionFields m_loggedIn; // the session right after the login

private slots:
    void initTestCase()
    {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(u"config"_s)));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath(u"data"_s)));
        QVERIFY2(m_backend.start(), qPrintable(m_backend.errorString()));
        m_backend.serveAsAllHosts();
        auto &state = SessionState::instance();
        state.resetForTests();
        RecordingView loginView;
        LoginBoxes boxes;
        boxes.user = u"demo"_s;
        boxes.password = u"demo123"_s;
        QCOMPARE(LoginSequence(loginView, state).run(boxes).outcome, LoginOutcome::LoggedIn);
        settleLineList(state);
        applyStartupDigests(state);
        state.dnsstate = u"1"_s;
        m_loggedIn = state;
    }

    void init()
    {
        auto &state = SessionState::instance();
        state.resetForTests();
        static_cast<SessionFields &>(state) = m_loggedIn;
    }

    void cleanup() { m_backend.clearFaults(); }

    // Each kind of line dials with its own credentials; the backend
    // supervises only dials with credentials of its own.
    void credentialKinds_data()
    {
        QTest::addColumn<QString>("area");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("mode2");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("own");
        QTest::newRow("login, mode 1") << EastArea << u"上海电信1"_s << false << u"demo"_s << u"demo123"_s << true;
        QTest::newRow("login, mode 2") << EastArea << u"上海电信1"_s << true << u"demo"_s << u"demo123"_s << true;
        QTest::newRow("realm 3") << EastArea << u"上海电信2"_s << false << realm() + u"3\\demo"_s << u"demo123"_s
                                 << true;
        QTest::newRow("realm 5, mode 2") << u"华北联通"_s << u"北京联通1"_s << true << realm() + u"5\\demo"_s
                                         << u"demo123"_s << true;
        QTest::newRow("issued") << EastArea << u"杭州电信"_s << false << u"nvdial13"_s << u"Dial-13pw"_s << false;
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
        Rig rig;
        ConnectionController &c = *rig.connection;
        rig.pick(area, line);
        if (mode2) {
            rig.view.mode = tunnel::DialMode::L2tp;
            rig.dialer.service.ipsecProhibited = false; // the first mode-2 connect here
        }
        c.btn_connClick();
        // Dialling: locked, the monitors running, the rotation not armed.
        QVERIFY(rig.view.locked);
        QVERIFY(!rig.view.isEnabled(ConnectionControl::Connect));
        QVERIFY(c.dialupstatus->isActive() && c.dialupcheck->isActive() && c.Timer2->isActive()
                && c.rast12->isActive());
        // The first mode-2 connect says it sets L2TP up, after "connecting".
        QCOMPARE(rig.view.status, mode2 ? u"正在进行L2TP设置，请稍等10秒左右......"_s : u"正在建立连接"_s);
        QCOMPARE(rig.view.panel0, u"正在建立连接"_s);
        QCOMPARE(rig.view.lineLabel, u"连接线路："_s + line);
        const FakeDialPlatform::Dial &dial = rig.dialer.lastDial();
        QCOMPARE(dial.credentials.userName, user);
        QCOMPARE(dial.credentials.password, password);
        QCOMPARE(dial.props.strategy, mode2 ? dial::Strategy::L2tpOnly : dial::Strategy::PptpFirst);
        QCOMPARE(dial.props.deviceName, mode2 ? u"WAN 微型端口 (L2TP)"_s : u"WAN 微型端口 (PPTP)"_s);
        QVERIFY(dial.props.requireDataEncryption && dial.props.encryptionOptional);
        QVERIFY(dial.props.remoteDefaultGateway); // all-traffic mode
        if (mode2) {
            // The first mode-2 connect explains what it sets up and restarts the service.
            QCOMPARE(rig.view.callsStartingWith(u"message:"_s), QStringList{u"message:"_s + firstL2tpUseText()});
            QCOMPARE(rig.dialer.calls.mid(0, 5),
                     (QStringList{u"prohibitIpsec"_s, u"prohibitIpsec"_s, u"stopTunnelService"_s,
                                  u"startTunnelService"_s, u"startTunnelService"_s}));
        } else {
            QVERIFY(rig.view.callsStartingWith(u"message:"_s).isEmpty());
        }

        c.dialupstatusTimer();
        QVERIFY(rig.connected());
        auto &state = rig.state;
        QCOMPARE(state.ownpassword, own);
        QCOMPARE(c.statuscheck->isActive(), !own);
        QCOMPARE(c.datecheck->isActive(), !own);
        QVERIFY(c.autodialstatus->isActive());
        QVERIFY(!c.dialupstatus->isActive() && !c.dialupcheck->isActive());
        QCOMPARE(rig.view.status, u"连接成功"_s);
        QCOMPARE(rig.view.panel0, u"服务器连接成功"_s);
        QVERIFY(!rig.view.isEnabled(ConnectionControl::LineView));
        QVERIFY(rig.view.isEnabled(ConnectionControl::Disconnect));
        QVERIFY(state.connectid.size() > 8);
        // The entry went once the tunnel was up.
        QVERIFY(!rig.dialer.entries.contains(state.connectstamp));

        c.btn_disconnClick();
        QVERIFY(!rig.connected());
        QCOMPARE(rig.view.status, u"连接已经断开"_s);
        QCOMPARE(rig.view.panel0, u"连接已断开"_s);
        QVERIFY(!rig.view.locked);
        QVERIFY(rig.dialer.activeLinks().isEmpty());
        QVERIFY(!c.statuscheck->isActive() && !c.autodialstatus->isActive() && !c.rast12->isActive());
    }

    // The network lock shows while it is in force and only then; a lock
    // that could not be made is said once as a warning, stays red in its
    // place, and is never claimed. In English too.
    void networkLock_data()
    {
        QTest::addColumn<int>("langindex");
        QTest::addColumn<QString>("on");
        QTest::addColumn<QString>("failed");
        QTest::newRow("Simplified") << int(LangSimplified) << u"断网保护已开启"_s << u"断网保护未生效"_s;
        QTest::newRow("English") << int(LangEnglish) << u"Network lock on"_s << u"Network lock failed"_s;
    }

    void networkLock()
    {
        QFETCH(int, langindex);
        QFETCH(QString, on);
        QFETCH(QString, failed);
        Rig rig;
        rig.state.langindex = langindex;
        rig.state.stoplocalon = u"2"_s;
        ConnectionController &c = *rig.connection;
        rig.pick(EastArea, u"上海电信1"_s);
        rig.net.blockRefusal = u"Operation not supported"_s;
        rig.net.blockErrnum = EOPNOTSUPP;
        rig.connectNow();
        QVERIFY(rig.connected());
        QCOMPARE(rig.view.blockText, failed);
        QVERIFY(rig.view.blockFailed);
        QVERIFY(rig.view.blockDetail.contains(u"Operation not supported"_s));
        QCOMPARE(rig.view.callsStartingWith(u"warning:"_s), QStringList{u"warning:"_s + rig.view.blockDetail});
        // The same failure at the next connect is not a second box.
        c.btn_disconnClick();
        rig.connectNow();
        QCOMPARE(rig.view.callsStartingWith(u"warning:"_s).size(), 1);

        rig.net.blockRefusal.clear();
        c.btn_disconnClick();
        rig.connectNow();
        QCOMPARE(rig.view.blockText, on);
        QVERIFY(!rig.view.blockFailed);
        c.btn_disconnClick();
        QCOMPARE(rig.view.blockText, on); // it holds across disconnects: that is the point of it

        // The helper could not follow the network, then could again.
        c.packetFilterChanged(u"the helper's journal cannot be written"_s);
        QCOMPARE(rig.view.blockText, failed);
        QCOMPARE(rig.view.callsStartingWith(u"warning:"_s).size(), 2);
        c.packetFilterChanged({});
        QCOMPARE(rig.view.blockText, on);

        // A helper lost and replaced took the table with it.
        c.helperLost(u"killed"_s, true);
        QVERIFY(rig.view.blockText.isEmpty());
        c.programClose();
        QVERIFY(rig.view.blockText.isEmpty());
    }

    // No helper to make the lock (the administrator prompt dismissed): the
    // indicator says it failed, but no box: the connect's own failure says
    // why.
    void networkLockWithoutHelper()
    {
        Rig rig;
        rig.state.stoplocalon = u"2"_s;
        rig.net.blockRefusal = u"the administrator prompt was dismissed"_s;
        rig.net.blockErrnum = EPERM;
        rig.pick(EastArea, u"上海电信1"_s);
        rig.connection->btn_connClick();
        QCOMPARE(rig.view.blockText, u"断网保护未生效"_s);
        QVERIFY(rig.view.callsStartingWith(u"warning:"_s).isEmpty());
    }

    void uplinkMoved()
    {
        Rig rig;
        rig.connection->uplinkMoved(u"198.18.0.1"_s, u"wlan0"_s, 2);
        QCOMPARE(rig.view.status, u"网络已变化：到线路服务器的路由已改经 198.18.0.1（wlan0）"_s);
        rig.connection->uplinkMoved({}, u"eth0"_s, 1);
        QCOMPARE(rig.view.status, u"网络已变化：到线路服务器的路由已改为直接经 eth0"_s);
        rig.view.status.clear();
        rig.connection->uplinkMoved(u"198.18.0.1"_s, u"wlan0"_s, 0);
        QVERIFY(rig.view.status.isEmpty());
    }

    // The helper refuses every change while it cannot write its journal:
    // the status line says so, in red.
    void journalRefusal()
    {
        Rig rig;
        rig.connection->helperJournalChanged(u"No space left on device"_s);
        QCOMPARE(rig.view.status, u"网络助手无法记录更改（No space left on device），在此之前不作任何更改"_s);
        QVERIFY(rig.view.statusRed);
        rig.view.status.clear();
        rig.connection->helperJournalChanged({}); // it can again: the next step speaks for itself
        QVERIFY(rig.view.status.isEmpty());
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
                                         << u"message:无法向服务器查询线路信息，请重新尝试连接或稍后再试."_s;
    }

    void lineCheckFailures()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, statusText);
        QFETCH(QString, box);
        m_backend.setFault(Endpoint::IpCheck, status ? refbackend::Fault::httpStatus(status)
                                                     : refbackend::Fault::fixedBody(body));
        Rig rig;
        rig.pick(EastArea, u"杭州电信"_s);
        rig.connection->btn_connClick();
        QCOMPARE(rig.view.status, statusText);
        QCOMPARE(rig.view.callsStartingWith(u"message:"_s), box.isEmpty() ? QStringList() : QStringList{box});
        QVERIFY(!rig.view.locked);
        QVERIFY(!rig.connection->dialupstatus->isActive());
        QVERIFY(rig.dialer.dials.isEmpty());
    }

    // Nothing to dial: the focus goes to the line box and nothing changes;
    // a line the list does not know leaves the controls locked.
    void noLine()
    {
        Rig rig;
        rig.view.line = u"  "_s;
        rig.connection->btn_connClick();
        QCOMPARE(rig.view.calls, QStringList{u"focus:line-box"_s});
        QVERIFY(!rig.view.locked);
        rig.view.line = u"不存在"_s;
        rig.connection->btn_connClick();
        QCOMPARE(rig.view.calls.constLast(), u"message:发生错误，请关闭程序再重新运行"_s);
        QVERIFY(rig.view.locked);
        QVERIFY(rig.dialer.dials.isEmpty());
        rig.connection->btn_disconnClick();
        QVERIFY(!rig.view.locked);
    }

    // The routing moments: the game's ranges once the tunnel is up in
    // single-game mode, gone at the disconnect; all-traffic mode asks the
    // dial for the remote gateway and installs the bypass route once.
    void routingMoments()
    {
        Rig rig;
        rig.pick(EastArea, u"上海电信1"_s);
        rig.view.allTraffic = false;
        rig.view.routeTypeText = u"1023"_s;
        rig.connectNow();
        QVERIFY(!rig.dialer.lastDial().props.remoteDefaultGateway);
        QCOMPARE(rig.net.calls, QStringList{u"createRoutes 2"_s});
        QVERIFY(rig.state.gameroutesset);
        rig.connection->btn_disconnClick();
        QVERIFY(!rig.state.gameroutesset);

        rig.net.calls.clear();
        rig.view.allTraffic = true;
        rig.connectNow();
        rig.connection->btn_disconnClick();
        rig.connectNow();
        QVERIFY(rig.dialer.lastDial().props.remoteDefaultGateway);
        QCOMPARE(rig.net.calls, QStringList{u"createRoutes 1"_s}); // the bypass route, once
        QVERIFY(rig.state.bypassrouteset);
    }

    // A dial error reaches the status line with its text (the texts
    // themselves are connect_values' concern); the controls come back and
    // the monitors stop.
    void dialErrors_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<int>("lang");
        QTest::newRow("691") << 691 << 2;
        QTest::newRow("742, encryption refused") << 742 << 1;
        QTest::newRow("general") << 650 << 3;
    }

    void dialErrors()
    {
        QFETCH(int, error);
        QFETCH(int, lang);
        Rig rig;
        rig.state.langindex = lang;
        rig.dialer.outcome = dial::StateConnectDevice;
        rig.pick(EastArea, u"上海电信1"_s);
        rig.connection->btn_connClick();
        rig.connection->dialupstatusTimer(); // still dialling: nothing
        QVERIFY(rig.connection->dialupstatus->isActive());
        rig.dialer.report(rig.dialer.lastHandle(), error);
        rig.connection->dialupstatusTimer();
        QCOMPARE(rig.view.status, tunnel::dialErrorText(error));
        QVERIFY(rig.view.statusRed);
        QVERIFY(!rig.connected());
        QVERIFY(!rig.view.locked);
        ConnectionController &c = *rig.connection;
        QVERIFY(!c.dialupstatus->isActive() && !c.dialupcheck->isActive() && !c.rast12->isActive());
    }

    // However a dial ends, no timer of the connection is left running but
    // the drop watch after a drop (it tells of the drop again at each tick
    // while the tunnel stays down): an idle client wakes for nothing (the
    // status and tray ticks would only find the dial hung up, every second,
    // until the next connect).
    void noTimerOnceTheDialEnded_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<QStringList>("left");
        QTest::newRow("dial error") << u"error"_s << QStringList();
        QTest::newRow("no answer within 17 s") << u"silence"_s << QStringList();
        QTest::newRow("disconnect while dialling") << u"cancel"_s << QStringList();
        QTest::newRow("disconnect once connected") << u"disconnect"_s << QStringList();
        QTest::newRow("tunnel dropped") << u"drop"_s << QStringList{u"autodialstatus"_s};
    }

    void noTimerOnceTheDialEnded()
    {
        QFETCH(QString, ending);
        QFETCH(QStringList, left);
        Rig rig;
        ConnectionController &c = *rig.connection;
        rig.state.redialon = u"1"_s;
        rig.pick(EastArea, u"上海电信1"_s);
        rig.dialer.outcome = ending == u"disconnect" || ending == u"drop" ? dial::StateConnected
                                                                            : dial::StateConnectDevice;
        c.btn_connClick();
        QVERIFY(c.dialupstatus->isActive() && c.Timer2->isActive());
        if (ending == u"error") {
            rig.dialer.report(rig.dialer.lastHandle(), 691);
            c.dialupstatusTimer();
        } else if (ending == u"silence") {
            c.dialupcheckTimer();
        } else if (ending == u"cancel") {
            c.btn_disconnClick();
        } else {
            c.dialupstatusTimer();
            c.Timer2Timer();
            QVERIFY(rig.connected());
            if (ending == u"disconnect") {
                c.btn_disconnClick();
            } else {
                rig.dialer.report(rig.dialer.lastHandle(), dial::StateDisconnected);
                c.autodialstatusTimer();
            }
        }
        QVERIFY(!rig.connected());
        QStringList running;
        for (const QTimer *t : c.findChildren<QTimer *>())
            if (t->isActive())
                running << t->objectName();
        QCOMPARE(running, left);
    }

    // Every way a connect fails, in each language: the status line and the
    // notice say it in the interface language alone; the report behind
    // them has the advice, the client's own reason where it has one, and
    // the helper's or pppd's words apart, as they came.
    void failureReports_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("error"); // the state the dial ends in, on the path "ended"
        QTest::addColumn<int>("lang");
        QTest::addColumn<QString>("words");   // what the helper or pppd says
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("details");
        const QString chap = u"CHAP authentication failed: E=691 Authentication failure"_s;
        QTest::newRow("dial error with pppd's words")
            << u"ended"_s << 691 << 1 << chap << u"错误：691 用户名和密码无法验证"_s << QString() << chap;
        QTest::newRow("dial error, nothing said, English")
            << u"ended"_s << 619 << 2 << QString() << u"Error:619 May your network to limit or the line fault"_s
            << QString() << QString();
        QTest::newRow("no answer in time, Traditional")
            << u"silence"_s << 0 << 3 << QString() << toTraditional(u"不能连接，请更换其它线路再试"_s)
            << toTraditional(u"隧道服务器在 17 秒内没有响应"_s) << QString();
        const QString pptp = u"pptp: control connection to 203.0.113.9 <a href=x>timed out</a> & gave up"_s;
        QTest::newRow("no answer, the helper's words, English")
            << u"silence"_s << 0 << 2 << pptp << u"Unable to connect, please replace the other line retry"_s << QString()
            << pptp;
        QTest::newRow("dial refused at once")
            << u"refused"_s << 0 << 1 << u"xl2tpd is not running"_s << u"错误：633 本机无法启动隧道"_s << QString()
            << u"Error 633: the modem or other connecting device is already in use or not configured "
               u"(xl2tpd is not running)"_s;
        QTest::newRow("entry not written, Traditional")
            << u"unwritten"_s << 0 << 3 << u"dialling needs the helper, which is not running"_s
            << toTraditional(u"无法连接"_s) << QString() << u"dialling needs the helper, which is not running"_s;
    }

    void failureReports()
    {
        QFETCH(QString, path);
        QFETCH(int, error);
        QFETCH(int, lang);
        QFETCH(QString, words);
        QFETCH(QString, status);
        QFETCH(QString, reason);
        QFETCH(QString, details);
        Rig rig(path != u"unwritten");
        rig.state.langindex = lang;
        rig.dialer.outcome = dial::StateConnectDevice;
        if (path == u"refused")
            rig.dialer.refusal = words;
        rig.pick(EastArea, u"上海电信1"_s);
        ConnectionController &c = *rig.connection;
        c.btn_connClick();
        if (path == u"ended") {
            rig.dialer.report(rig.dialer.lastHandle(), error, words);
            c.dialupstatusTimer();
        } else if (path == u"silence") {
            if (!words.isEmpty())
                rig.dialer.report(rig.dialer.lastHandle(), dial::StateConnectDevice, words);
            c.dialupcheckTimer();
        }

        QCOMPARE(rig.view.status, status);
        QVERIFY(rig.view.statusRed);
        QCOMPARE(rig.view.failure.status, status);
        QCOMPARE(rig.view.failure.reason, reason);
        QCOMPARE(rig.view.failure.details, details);
        QCOMPARE(rig.view.failure.advice, connectionFailureText());
        const QString title = inLanguage(lang, u"Connection failed"_s, u"连接失败"_s);
        const QString body = reason.isEmpty() ? status : status + u'\n' + reason;
        QCOMPARE(rig.view.callsStartingWith(u"balloon:"_s).constLast(), u"balloon:"_s + title + u'|' + body);
        QCOMPARE(rig.view.notices.constLast(), NoticeKind::ConnectFailed);
        if (!words.isEmpty()) {
            QVERIFY2(!status.contains(words) && !body.contains(words), qPrintable(status));
            QVERIFY(!rig.view.failure.advice.contains(words));
        }
        QCOMPARE(rig.view.panel0, inLanguage(lang, u"Not connected"_s, u"未连接"_s));
        QVERIFY(!rig.connected());
        QVERIFY(!rig.view.locked);
        // The next status has no failure behind it.
        c.btn_disconnClick();
        QCOMPARE(rig.view.failure, FailureReport());
    }

    // Where the connection is, as scripts are told: each path's phases in
    // order, and its failure noted (code, the interface's text, English,
    // the words) before the phase leaves the connect.
    void phasesAndFailures_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("lang");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("english");
        const QStringList upAndDown{u"connecting"_s, u"connected"_s, u"disconnecting"_s, u"disconnected"_s};
        QTest::newRow("connect, disconnect") << u"up-down"_s << 1 << upAndDown << QString() << QString();
        QTest::newRow("dial error 691")
            << u"error"_s << 1 << QStringList{u"connecting"_s, u"failure 1 691"_s, u"disconnected"_s}
            << u"错误：691 用户名和密码无法验证"_s << u"Error:691 Username or password cannot be verified"_s;
        QTest::newRow("no answer in 17 s, Traditional")
            << u"silence"_s << 3 << QStringList{u"connecting"_s, u"failure 1 0"_s, u"disconnected"_s}
            << toTraditional(u"不能连接，请更换其它线路再试\n隧道服务器在 17 秒内没有响应"_s)
            << u"Unable to connect, please replace the other line retry\nno answer from the tunnel server within 17 "
               u"seconds"_s;
        QTest::newRow("line check failed")
            << u"line check"_s << 2
            << QStringList{u"connecting"_s, u"failure 1 0"_s, u"disconnecting"_s, u"disconnected"_s}
            << u"network quality is poor, please try connecting again or try again later"_s
            << u"network quality is poor, please try connecting again or try again later"_s;
        QTest::newRow("dropped and redialled")
            << u"drop"_s << 1
            << QStringList{u"connecting"_s, u"connected"_s, u"failure 1 0"_s, u"disconnected"_s, u"connecting"_s}
            << u"已经停止加速"_s << u"vpn is disconnected"_s;
        QTest::newRow("a line the list does not know")
            << u"unknown line"_s << 1 << QStringList{u"connecting"_s, u"failure 1 0"_s}
            << u"发生错误，请关闭程序再重新运行"_s << u"Error occurred, please close the program to run"_s;
        QTest::newRow("hotkey rotation")
            << u"rotation"_s << 1
            << QStringList{u"connecting"_s, u"connected"_s, u"disconnecting"_s, u"disconnected"_s, u"connecting"_s,
                           u"connected"_s}
            << QString() << QString();
    }

    void phasesAndFailures()
    {
        QFETCH(QString, path);
        QFETCH(int, lang);
        QFETCH(QStringList, events);
        QFETCH(QString, text);
        QFETCH(QString, english);
        Rig rig;
        ConnectionController &c = *rig.connection;
        rig.state.langindex = lang;
        QStringList seen;
        connect(&c, &ConnectionController::phaseChanged, this, [&](ConnectionPhase p) { seen << phaseName(p); });
        connect(&c, &ConnectionController::failureNoted, this, [&] {
            seen << u"failure %1 %2"_s.arg(c.lastFailure().serial).arg(c.lastFailure().code);
        });
        const QString words = u"CHAP authentication failed"_s;
        rig.pick(EastArea, path == u"line check" ? u"杭州电信"_s : u"上海电信1"_s);
        if (path == u"up-down") {
            rig.connectNow();
            c.btn_disconnClick();
        } else if (path == u"error") {
            rig.dialer.outcome = dial::StateConnectDevice;
            c.btn_connClick();
            rig.dialer.report(rig.dialer.lastHandle(), 691, words);
            c.dialupstatusTimer();
        } else if (path == u"silence") {
            rig.dialer.outcome = dial::StateConnectDevice;
            c.btn_connClick();
            c.dialupcheckTimer();
        } else if (path == u"line check") {
            m_backend.setFault(Endpoint::IpCheck, refbackend::Fault::httpStatus(500));
            c.btn_connClick();
        } else if (path == u"drop") {
            rig.state.redialon = u"2"_s;
            rig.connectNow();
            rig.dialer.report(rig.dialer.lastHandle(), 619);
            c.autodialstatusTimer();
        } else if (path == u"unknown line") {
            rig.view.line = u"不存在"_s;
            c.btn_connClick();
        } else if (path == u"rotation") {
            rig.state.hotkeyon = u"2"_s;
            rig.connectNow();
            c.onechangelineClick();
            c.dialupstatusTimer();
        }
        QCOMPARE(seen, events);
        QString last;
        for (const QString &event : std::as_const(events))
            if (!event.startsWith(u"failure"_s))
                last = event;
        QCOMPARE(phaseName(c.phase()), last);
        const FailureNote &failure = c.lastFailure();
        QCOMPARE(failure.text, text);
        QCOMPARE(failure.english, english);
        QCOMPARE(failure.details, path == u"error" ? words : QString());
        QCOMPARE(rig.state.langindex, lang); // the English made, the interface's language is back
    }

    // A helper lost for good: the status line says so, with the reason.
    void helperLostForGood()
    {
        Rig rig;
        rig.connection->helperLost(u"the helper was killed"_s, false);
        QVERIFY(rig.view.status.contains(u"the helper was killed"_s));
        QVERIFY(rig.view.statusRed);
        QCOMPARE(rig.view.statusDetail, rig.view.status);
        QCOMPARE(rig.view.callsStartingWith(u"balloon:"_s), QStringList{u"balloon:Nivora|"_s + rig.view.status});
        QCOMPARE(rig.view.notices, QList<NoticeKind>{NoticeKind::HelperLost});
    }

    // Mode 2 asked for where it cannot run: the fallback message says what
    // is missing, and the connect goes on in mode 1.
    void l2tpMissingSaysWhat()
    {
        Rig rig;
        rig.dialer.service = {false, false, u"xl2tpd is not installed"_s};
        rig.pick(EastArea, u"上海电信1"_s);
        rig.view.mode = tunnel::DialMode::L2tp;
        rig.connection->btn_connClick();
        QCOMPARE(rig.view.callsStartingWith(u"message:"_s).value(0),
                 u"message:系统出错，不支持模式二，将以模式一连接 (xl2tpd is not installed)"_s);
        QVERIFY(rig.view.calls.contains(u"mode1"_s));
        QTRY_VERIFY(rig.connected());
    }

    // A dial refused at once: its code and text, the routes as they were.
    void dialNotStarted()
    {
        Rig rig(false);
        rig.pick(EastArea, u"上海电信1"_s);
        rig.view.mode = tunnel::DialMode::L2tp;
        rig.connection->btn_connClick();
        // No L2TP here: mode 1 with its message; then the entry cannot be
        // written: the connection-failure message with the reason, which
        // the status line shows too, in red, with the advice behind it; the
        // panel no longer says it is connecting.
        const QString reason = u"dialling needs the helper, which is not running"_s;
        QCOMPARE(rig.view.callsStartingWith(u"message:"_s),
                 (QStringList{u"message:系统出错，不支持模式二，将以模式一连接"_s,
                              u"message:"_s + connectionFailureText(reason)}));
        QVERIFY(rig.view.calls.contains(u"mode1"_s));
        QVERIFY(connectionFailureText(reason).endsWith(reason));
        QCOMPARE(rig.view.status, u"无法连接"_s);
        QVERIFY(rig.view.statusRed);
        QCOMPARE(rig.view.failure, connectFailure(u"无法连接"_s, {}, reason));
        QCOMPARE(rig.view.panel0, u"未连接"_s);
        QVERIFY(!rig.view.locked);
        QVERIFY(!rig.connected());
    }

    // A dial that neither comes up nor fails is given up by the 17-second
    // check; traffic and online time come from the counters and the clock.
    void seventeenSecondCheckAndTraffic()
    {
        clock::ManualClock clock(QDateTime(QDate(2026, 12, 15), QTime(10, 0, 0)));
        Rig rig;
        ConnectionController &c = *rig.connection;
        rig.dialer.outcome = dial::StateConnectDevice;
        rig.pick(EastArea, u"上海电信1"_s);
        c.btn_connClick();
        QCOMPARE(c.dialupcheck->interval(), 17000);
        clock.advanceMs(17000);
        c.dialupcheckTimer();
        QCOMPARE(rig.view.status, u"不能连接，请更换其它线路再试"_s);
        // With no ending to tell why, the reason is the silence itself.
        QCOMPARE(rig.view.failure.reason, u"隧道服务器在 17 秒内没有响应"_s);
        QVERIFY(!c.dialupcheck->isActive());
        QVERIFY(!rig.view.locked);
        QCOMPARE(rig.dialer.links.last().state, dial::StateDisconnected); // hung up

        rig.dialer.outcome = dial::StateConnected;
        rig.connectNow();
        QVERIFY(rig.connected());
        rig.dialer.setTraffic(rig.dialer.lastHandle(), 1499, 1501);
        clock.advanceMs(3661000);
        c.rast12Timer();
        // Kilobytes rounded, an hour, a minute and a second online.
        QCOMPARE(rig.view.traffic, u"已加速:1KB/2KB  在线时间:01:01:01"_s);
        QVERIFY(rig.view.trafficRed);
        c.btn_disconnClick();
        QVERIFY(!rig.view.trafficRed);
    }

    // Once connected, the tray's part: balloon, the window out of the way
    // when asked, a batch latency test ended.
    void connectedTray()
    {
        Rig rig;
        rig.state.taskminon = u"2"_s;
        rig.pick(EastArea, u"上海电信1"_s);
        rig.connection->btn_connClick();
        rig.connection->Timer2Timer();
        QVERIFY(!rig.connection->Timer2->isActive());
        QCOMPARE(rig.view.calls, (QStringList{u"minimise"_s,
                                              u"balloon:Nivora|用户名:demo\n"_s + rig.state.accountinfo,
                                              u"endLatency"_s}));
        QCOMPARE(rig.view.notices, QList<NoticeKind>{NoticeKind::Connected});
        QCOMPARE(rig.view.trayHint, u"Nivora"_s);
    }

    // While the tunnel is up its far end is measured, and the window shows
    // the series; disconnect and a drop end it.
    void qualityWhileConnected()
    {
        Rig rig;
        std::mutex lock;
        QSet<quint32> asked;
        rig.connection->setQualityEcho([&](quint32 address, int, int, int, const std::atomic<bool> *) {
            std::lock_guard guard(lock);
            asked.insert(address);
            return net::EchoResult{true, 7.0, {}};
        });
        QualityMeter *meter = rig.connection->qualityMeter();
        meter->setIntervalMs(20);
        rig.pick(EastArea, u"上海电信1"_s);
        QVERIFY(!meter->isRunning());
        rig.connectNow();
        QVERIFY(rig.connected());
        QVERIFY(meter->isRunning());
        QVERIFY(rig.view.quality);
        QTRY_VERIFY(rig.view.quality->samples().size() >= 3);
        QCOMPARE(rig.view.quality->current().value(), 7.0);
        {
            std::lock_guard guard(lock);
            QVERIFY(asked.contains(*net::parseDottedQuad(u"10.64.0.1"_s)));
        }
        rig.connection->btn_disconnClick();
        QVERIFY(!meter->isRunning());
        QCOMPARE(rig.view.quality, nullptr);

        rig.connectNow();
        QVERIFY(meter->isRunning());
        rig.dialer.report(rig.dialer.lastHandle(), 619);
        rig.connection->autodialstatusTimer();
        QVERIFY(!meter->isRunning());
        QCOMPARE(rig.view.quality, nullptr);
    }

    // A drop is seen by the watch: balloon, clean-up, redial; after 200
    // redials the watch stops with the redial it starts.
    void dropAndRedial()
    {
        Rig rig;
        ConnectionController &c = *rig.connection;
        // What the user's own connect does first: ask again for a helper
        // that could not be had. A redial never does (it would bring an
        // administrator prompt at every round of the watch).
        int asked = 0;
        c.setBeforeConnect([&] { ++asked; });
        auto &state = rig.state;
        state.redialon = u"2"_s;
        state.redialsecs = u"5"_s;
        rig.pick(EastArea, u"上海电信1"_s);
        rig.connectNow();
        QCOMPARE(asked, 1);
        c.autodialstatusTimer(); // still up: nothing
        QCOMPARE(state.redialcount, 0);

        rig.dialer.report(rig.dialer.lastHandle(), 619);
        const int dials = int(rig.dialer.dials.size());
        c.autodialstatusTimer();
        QCOMPARE(rig.view.callsStartingWith(u"balloon:"_s),
                 (QStringList{u"balloon:断开提示|已经停止加速"_s, u"balloon:断开提示|已经停止加速，正在重新连接......"_s}));
        QCOMPARE(rig.view.notices, (QList<NoticeKind>{NoticeKind::Dropped, NoticeKind::Redialling}));
        QCOMPARE(state.redialcount, 1);
        QCOMPARE(rig.dialer.dials.size(), dials + 1);
        QCOMPARE(asked, 1);
        QCOMPARE(c.autodialstatus->interval(), 5000);
        c.dialupstatusTimer();
        QVERIFY(rig.connected());

        state.redialcount = 199;
        state.redialsecs = u"0"_s; // no interval at all: the watch keeps its pace
        rig.dialer.report(rig.dialer.lastHandle(), dial::StateDisconnected);
        c.autodialstatusTimer();
        QCOMPARE(state.redialcount, 200);
        QCOMPARE(c.autodialstatus->interval(), 5000);
        QVERIFY(!c.autodialstatus->isActive());
        c.dialupstatusTimer();
        QVERIFY(rig.connected()); // the redial itself still came up
    }

    // Rotation goes to the next line in display order, and from the last to
    // the first; the browser's cookies and cache go with it when asked.
    void timedRotation()
    {
        Rig rig;
        ConnectionController &c = *rig.connection;
        auto &state = rig.state;
        state.autochangeip = u"2"_s;
        state.autochangesecs = u"29"_s;
        state.autochangeclean = u"2"_s;
        rig.pick(EastArea, rig.lines.record(0).name);
        rig.connectNow();
        QVERIFY(!c.autochangeline->isActive()); // under 30 seconds: no rotation
        c.btn_disconnClick();
        state.autochangesecs = u"30"_s;
        rig.connectNow();
        QVERIFY(c.autochangeline->isActive());
        QCOMPARE(c.autochangeline->interval(), 40000);

        c.autochangelineTimer();
        QCOMPARE(rig.view.notices, QList<NoticeKind>{NoticeKind::Rotating});
        QCOMPARE(rig.view.callsStartingWith(u"balloon:"_s), QStringList{u"balloon:Nivora|正在准备连接下一条线路"_s});
        QCOMPARE(rig.view.focusedRow, 1);
        QCOMPARE(rig.view.line, rig.lines.record(1).name);
        QCOMPARE(rig.view.callsStartingWith(u"c"_s), (QStringList{u"cookies"_s, u"cache"_s}));
        QCOMPARE(rig.dialer.lastDial().credentials.userName, realm() + u"3\\demo"_s); // 上海电信2
        // The rotation's own connect leaves the timer as it was.
        QVERIFY(c.autochangeline->isActive());
        QCOMPARE(c.autochangeline->interval(), 40000);
        c.dialupstatusTimer();
        QVERIFY(rig.connected());

        const int last = rig.lines.rowCount() - 1;
        rig.view.focusedRow = last;
        state.currentnode = rig.lines.refAt(last);
        c.autochangelineTimer();
        QCOMPARE(rig.view.focusedRow, 0);
        QCOMPARE(rig.dialer.lastDial().credentials.userName, u"demo"_s); // 上海电信1 again

        // A clean-up the engine does not confirm ends the rotation, the
        // tunnel down.
        rig.view.cleanupWorks = false;
        const qsizetype dials = rig.dialer.dials.size();
        c.autochangelineTimer();
        QCOMPARE(rig.dialer.dials.size(), dials);
        QVERIFY(!rig.connected());

        c.btn_disconnClick();
        QVERIFY(!c.autochangeline->isActive());
    }

    // With rotation running, a failed dial goes straight to the next line.
    void rotationAfterFailure()
    {
        Rig rig;
        auto &state = rig.state;
        state.autochangeip = u"2"_s;
        state.autochangesecs = u"30"_s;
        rig.pick(EastArea, rig.lines.record(0).name);
        rig.dialer.outcome = 691;
        rig.connection->btn_connClick();
        rig.dialer.outcome = dial::StateConnected;
        rig.connection->dialupstatusTimer();
        QCOMPARE(rig.view.focusedRow, 1);
        QCOMPARE(rig.dialer.dials.size(), 2);
        QVERIFY(rig.connection->autochangeline->isActive());
    }

    // The rotation hotkey: a rotation, then refusals for a while; with
    // rotation by hotkey off, only the refusal window starts.
    void hotkeyRotation()
    {
        Rig rig;
        ConnectionController &c = *rig.connection;
        auto &state = rig.state;
        state.hotkeyon = u"2"_s;
        state.hotkeyclean = u"2"_s;
        rig.pick(EastArea, u"上海电信1"_s);
        rig.connectNow();

        c.onechangelineClick();
        QCOMPARE(rig.view.line, u"上海电信2"_s);
        QCOMPARE(rig.view.notices, QList<NoticeKind>{NoticeKind::Rotating});
        QVERIFY(rig.view.calls.contains(u"focus:line-view"_s));
        QCOMPARE(rig.view.callsStartingWith(u"c"_s), (QStringList{u"cookies"_s, u"cache"_s}));
        QVERIFY(c.onechangetime->isActive());
        c.dialupstatusTimer();
        QVERIFY(rig.connected());
        c.onechangelineClick();
        QCOMPARE(rig.view.callsStartingWith(u"warning:"_s),
                 QStringList{u"warning:你更换IP太频繁了，别累坏了，请稍等一下即可"_s});
        QCOMPARE(rig.view.line, u"上海电信2"_s);
        c.onechangetimeTimer();
        QVERIFY(!c.onechangetime->isActive());

        state.hotkeyon = u"1"_s;
        c.onechangelineClick();
        QVERIFY(c.onechangetime->isActive());
        QCOMPARE(rig.view.line, u"上海电信2"_s);
        QVERIFY(rig.connected());
    }

    // The settings window's values take effect: timed rotation with its
    // interval, stop-local before the dial, the minimise after connecting;
    // then redial instead of rotation.
    void settingsTakeEffect()
    {
        struct Host : SettingsHost
        {
            void registerHotkey(const QString &) override {}
            void releaseHotkey() override {}
            void restoreLocalDns() override {}
            void warn(const QString &) override {}
        } host;
        SettingsFields f = loadSettings(host);
        QCOMPARE(rig_state().taskminon, u"2"_s); // on when never saved
        f.rotationOn = true;
        f.rotationSecs = u"60"_s;
        f.stopLocal = true;
        QVERIFY(applySettings(f, host));

        Rig rig;
        ConnectionController &c = *rig.connection;
        rig.pick(EastArea, u"上海电信1"_s);
        c.btn_connClick();
        QCOMPARE(c.autochangeline->interval(), 70000);
        QVERIFY(c.autochangeline->isActive());
        QVERIFY(rig.state.defaultroutesoff);
        QVERIFY(rig.net.calls.contains(u"deleteRoutes 1"_s)); // the default route
        c.Timer2Timer();
        QVERIFY(rig.view.calls.contains(u"minimise"_s));
        c.btn_disconnClick();

        f.rotationOn = false;
        f.redialOn = true;
        f.redialSecs = u"20"_s;
        QVERIFY(applySettings(f, host));
        rig.connectNow();
        QVERIFY(!c.autochangeline->isActive());
        rig.dialer.report(rig.dialer.lastHandle(), 619);
        const qsizetype dials = rig.dialer.dials.size();
        c.autodialstatusTimer();
        QCOMPARE(rig.dialer.dials.size(), dials + 1);
        QCOMPARE(c.autodialstatus->interval(), 20000);
    }

    // The status report: nothing while the tunnel is not up; the eight
    // fields while it is; traffic and online time as numbers.
    void statusReport()
    {
        clock::ManualClock clock(QDateTime(QDate(2026, 12, 15), QTime(10, 0, 0)));
        Rig rig;
        ConnectionController &c = *rig.connection;
        rig.dialer.outcome = dial::StateConnectDevice;
        rig.pick(EastArea, u"上海电信1"_s);
        c.btn_connClick();
        const qsizetype before = m_backend.requests(u"statuscheck"_s).size();
        c.statuscheckTimer();
        QCOMPARE(m_backend.requests(u"statuscheck"_s).size(), before);

        rig.dialer.report(rig.dialer.lastHandle(), dial::StateConnected);
        c.dialupstatusTimer();
        rig.dialer.setTraffic(rig.dialer.lastHandle(), 1500, 2500);
        clock.advanceMs(90000);
        c.statuscheckTimer();
        const QList<LoggedRequest> sent = m_backend.requests(u"statuscheck"_s);
        QCOMPARE(sent.size(), before + 1);
        const QMap<QString, QString> &p = sent.last().params;
        QCOMPARE(p.value(u"serverip"_s), u"127.0.0.11"_s);
        QCOMPARE(p.value(u"userpeerip"_s), rig.state.localip);
        QCOMPARE(p.value(u"clientip"_s), u"10.64.0.2"_s);
        QCOMPARE(p.value(u"uniqueid"_s), rig.state.connectid);
        QCOMPARE(p.value(u"username"_s), u"demo"_s);
        QCOMPARE(p.value(u"xmitdata"_s), u"1500"_s);
        QCOMPARE(p.value(u"recvdata"_s), u"2500"_s);
        QCOMPARE(p.value(u"onlinetime"_s), u"90000"_s);
        QVERIFY(rig.connected());
        c.btn_disconnClick();
    }

    // The backend's online limit ends a second session: the user's
    // disconnect, "已经断开", then the message. The code with anything
    // after it means nothing.
    void onlineLimit()
    {
        Rig rig;
        ConnectionController &c = *rig.connection;
        // An account of its own, allowed two computers.
        rig.state.loginuser = u"family"_s;
        rig.state.loginpass = u"family123"_s;
        rig.pick(EastArea, u"上海电信1"_s);
        for (int computer = 0; computer < 2; ++computer) {
            rig.connectNow(); // each connect has an id of its own
            c.statuscheckTimer();
            QVERIFY(rig.connected());
            c.btn_disconnClick();
        }
        rig.connectNow(); // a third computer
        c.statuscheckTimer();
        QVERIFY(!rig.connected());
        QCOMPARE(rig.view.status, u"已经断开"_s);
        QVERIFY(!c.statuscheck->isActive() && !c.datecheck->isActive());
        QCOMPARE(rig.view.callsStartingWith(u"message:"_s),
                 QStringList{u"message:您的帐户已经超出在线电脑连接数，请检查以前的连接是否断开"_s});

        const QByteArray code(build::onlineLimitCode.data(), qsizetype(build::onlineLimitCode.size()));
        QVERIFY(m_backend.setFault(Endpoint::StatusCheck, refbackend::Fault::fixedBody(code + '\n')));
        rig.connectNow();
        c.statuscheckTimer();
        QVERIFY(rig.connected());
        c.btn_disconnClick();
    }

    // The date check's words, each on the whole reply.
    void dateCheckWords_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("message"); // empty: nothing happens
        QTest::newRow("expire") << QByteArray("expire") << u"此帐户已过期，请及时充值后才能使用此功能"_s;
        QTest::newRow("useup") << QByteArray("useup") << u"此帐户免费测试时间已经用完，请注册正式帐户"_s;
        QTest::newRow("error") << QByteArray("error") << u"此帐户存在错误，请联系客服人员"_s;
        QTest::newRow("a line break after the word") << QByteArray("expire\n") << QString();
        QTest::newRow("another case") << QByteArray("Expire") << QString();
        QTest::newRow("empty") << QByteArray() << QString();
    }

    void dateCheckWords()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, message);
        QVERIFY(m_backend.setFault(Endpoint::DateCheck, refbackend::Fault::fixedBody(reply)));
        Rig rig;
        rig.pick(EastArea, u"上海电信1"_s);
        rig.connectNow();
        rig.connection->datecheckTimer();
        QCOMPARE(rig.connected(), message.isEmpty());
        if (!message.isEmpty()) {
            QCOMPARE(rig.view.status, u"已经断开"_s);
            QCOMPARE(rig.view.callsStartingWith(u"message:"_s), QStringList{u"message:"_s + message});
        } else {
            QVERIFY(rig.view.callsStartingWith(u"message:"_s).isEmpty());
        }
    }

    // The remaining-days reminder in each language: the marker in any letter
    // case, three days or fewer, twice a connection at most.
    void remainingDays_data()
    {
        QTest::addColumn<int>("lang");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("balloon"); // empty: none
        QTest::newRow("English") << 2 << QByteArray("remaind day:3")
                                 << u"balloon:Expired prompt|Your Account remaind day:3day,please top up in time"_s;
        QTest::newRow("English, capitals") << 2 << QByteArray("Your REMAIND DAY:1")
                                           << u"balloon:Expired prompt|Your Account remaind day:1day,please top up in time"_s;
        QTest::newRow("English, 4 days") << 2 << QByteArray("remaind day:4") << QString();
        QTest::newRow("English, not a number") << 2 << QByteArray("remaind day:two") << QString();
        QTest::newRow("Simplified, 0 days") << 1 << QByteArray("\xca\xa3\xd3\xe0\xcc\xec\xca\xfd:0")
                                            << u"balloon:过期提醒|您的帐户剩余天数为0天，请及时充值"_s;
        QTest::newRow("Traditional") << 3 << QByteArray("\xca\xa3\xd3\xe0\xcc\xec\xca\xfd:2") << QString();
    }

    void remainingDays()
    {
        QFETCH(int, lang);
        QFETCH(QByteArray, reply);
        QFETCH(QString, balloon);
        QVERIFY(m_backend.setFault(Endpoint::DateCheck, refbackend::Fault::fixedBody(reply)));
        Rig rig;
        rig.state.langindex = lang;
        rig.pick(EastArea, u"上海电信1"_s);
        rig.connectNow();
        for (int tick = 0; tick < 3; ++tick)
            rig.connection->datecheckTimer();
        const QStringList shown = rig.view.callsStartingWith(u"balloon:"_s);
        QCOMPARE(shown, balloon.isEmpty() ? QStringList() : (QStringList{balloon, balloon}));
        QCOMPARE(rig.view.notices, QList<NoticeKind>(shown.size(), NoticeKind::AccountReminder));
        QVERIFY(rig.connected());
        // A new connection may show two more.
        rig.connection->btn_disconnClick();
        rig.connectNow();
        rig.connection->datecheckTimer();
        QCOMPARE(rig.view.callsStartingWith(u"balloon:"_s).size(), balloon.isEmpty() ? 0 : 3);
    }

    // The reference backend's own answer for a trial account with two days
    // left, in the Traditional interface (its own endpoint and marker).
    void remainingDaysOfATrialAccount()
    {
        Rig rig;
        rig.state.loginuser = u"trial"_s;
        rig.state.loginpass = u"trial123"_s;
        rig.state.langindex = 3;
        rig.connection->datecheckTimer();
        QCOMPARE(rig.view.callsStartingWith(u"balloon:"_s),
                 QStringList{u"balloon:"_s + toTraditional(u"过期提醒"_s) + u'|'
                             + toTraditional(u"您的帐户剩余天数为"_s) + u"2"_s + toTraditional(u"天，请及时充值"_s)});
    }

    // The main host refusing, the backup answering: the backup becomes the
    // main host for every later request.
    void dateCheckFallback()
    {
        Rig rig;
        rig.state.backuphost = rig.state.mainhost;
        rig.state.mainhost = u"127.0.0.1:9"_s; // nothing listens there
        QVERIFY(m_backend.setFault(Endpoint::DateCheck, refbackend::Fault::fixedBody("expire")));
        rig.pick(EastArea, u"上海电信1"_s);
        rig.connectNow();
        rig.connection->datecheckTimer();
        QCOMPARE(rig.state.mainhost, rig.state.backuphost);
        QVERIFY(!rig.connected());
        const qsizetype reports = m_backend.requests(u"statuscheck"_s).size();
        rig.connectNow();
        rig.connection->statuscheckTimer();
        QCOMPARE(m_backend.requests(u"statuscheck"_s).size(), reports + 1);
    }

    // The update reminder: two balloons, and the third tick stops it.
    void updateReminder()
    {
        Rig rig;
        rig.state.newversion = u"19.0"_s;
        rig.state.updatenotices = 0;
        ConnectionController &c = *rig.connection;
        c.vercheck->start();
        for (int tick = 0; tick < 3; ++tick)
            c.vercheckTimer();
        QCOMPARE(rig.view.callsStartingWith(u"balloon:"_s),
                 QStringList(2, u"balloon:更新提示|已经有更新版本，强烈建议您下载最新版本"_s));
        QCOMPARE(rig.view.notices, QList<NoticeKind>(2, NoticeKind::UpdateReminder));
        QVERIFY(!c.vercheck->isActive());
        QCOMPARE(c.vercheck->interval(), 15000);
    }

    // The close: the dial hung up and its entry deleted.
    void programClose()
    {
        Rig rig;
        rig.pick(EastArea, u"上海电信1"_s);
        rig.dialer.outcome = dial::StateConnectDevice;
        rig.connection->btn_connClick();
        QVERIFY(rig.dialer.entries.contains(rig.state.connectstamp));
        rig.connection->programClose();
        QVERIFY(rig.dialer.activeLinks().isEmpty());
        QVERIFY(rig.dialer.entries.isEmpty());
    }
};

QTEST_MAIN(TestConnectionController)
#include "tst_connection_controller.moc"
