// SPDX-License-Identifier: MIT
// The real main window controlled from scripts: org.nivora.Nivora on a
// private session bus and the built `nivora` command line against it, as
// root in namespaces of the test's own, with the reference backend, the
// real root helper and the pppd stand-in. The window shows what a script
// did, its status line agreeing with the bus at each step; what the window
// would refuse now is refused with the window's words, with nothing
// started and no box left open; every method and property is reached.
#include "connection_controller.h"
#include "control_command.h"
#include "connect_values.h"
#include "control_client.h"
#include "dial_fixture.h"
#include "helper_client.h"
#include "icmp_echo.h"
#include "latency_batch.h"
#include "line_list_model.h"
#include "mainfrm_control.h"
#include "modal.h"
#include "netns_sandbox.h"
#include "pas_mainfrm.h"
#include "private_bus.h"
#include "pumped_process.h"
#include "refbackend_fixture.h"
#include "session_state.h"
#include "window_driver.h"
#include "window_machine.h"

#include <QApplication>
#include <QComboBox>
#include <QDBusConnectionInterface>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

using namespace nivora;
using namespace nivora::control;
using namespace Qt::StringLiterals;

namespace {

const QByteArray LocalResolvConf = "nameserver 10.200.0.53\n";
const QString East = u"华东电信"_s;

SessionState &state() { return SessionState::instance(); }

qsizetype dials() { return test::standinCallField(u"user"_s).size(); }

} // namespace

class TestControlWindow : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    RefBackendFixture m_backend;
    test::PrivateBus m_bus;
    // Declared before the window, which gets this object as a raw pointer. Members are destroyed
    // in reverse order, so the control goes before the window and the window before the helper.
    std::unique_ptr<helper::HelperClient> m_helper;
    std::unique_ptr<Tfrmmain> m_main;
    std::unique_ptr<MainWindowControl> m_control;
    // Texts of the boxes caught by the modal hook. init clears the list, so an empty list at the
    // end of a test means that no box was opened during it.
    QStringList m_boxes;

    Tfrmmain &main() { return *m_main; }

    test::Finished nivora(const QStringList &arguments) { return test::runNivora(arguments, m_bus.address()); }

    static QJsonObject statusJson(const test::Finished &ran)
    {
        // Output that is not JSON gives an empty object here, not an error. Its fields then read
        // as an empty string, false or 0, so a check that expects false needs another field beside
        // it that has a real value.
        return QJsonDocument::fromJson(ran.out.toUtf8()).object();
    }

    // The window as its user sees it: the status line, the panel and the
    // buttons, beside what the bus says.
    void windowAgrees(const QString &busState)
    {
        // Both texts are read once, up front. A failed check returns from this helper only: the
        // test is marked failed, but its caller runs on.
        const QString status = main().statuslabel->text();
        const QString panel = main().StatusBar1Panel0->text();
        if (busState == u"connected") {
            QVERIFY(state().vpnconnected);
            QCOMPARE(status, u"连接成功"_s);
            QCOMPARE(panel, u"服务器连接成功"_s);
            QVERIFY(!main().btn_conn->isEnabled() && main().btn_disconn->isEnabled());
        } else if (busState == u"connecting") {
            QVERIFY(!state().vpnconnected);
            QCOMPARE(status, u"正在建立连接"_s);
            QCOMPARE(panel, u"正在建立连接"_s);
            // The buttons are the same as when connected: an attempt in progress can be given up
            // with the disconnect button, and a second connect cannot be started.
            QVERIFY(!main().btn_conn->isEnabled() && main().btn_disconn->isEnabled());
        } else {
            // Any other name, "disconnecting" included, fails here. The status texts are not
            // checked, because they depend on how the window got here: after a disconnect, after a
            // failed dial, or never connected. Callers that know the reason compare the text
            // themselves.
            QCOMPARE(busState, u"disconnected"_s);
            QVERIFY(!state().vpnconnected);
            QVERIFY(main().btn_conn->isEnabled() && !main().btn_disconn->isEnabled());
        }
    }

    void pick(const QString &area, const QString &line)
    {
        main().AreaTxt2->setCurrentIndex(main().AreaTxt2->findText(area));
        // Setting the index from code does not send the signal a user's own choice sends, so the
        // handler is called directly. It has to run before the loop below, which searches the rows
        // of the area now shown.
        main().AreaTxt2Change();
        for (int row = 0; row < main().lineModel()->rowCount(); ++row)
            if (main().lineModel()->record(row).name == line) {
                main().vt1->setCurrentIndex(main().lineModel()->index(row, 0));
                main().vt1Click();
            }
        // With no row of that name nothing is clicked, and this comparison reports it.
        QCOMPARE(main().IPAddrTxt->currentText(), line);
    }

    // Brings the window back to idle through its own button handlers. The guards matter:
    // btn_speedClick also starts the batch test, so calling it with no test running would begin
    // one.
    void disconnectAll()
    {
        if (main().connection()->phase() != ConnectionPhase::Disconnected)
            main().connection()->btn_disconnClick();
        if (state().speedtesting)
            main().latency()->btn_speedClick();
        // Waits for the dial processes themselves to end, so that the next test's rules and dial
        // counts start with nothing left over.
        QTRY_VERIFY_WITH_TIMEOUT(test::dialProcesses().isEmpty(), 20000);
    }

private slots:
    // Builds the parts in the order they depend on each other: machine files and backend, then bus
    // and helper, then the window that uses the helper, and last the control published on the bus.
    // The login comes after the refusals that need a window not yet logged in.
    void initTestCase()
    {
        test::setUpWindowMachine(m_home, LocalResolvConf);
        QVERIFY2(m_backend.start(), qPrintable(m_backend.errorString()));
        m_backend.serveAsAllHosts();
        // The hook records the text and answers true at once, so a box neither waits for a click
        // nor goes unnoticed.
        modal::setHook([this](modal::Kind, const QString &text) {
            m_boxes << text;
            return true;
        });
        const QString error = m_bus.start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        m_helper = helper::HelperClient::launch(test::helperProgram());
        QVERIFY(m_helper->waitReady(10000));

        m_main = std::make_unique<Tfrmmain>(m_helper.get(), m_helper.get());
        main().setEchoFunction(net::socketEcho(net::EchoSocket::Raw));
        // Shortens the connection's waits, so that connects and rotations fit within the timeouts
        // of the tests.
        ConnectionTiming quick;
        quick.serviceRestart = {10, 10};
        quick.rotationNoticeMs = quick.hotkeyNoticeMs = quick.beforeNextDialMs = 10;
        main().connection()->setTiming(quick);
        m_control = std::make_unique<MainWindowControl>(main());
        m_control->publish(m_bus.connect(u"client"_s));
        QDBusConnection probe = m_bus.connect(u"probe"_s);
        // The command can only reach the window once the service name is owned on the bus, so
        // nothing is run before that. A separate connection does the asking.
        QTRY_VERIFY(probe.interface()->isServiceRegistered(ServiceName).value());

        // Before the login: the state is there, the commands are not.
        const test::Finished before = nivora({u"status"_s, u"--json"_s});
        QCOMPARE(before.status, 0);
        QCOMPARE(statusJson(before).value(u"loggedIn"_s).toBool(), false);
        QCOMPARE(statusJson(before).value(u"state"_s).toString(), u"disconnected"_s);
        for (const QStringList &command : {QStringList{u"connect"_s}, QStringList{u"lines"_s}}) {
            const test::Finished refused = nivora(command);
            QCOMPARE(refused.status, int(ControlExit::Refused));
            // The whole error output is compared, so the program's prefix and the final newline
            // are part of what is checked.
            QCOMPARE(refused.err, u"nivora: 尚未登录，请先在窗口中登录\n"_s);
        }
        QVERIFY(test::loginAs(main(), m_home.filePath(u"machine.ini"_s), u"demo"_s, u"demo123"_s));
        main().show();
        QTRY_COMPARE_WITH_TIMEOUT(state().mainshown, u"1"_s, 10000);
        QVERIFY(m_boxes.isEmpty());
    }

    // The control refers to the window and goes first. The connection is ended while the helper is
    // still there, and the helper goes after the window that points to it.
    void cleanupTestCase()
    {
        m_control.reset();
        // Qt Test calls this even when initTestCase failed, possibly before the window was made,
        // and disconnectAll would then dereference a null pointer.
        if (m_main) {
            disconnectAll();
            main().close();
        }
        m_main.reset();
        m_helper.reset();
    }

    void init()
    {
        // The usual rule lets a dial come up. Tests that need a failing or hanging dial write
        // their own rule after this one.
        test::writeStandinRules("*\tup\t10.64.0.2 10.64.0.1 10.64.0.53\n");
        // These settings are strings in which "1" is off and "2" is on: with "1" here the rotate
        // command is refused, and everyMethodAndProperty sets "2" before it rotates.
        state().hotkeyon = u"1"_s;
        state().stoplocalon = u"1"_s;
        m_boxes.clear();
    }

    void cleanup() { disconnectAll(); }

    // A script connects a line other than the window's and waits; the
    // state shows it connected with that line; it disconnects and waits.
    // The window's own controls show each step as the bus tells it.
    void connectStatusDisconnect()
    {
        // The window starts on a different line from the one the script names, so the checks below
        // show that the command moved the window's own choice.
        pick(East, u"上海电信1"_s);
        ControlClient watcher(m_bus.connect(u"watcher"_s));
        // The watcher subscribes before the command starts, so that the short "connecting" step is
        // not missed.
        QVERIFY(watcher.watch());
        QStringList announced;
        connect(&watcher, &ControlClient::announced, this, [&](const QStringList &names) {
            // Announcements of other properties add nothing to the list, which therefore holds the
            // states alone, in the order they arrived.
            if (names.contains(u"State"_s))
                announced << phaseName(watcher.latest().state);
        });

        const test::Finished up = nivora({u"connect"_s, u"--line"_s, u"上海电信2"_s, u"--wait"_s});
        QCOMPARE(up.status, 0);
        // The command gave neither area nor mode: the area is the one picked in the window, and
        // the mode is 1.
        QCOMPARE(up.out, u"connected: 华东电信 / 上海电信2, mode 1\n"_s);
        windowAgrees(u"connected"_s);
        QCOMPARE(main().IPAddrTxt->currentText(), u"上海电信2"_s);
        QCOMPARE(state().vpnserverip, u"127.0.0.12"_s); // 上海电信2's server

        const QJsonObject status = statusJson(nivora({u"status"_s, u"--json"_s}));
        QCOMPARE(status.value(u"state"_s).toString(), u"connected"_s);
        QCOMPARE(status.value(u"loggedIn"_s).toBool(), true);
        // The whole object is compared, so an added or missing key fails too. The outer
        // parentheses keep the commas inside the braces from splitting the macro's arguments.
        QCOMPARE(status.value(u"line"_s).toObject(),
                 (QJsonObject{{u"area"_s, East}, {u"name"_s, u"上海电信2"_s}, {u"mode"_s, 1}}));

        const test::Finished down = nivora({u"disconnect"_s, u"--wait"_s});
        QCOMPARE(down.status, 0);
        QCOMPARE(down.out, u"disconnected\n"_s);
        windowAgrees(u"disconnected"_s);
        QCOMPARE(main().statuslabel->text(), u"连接已经断开"_s);
        QCOMPARE(main().StatusBar1Panel0->text(), u"连接已断开"_s);
        // Retried because the last announcement may reach this watcher after the command has
        // already ended. The match is exact: each state once, "disconnecting" included.
        QTRY_COMPARE(announced, (QStringList{u"connecting"_s, u"connected"_s, u"disconnecting"_s, u"disconnected"_s}));
        QVERIFY(m_boxes.isEmpty());
    }

    // A connect that fails: --wait ends with the window's failure and its
    // code, and the state keeps it, in both languages.
    void connectFails()
    {
        // pppd's exit status 19 means that we failed to authenticate to the peer. The window turns
        // it into its error 691, which the command prints as "(error 691)" and the bus keeps as
        // the code of lastError.
        test::writeStandinRules("*\texit\t19\tPAP authentication failed\n");
        pick(East, u"上海电信1"_s);
        const test::Finished failed = nivora({u"connect"_s, u"--wait"_s});
        QCOMPARE(failed.status, int(ControlExit::Failed));
        QVERIFY2(failed.err.startsWith(u"nivora: 错误：691 用户名和密码无法验证 (error 691)"_s), qPrintable(failed.err));
        windowAgrees(u"disconnected"_s);
        QCOMPARE(main().statuslabel->text(), u"错误：691 用户名和密码无法验证"_s);
        const QJsonObject error = statusJson(nivora({u"status"_s, u"--json"_s})).value(u"lastError"_s).toObject();
        QCOMPARE(error.value(u"code"_s).toInt(), 691);
        QCOMPARE(error.value(u"text"_s).toString(), main().statuslabel->text());
        QCOMPARE(error.value(u"textEnglish"_s).toString(), u"Error:691 Username or password cannot be verified"_s);
        // The details carry the message of the dial program itself, beside the window's own
        // wording.
        QVERIFY2(error.value(u"details"_s).toString().contains(u"PAP authentication failed"_s),
                 qPrintable(error.value(u"details"_s).toString()));
    }

    // What the window would not do now is refused with its words, and
    // nothing changes: no dial, the same line chosen, no box.
    void refusals_data()
    {
        // The situation is a name that refusals() turns into a window state. "idle" has no branch
        // there, and neither would a misspelt name: both leave the window disconnected.
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QStringList>("command");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("says");
        // Refused is for a sound request that the window cannot take in its present state.
        // BadInput is for a request that does not fit the line list, whatever the window is doing.
        const int refused = int(ControlExit::Refused), bad = int(ControlExit::BadInput);
        QTest::newRow("connect while connecting") << u"connecting"_s << QStringList{u"connect"_s, u"--wait"_s}
                                                  << refused << u"正在建立连接"_s;
        QTest::newRow("connect while connected") << u"connected"_s << QStringList{u"connect"_s} << refused
                                                 << u"已经连接，请先断开连接"_s;
        QTest::newRow("latency test while connected") << u"connected"_s << QStringList{u"latency"_s} << refused
                                                      << u"已经连接，请先断开连接"_s;
        QTest::newRow("disconnect with nothing up") << u"idle"_s << QStringList{u"disconnect"_s, u"--wait"_s}
                                                    << refused << u"未连接"_s;
        QTest::newRow("another area during the batch test")
            << u"batch test"_s << QStringList{u"connect"_s, u"--area"_s, u"华北联通"_s} << refused
            << u"请先关闭测速"_s;
        // Relies on init having set hotkeyon to "1".
        QTest::newRow("rotate with the hotkey off") << u"idle"_s << QStringList{u"rotate"_s} << refused
                                                    << u"高级设置中没有启用手工换IP热键"_s;
        QTest::newRow("rotate in the refusal window") << u"rotated"_s << QStringList{u"rotate"_s} << refused
                                                      << u"你更换IP太频繁了，别累坏了，请稍等一下即可"_s;
        QTest::newRow("unknown area") << u"idle"_s << QStringList{u"connect"_s, u"--area"_s, u"火星"_s} << bad
                                      << u"线路列表中没有“火星”地区"_s;
        QTest::newRow("unknown line") << u"idle"_s << QStringList{u"connect"_s, u"--line"_s, u"上海电信9"_s} << bad
                                      << u"“华东电信”地区没有“上海电信9”线路"_s;
        QTest::newRow("mode 2 on a line without it")
            << u"idle"_s << QStringList{u"connect"_s, u"--line"_s, u"上海电信2"_s, u"--mode"_s, u"2"_s} << bad
            << u"线路“上海电信2”不支持模式二（L2TP）"_s;
    }

    // Puts the window into the row's situation with its own handlers, notes the dial count, line
    // and area, runs the command, then checks that all three are unchanged and that the bus and
    // the window still show the same state.
    void refusals()
    {
        QFETCH(QString, situation);
        QFETCH(QStringList, command);
        QFETCH(int, status);
        QFETCH(QString, says);
        pick(East, u"上海电信1"_s);
        QString busState = u"disconnected"_s;
        if (situation == u"connecting") {
            // A hanging dial neither comes up nor ends, so the window stays in "connecting" for as
            // long as the command runs.
            test::writeStandinRules("*\thang\n");
            const qsizetype before = dials();
            main().connection()->btn_connClick();
            // The window's own dial has to be counted before dialsBefore is read. Otherwise it
            // could arrive later and look like one started by the refused command.
            QTRY_COMPARE_WITH_TIMEOUT(dials(), before + 1, 10000); // the stand-in has it
            busState = u"connecting"_s;
        } else if (situation == u"connected") {
            main().connection()->btn_connClick();
            QTRY_VERIFY_WITH_TIMEOUT(state().vpnconnected, 15000);
            // The flag alone is not enough, because windowAgrees compares the status text at once
            // and without retrying.
            QTRY_COMPARE(main().statuslabel->text(), u"连接成功"_s);
            busState = u"connected"_s;
        } else if (situation == u"batch test") {
            main().latency()->btn_speedClick();
            QVERIFY(state().speedtesting);
        } else if (situation == u"rotated") {
            // The hotkey is switched on so that the refusal comes from the running timer and not
            // from the setting. Starting the timer by hand gives the refusal window without a real
            // rotation, so the state stays "disconnected".
            state().hotkeyon = u"2"_s;
            main().connection()->onechangetime->start();
        }
        const qsizetype dialsBefore = dials();
        const QString lineBefore = main().IPAddrTxt->currentText();
        const QString areaBefore = main().AreaTxt2->currentText();

        const test::Finished ran = nivora(command);
        QCOMPARE(ran.status, status);
        QCOMPARE(ran.err, u"nivora: "_s + says + u'\n');
        QCOMPARE(dials(), dialsBefore);
        QCOMPARE(main().IPAddrTxt->currentText(), lineBefore);
        QCOMPARE(main().AreaTxt2->currentText(), areaBefore);
        QVERIFY2(m_boxes.isEmpty(), qPrintable(m_boxes.join(u'|')));
        QCOMPARE(statusJson(nivora({u"status"_s, u"--json"_s})).value(u"state"_s).toString(), busState);
        windowAgrees(busState);
        // The timer would otherwise run on into the next row. Stopping it when it is not running
        // does nothing.
        main().connection()->onechangetime->stop();
    }

    // The rest of the interface on the real window: the lines, the batch
    // test to its end, the rotation, Show, and the properties that follow
    // the routing, stop-local and the traffic.
    void everyMethodAndProperty()
    {
        pick(East, u"上海电信1"_s);
        const QJsonObject lines = QJsonDocument::fromJson(nivora({u"lines"_s, u"--json"_s}).out.toUtf8()).object();
        QCOMPARE(lines.value(u"lines"_s).toArray().size(), 8); // the demo's lines
        const QJsonObject first = lines.value(u"lines"_s).toArray().first().toObject();
        QCOMPARE(first.value(u"area"_s).toString(), East);
        QCOMPARE(first.value(u"name"_s).toString(), u"上海电信1"_s);
        QCOMPARE(first.value(u"onlineRate"_s).toString(), u"98%"_s);
        QCOMPARE(first.value(u"mode2"_s).toBool(), true);
        QCOMPARE(lines.value(u"lines"_s).toArray().at(1).toObject().value(u"mode2"_s).toBool(), false);

        // Every line of the area shown measured once, then paused.
        const test::Finished measured = nivora({u"latency"_s, u"--wait"_s, u"--json"_s});
        QCOMPARE(measured.status, 0);
        const QJsonArray tested = QJsonDocument::fromJson(measured.out.toUtf8()).object().value(u"lines"_s).toArray();
        // The test covers the rows of the area shown, so the result has as many entries as the
        // view has rows.
        QCOMPARE(tested.size(), main().lineModel()->rowCount());
        for (const QJsonValue &line : tested) {
            QCOMPARE(line.toObject().value(u"area"_s).toString(), East);
            QVERIFY(line.toObject().value(u"latencyMs"_s).toDouble() >= 0);
        }
        QVERIFY(!state().speedtesting);
        QCOMPARE(main().btn_speed->text(), u"批量测速"_s);

        ControlClient client(m_bus.connect(u"everything"_s));
        QVERIFY(client.watch());
        // Reads the present values, since this client subscribed only after the batch test had
        // ended.
        QVERIFY(client.refresh().ok());
        const quint32 all = quint32(tested.size());
        // No test running, and both counts equal to the number of lines measured.
        QCOMPARE(client.latest().latencyTest, (LatencyTestState{false, all, all}));

        // The routing mode follows the window's tabs and game.
        main().sPageControl1->setCurrentWidget(main().sTabSheet1);
        main().routetype->setCurrentIndex(main().routetype->findText(u"1023"_s));
        QTRY_VERIFY(!client.latest().routing.allTraffic);
        QCOMPARE(client.latest().routing.game, u"1023"_s);
        // The second tab means all traffic, whatever game is still chosen on the first. The window
        // stays on this tab for the connect below.
        main().sPageControl1->setCurrentWidget(main().sTabSheet2);
        QTRY_VERIFY(client.latest().routing.allTraffic);

        // Stop-local in force once a connect has made its block; traffic
        // and online time at the window's traffic tick.
        state().stoplocalon = u"2"_s;
        // No line is named, so the window's own choice, 上海电信1, is dialled. The rotation below
        // counts on starting from it.
        QCOMPARE(nivora({u"connect"_s, u"--wait"_s}).status, 0);
        QTRY_COMPARE(client.latest().stopLocal, (StopLocalState{true, true}));
        QTRY_VERIFY_WITH_TIMEOUT(client.latest().onlineSeconds > 0, 15000); // the first traffic tick
        // A copy, so that the bytes and the seconds compared with the label come from one and the
        // same snapshot. The seconds are turned into milliseconds for trafficText, 3 becoming
        // 3000.
        const ControlSnapshot ticked = client.latest();
        QCOMPARE(main().datalabel->text(),
                 tunnel::trafficText(ticked.traffic.sent, ticked.traffic.received, qint64(ticked.onlineSeconds) * 1000));

        // The hotkey's rotation: the next line in the view's order (the
        // batch test sorted it), connected again.
        state().hotkeyon = u"2"_s;
        const LineListModel &view = *main().lineModel();
        int row = 0;
        // The loop ends only at this line, which must therefore be in the view; the pick at the
        // start has shown that it is.
        while (view.record(row).name != u"上海电信1")
            ++row;
        // The last row is followed by the first: with 4 rows and row 3, (3 + 1) % 4 is 0. The name
        // is taken before the rotation changes the line.
        const QString next = view.record((row + 1) % view.rowCount()).name;
        QCOMPARE(nivora({u"rotate"_s}).status, 0);
        // rotate is called without --wait, so the steps are awaited here. The new line and the
        // running timer come before the state, because the old connection could satisfy
        // "connected" by itself.
        QTRY_COMPARE_WITH_TIMEOUT(client.latest().line.name, next, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(main().connection()->onechangetime->isActive(), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(client.latest().state, ConnectionPhase::Connected, 15000);
        windowAgrees(u"connected"_s);
        QCOMPARE(main().IPAddrTxt->currentText(), next);

        // Show brings the window back from the tray.
        main().hide();
        QVERIFY(client.call(u"Show"_s).ok());
        QTRY_VERIFY(main().isVisible());
        QVERIFY2(m_boxes.isEmpty(), qPrintable(m_boxes.join(u'|')));
    }
};

int main(int argc, char *argv[])
{
    // Must come before QApplication: on Linux a thread that already exists does not follow another
    // one into new namespaces, and Qt may start threads of its own.
    const QString error = nivora::test::enterWindowNamespaces();
    if (!error.isEmpty()) {
        std::fprintf(stderr, "FAIL: cannot make private namespaces (run as root): %s\n", qPrintable(error));
        return 1;
    }
    QApplication app(argc, argv);
    TestControlWindow tc;
    // QTEST_MAIN would do this by itself. With a main of our own it has to be written out, so that
    // Qt Test can find data files relative to this source.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_control_window.moc"
