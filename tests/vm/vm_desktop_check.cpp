// SPDX-License-Identifier: MIT
// The client as an ordinary user sees it, run inside the test virtual
// machine by scripts/vm-desktop-check after the Debian package is
// installed there, never by the test suite. The main window runs as an
// unprivileged user; its helper is the installed one, started through
// pkexec under the installed polkit policy, and the administrator prompt
// is answered by a real polkit agent. Each failure a user can meet on
// Linux (no agent, the prompt dismissed or refused, no PPP in the kernel,
// pppd or xl2tpd missing, the server unreachable, GRE dropped on the way)
// must show its cause in the window; the guest script makes the machine
// fail that way before it runs the row.
//
// The network is the one scripts/vm/tunnel-check-guest.sh builds: uplink
// 10.199.0.2/24 via 10.199.0.1, the servers on 10.200.0.1, 10.203.0.0/24
// only through a tunnel.
// Figures and texts are printed as "MEASURE name value" lines.
#include "connection_controller.h"
#include "dial_fixture.h"
#include "echo_program.h"
#include "helper_echo.h"
#include "helper_client.h"
#include "language.h"
#include "modal.h"
#include "netns_sandbox.h"
#include "latency_window.h"
#include "line_list_model.h"
#include "mainfrm_control.h"
#include "pas_mainfrm.h"
#include "polkit_agents.h"
#include "private_bus.h"
#include "pumped_process.h"
#include "refbackend_fixture.h"
#include "session_state.h"
#include "vm_check_support.h"
#include "window_driver.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QDBusConnectionInterface>
#include <QIcon>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <cstdio>
#include <unistd.h>

using namespace nivora;
using namespace nivora::vmcheck;
using namespace Qt::StringLiterals;

namespace {

const QString InstalledHelper = u"/usr/libexec/nivora-helper"_s;
const QString InstalledEcho = u"/usr/libexec/nivora-echo"_s;
const QString InstalledProgram = u"/usr/bin/nivora"_s;

QByteArray password() { return qEnvironmentVariable("NIVORA_VM_PASSWORD", u"Tunnel-User-7"_s).toUtf8(); }

} // namespace

class VmDesktopCheck : public QObject
{
    Q_OBJECT

    RefBackendFixture m_backend;
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<helper::HelperClient> m_helper;
    QByteArray m_routesAtStart;
    QByteArray m_resolvAtStart;
    QStringList m_boxes;

    // The main window wired as the program's entry wires it.
    bool open(Tfrmmain &main)
    {
        m_helper->setLossListener([&main](const QString &why, bool restarted) { main.helperLost(why, restarted); });
        main.connection()->setBeforeConnect([this] { m_helper->startAgainIfFailed(); });
        return test::openAs(main, m_home->filePath(u"machine.ini"_s), u"demo"_s, u"demo123"_s, 120000);
    }

    void pick(Tfrmmain &main, const QString &line, bool mode2)
    {
        main.sPageControl1->setCurrentWidget(main.sTabSheet2); // all traffic
        main.AreaTxt2->setCurrentIndex(main.AreaTxt2->findText(u"虚拟机"_s));
        main.AreaTxt2Change();
        for (int row = 0; row < main.lineModel()->rowCount(); ++row)
            if (main.lineModel()->record(row).name == line)
                main.selectLine(row);
        QCOMPARE(main.IPAddrTxt->currentText(), line);
        (mode2 ? main.rb_lp2p : main.rb_pptp)->setChecked(true);
        if (mode2)
            main.rb_lp2pClick();
    }

    static bool connected() { return SessionState::instance().vpnconnected; }

    // polkit's text agent, registered for this process, typing `answer` at
    // each password prompt.
    static void startTtyAgent(vmcheck::TtyAgent &agent, const QByteArray &answer)
    {
        QString error;
        QVERIFY2(agent.start(::getpid(), &error), qPrintable(error));
        agent.setAnswer(answer);
    }

    void closeAndCheck(Tfrmmain &main)
    {
        if (connected())
            main.connection()->btn_disconnClick();
        main.close();
        QTRY_COMPARE_WITH_TIMEOUT(routes(), m_routesAtStart, 20000);
        QCOMPARE(resolvConf(), m_resolvAtStart);
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(::geteuid() != 0, "run this as an ordinary user: the point is the administrator prompt");
        QVERIFY2(QFileInfo(InstalledHelper).isExecutable(), "install the package first");
        m_routesAtStart = routes();
        m_resolvAtStart = resolvConf();
        QVERIFY(m_backend.prepare());
        QVERIFY(m_backend.writeDataFile(u"lines.ini"_s, m_backend.readDataFile(u"lines.ini"_s)
                                                            + "\n[虚拟机]\n"
                                                              "真实线路 = 10.200.0.1, 99%, 1, 1\n"
                                                              "无人线路 = 10.200.0.77, 99%, 1, 1\n"));
        QVERIFY2(m_backend.start(), qPrintable(m_backend.errorString()));
        m_backend.serveAsAllHosts();
        modal::setHook([this](modal::Kind, const QString &text) {
            m_boxes << text;
            return true;
        });
    }

    void init()
    {
        m_home = std::make_unique<QTemporaryDir>();
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home->filePath(u"config"_s)));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home->filePath(u"data"_s)));
        SessionState::instance().resetForTests();
        m_boxes.clear();
        m_helper = helper::HelperClient::launch(InstalledHelper);
    }

    void cleanup()
    {
        m_helper.reset();
        QTRY_COMPARE_WITH_TIMEOUT(routes(), m_routesAtStart, 20000);
        QCOMPARE(resolvConf(), m_resolvAtStart);
    }

    // The icon theme lookup a desktop's menu makes finds the installed icon,
    // and the window and tray use it.
    void installedIcon()
    {
        // Offscreen, Qt has no desktop theme; on X11 or Wayland it looks in
        // the system's icon directories with hicolor as the theme.
        if (QIcon::themeName().isEmpty()) {
            QIcon::setThemeSearchPaths(QIcon::themeSearchPaths() << u"/usr/share/icons"_s);
            QIcon::setThemeName(u"hicolor"_s);
        }
        const QIcon icon = QIcon::fromTheme(u"org.nivora.Nivora"_s);
        QVERIFY(!icon.isNull());
        measure("icon", "theme", QIcon::themeName());
        measure("icon", "sizes", QString::number(icon.availableSizes().size()));
        Tfrmmain main(m_helper.get(), m_helper.get());
        QCOMPARE(main.windowIcon().name(), u"org.nivora.Nivora"_s);
    }

    // A run that never connected closes without asking for anything: no
    // helper is started to keep the window's selections, and the next start
    // finds them all the same.
    void closeWithoutConnectAsksNothing()
    {
        vmcheck::TtyAgent agent;
        startTtyAgent(agent, password());
        if (QTest::currentTestFailed())
            return;
        const char *tag = "close without connect";
        {
            Tfrmmain main(m_helper.get(), m_helper.get());
            QVERIFY(open(main));
            main.AreaTxt2->setCurrentIndex(1);
            main.AreaTxt2Change();
            QElapsedTimer clock;
            clock.start();
            main.close();
            measure(tag, "close-ms", QString::number(clock.elapsed()));
        }
        measure(tag, "prompts", QString::number(agent.prompts()));
        measure(tag, "helper-started", m_helper->started() ? u"yes"_s : u"no"_s);
        QCOMPARE(agent.prompts(), 0);
        QVERIFY(!m_helper->started());
        SessionState::instance().resetForTests();
        Tfrmmain next(m_helper.get(), m_helper.get());
        QVERIFY(open(next));
        measure(tag, "area-at-next-start", QString::number(next.AreaTxt2->currentIndex()));
        QCOMPARE(next.AreaTxt2->currentIndex(), 1);
        next.close();
        QCOMPARE(agent.prompts(), 0);
    }

    // One prompt, at the first connect, serves the whole run: a second
    // connect in the other mode asks nothing.
    void onePromptForTheRun()
    {
        vmcheck::TtyAgent agent;
        startTtyAgent(agent, password());
        if (QTest::currentTestFailed())
            return;
        Tfrmmain main(m_helper.get(), m_helper.get());
        QVERIFY(open(main));
        QCOMPARE(agent.prompts(), 0); // logging in and looking at lines need no helper
        QVERIFY(!m_helper->started());

        for (const bool mode2 : {false, true}) {
            const QByteArray tag = mode2 ? "mode 2" : "mode 1";
            pick(main, u"真实线路"_s, mode2);
            QElapsedTimer clock;
            clock.start();
            main.connection()->btn_connClick();
            QTRY_VERIFY2_WITH_TIMEOUT(connected(), qPrintable(main.statuslabel->toolTip()), 180000);
            measure(tag, "click-to-connected-ms", QString::number(clock.elapsed()));
            measure(tag, "status", main.statuslabel->text());
            measure(tag, "prompts-so-far", QString::number(agent.prompts()));
            measure(tag, "helper", QString::fromLatin1(run({u"ps"_s, u"-o"_s, u"user=,args="_s, u"-p"_s,
                                                             QString::number(m_helper->childPid())})));
            const int replies = pings(u"10.203.0.1"_s, 5);
            measure(tag, "pings-through-tunnel", QString::number(replies) + u"/5"_s);
            QCOMPARE(replies, 5);
            main.connection()->btn_disconnClick();
            QTRY_VERIFY_WITH_TIMEOUT(test::dialProcesses().isEmpty(), 30000);
        }
        QCOMPARE(agent.prompts(), 1);
        std::printf("agent transcript:\n%s\n", agent.transcript().constData());
        closeAndCheck(main);
    }

    // A script connects with the installed command line, as the user,
    // through the window's session bus service: the same one prompt a click
    // would bring, the tunnel carrying traffic, the status saying so with
    // the line, and a disconnect that puts the machine back.
    void scriptedConnect()
    {
        vmcheck::TtyAgent agent;
        startTtyAgent(agent, password());
        if (QTest::currentTestFailed())
            return;
        test::PrivateBus bus;
        const QString busError = bus.start();
        QVERIFY2(busError.isEmpty(), qPrintable(busError));
        Tfrmmain main(m_helper.get(), m_helper.get());
        MainWindowControl control(main);
        control.publish(bus.connect(u"client"_s));
        QVERIFY(open(main));
        QVERIFY(!m_helper->started());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, bus.address());
        auto nivora = [&](const QStringList &arguments) {
            return test::runPumped(InstalledProgram, arguments, environment, 240000);
        };
        const char *tag = "scripted";
        QElapsedTimer clock;
        clock.start();
        const test::Finished up = nivora({u"connect"_s, u"--area"_s, u"虚拟机"_s, u"--line"_s, u"真实线路"_s,
                                          u"--mode"_s, u"1"_s, u"--wait"_s});
        measure(tag, "connect-wait-ms", QString::number(clock.elapsed()));
        measure(tag, "connect-exit", QString::number(up.status));
        QVERIFY2(up.status == 0, qPrintable(up.err));
        QVERIFY(connected());
        measure(tag, "prompts", QString::number(agent.prompts()));
        QCOMPARE(agent.prompts(), 1);
        measure(tag, "window-status", main.statuslabel->text());
        const test::Finished status = nivora({u"status"_s, u"--json"_s});
        QCOMPARE(status.status, 0);
        const QJsonObject json = QJsonDocument::fromJson(status.out.toUtf8()).object();
        measure(tag, "status-json", QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact)));
        QCOMPARE(json.value(u"state"_s).toString(), u"connected"_s);
        QVERIFY2(status.out.contains(u"真实线路"_s), qPrintable(status.out));
        const int replies = pings(u"10.203.0.1"_s, 5);
        measure(tag, "pings-through-tunnel", QString::number(replies) + u"/5"_s);
        QCOMPARE(replies, 5);
        const test::Finished down = nivora({u"disconnect"_s, u"--wait"_s});
        measure(tag, "disconnect-exit", QString::number(down.status));
        QVERIFY2(down.status == 0, qPrintable(down.err));
        QTRY_VERIFY_WITH_TIMEOUT(test::dialProcesses().isEmpty(), 30000);
        QCOMPARE(agent.prompts(), 1);
        closeAndCheck(main);
    }

    // A member of netdev in an active local session (the guest script
    // makes one) connects with no prompt at all: the package's polkit rule
    // grants the helper's action as Debian grants NetworkManager's.
    void netdevMemberConnectsWithoutPrompt()
    {
        vmcheck::TtyAgent agent;
        startTtyAgent(agent, password());
        if (QTest::currentTestFailed())
            return;
        const char *tag = "netdev member";
        measure(tag, "groups", QString::fromLatin1(run({u"id"_s, u"-Gn"_s})).trimmed());
        Tfrmmain main(m_helper.get(), m_helper.get());
        QVERIFY(open(main));
        pick(main, u"真实线路"_s, false);
        QElapsedTimer clock;
        clock.start();
        main.connection()->btn_connClick();
        QTRY_VERIFY2_WITH_TIMEOUT(connected(), qPrintable(main.statuslabel->toolTip()), 180000);
        measure(tag, "click-to-connected-ms", QString::number(clock.elapsed()));
        measure(tag, "prompts", QString::number(agent.prompts()));
        measure(tag, "helper", QString::fromLatin1(run({u"ps"_s, u"-o"_s, u"user=,args="_s, u"-p"_s,
                                                        QString::number(m_helper->childPid())})));
        QCOMPARE(agent.prompts(), 0);
        const int replies = pings(u"10.203.0.1"_s, 5);
        measure(tag, "pings-through-tunnel", QString::number(replies) + u"/5"_s);
        QCOMPARE(replies, 5);
        closeAndCheck(main);
    }

    // The batch and single latency tests as an ordinary user on Debian's
    // default ping_group_range: through the installed echo program and its
    // capability, with no prompt and no helper.
    void latencyWithoutAdministrator()
    {
        vmcheck::TtyAgent agent;
        startTtyAgent(agent, password());
        if (QTest::currentTestFailed())
            return;
        const char *tag = "latency as a user";
        measure(tag, "ping_group_range",
                QString::fromLatin1(run({u"cat"_s, u"/proc/sys/net/ipv4/ping_group_range"_s})).simplified());
        measure(tag, "echo-program-capabilities",
                QString::fromLatin1(run({u"/usr/sbin/getcap"_s, InstalledEcho})).trimmed());
        QVERIFY(echo::EchoProgram::hasFileCapabilities(InstalledEcho));
        QVERIFY(!net::canOpenEchoSocket(net::EchoSocket::Datagram));
        echo::EchoProgram program(QStringList{InstalledEcho});
        helper::HelperEcho helperEcho(*m_helper);
        Tfrmmain main(m_helper.get(), m_helper.get());
        main.setEchoFunction(helper::chooseEcho(&helperEcho, &program));
        QVERIFY(open(main));
        pick(main, u"真实线路"_s, false);
        // The batch sorts the rows as results come: the line is found by name.
        auto shownDelay = [&main] {
            for (int r = 0; r < main.lineModel()->rowCount(); ++r)
                if (main.lineModel()->record(r).name == u"真实线路"_s)
                    return main.lineModel()->record(r).delay;
            return QString();
        };
        QElapsedTimer clock;
        clock.start();
        main.btn_speed->click();
        QTRY_VERIFY_WITH_TIMEOUT(shownDelay() != u"NA"_s, 30000);
        const QString shown = shownDelay();
        measure(tag, "batch-row", shown);
        measure(tag, "batch-first-result-ms", QString::number(clock.elapsed()));
        measure(tag, "echo-program", QString::fromLatin1(run({u"ps"_s, u"-o"_s, u"user=,args="_s, u"-p"_s,
                                                              QString::number(program.processId())})).trimmed());
        bool isNumber = false;
        shown.toInt(&isNumber);
        QVERIFY2(isNumber, qPrintable(shown));
        main.btn_speed->click(); // paused
        QTest::mouseClick(main.cesu, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(main.cesu->isEnabled(), 30000);
        QListWidget *list = main.speedForm()->ListBox1;
        measure(tag, "single-test-lines", QString::number(list->count()));
        measure(tag, "single-test-first", list->count() ? list->item(0)->text() : QString());
        QCOMPARE(list->count(), 7);
        QVERIFY(list->item(0)->text().contains(u"time"_s));
        measure(tag, "prompts", QString::number(agent.prompts()));
        measure(tag, "helper-started", m_helper->started() ? u"yes"_s : u"no"_s);
        QCOMPARE(agent.prompts(), 0);
        QVERIFY(!m_helper->started());
        main.close();
    }

    // Mode 2 asked for without xl2tpd: the window says what is missing and
    // connects in mode 1 instead.
    void l2tpMissingFallsBackToPptp()
    {
        vmcheck::TtyAgent agent;
        startTtyAgent(agent, password());
        if (QTest::currentTestFailed())
            return;
        Tfrmmain main(m_helper.get(), m_helper.get());
        QVERIFY(open(main));
        SessionState::instance().langindex = LangEnglish;
        main.applyLanguage();
        pick(main, u"真实线路"_s, true);
        main.connection()->btn_connClick();
        QTRY_VERIFY2_WITH_TIMEOUT(connected(), qPrintable(main.statuslabel->toolTip()), 180000);
        measure("xl2tpd not installed", "message-box", m_boxes.value(0));
        measure("xl2tpd not installed", "status", main.statuslabel->text());
        QVERIFY(!m_boxes.isEmpty() && m_boxes.first().contains(u"xl2tpd is not installed"_s));
        QVERIFY(main.rb_pptp->isChecked());
        closeAndCheck(main);
    }

    void failures_data()
    {
        QTest::addColumn<QString>("agent"); // none, dismiss, wrong, password
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("mode2");
        QTest::addColumn<QString>("reason"); // what the status line's detail must say
        const QString real = u"真实线路"_s;
        QTest::newRow("no agent") << u"none"_s << real << false << u"no polkit authentication agent"_s;
        QTest::newRow("prompt dismissed") << u"dismiss"_s << real << false
                                          << u"the administrator prompt was dismissed"_s;
        QTest::newRow("prompt refused") << u"wrong"_s << real << false << u"the prompt was refused"_s;
        QTest::newRow("no PPP in the kernel") << u"password"_s << real << false << u"/dev/ppp device"_s;
        QTest::newRow("pppd not installed") << u"password"_s << real << false << u"pppd is not installed"_s;
        QTest::newRow("server unreachable, mode 1") << u"password"_s << u"无人线路"_s << false << u"Reason"_s;
        QTest::newRow("server unreachable, mode 2") << u"password"_s << u"无人线路"_s << true << u"Reason"_s;
        QTest::newRow("GRE dropped on the way") << u"password"_s << real << false << u"Reason"_s;
    }

    // The failure and its cause in the window: the status line names the
    // failure, its tool tip and the message box give the advice and the
    // reason; nothing says "Connecting" any more and no dial is left.
    void failures()
    {
        QFETCH(QString, agent);
        QFETCH(QString, line);
        QFETCH(bool, mode2);
        QFETCH(QString, reason);
        const QByteArray tag = QTest::currentDataTag();
        vmcheck::TtyAgent tty;
        vmcheck::DismissingAgent dismissing;
        QString error;
        if (agent == u"dismiss"_s) {
            QVERIFY2(dismissing.start(::getpid(), &error), qPrintable(error));
        } else if (agent != u"none"_s) {
            startTtyAgent(tty, agent == u"wrong"_s ? QByteArray("not-the-password") : password());
            if (QTest::currentTestFailed())
                return;
        }
        Tfrmmain main(m_helper.get(), m_helper.get());
        QVERIFY(open(main));
        SessionState::instance().langindex = LangEnglish; // for the figures
        main.applyLanguage();
        pick(main, line, mode2);
        QElapsedTimer clock;
        clock.start();
        main.connection()->btn_connClick();
        QTRY_VERIFY2_WITH_TIMEOUT(main.statuslabel->toolTip().contains(reason),
                                  qPrintable(main.statuslabel->text() + u" | "_s + main.statuslabel->toolTip()),
                                  120000);
        QTRY_VERIFY_WITH_TIMEOUT(test::dialProcesses().isEmpty(), 60000);
        measure(tag, "click-to-failure-ms", QString::number(clock.elapsed()));
        measure(tag, "status", main.statuslabel->text());
        measure(tag, "panel", main.StatusBar1Panel0->text());
        const QString detail = main.statuslabel->toolTip();
        measure(tag, "reason", detail.mid(detail.lastIndexOf(u"Reason"_s)));
        measure(tag, "prompts", QString::number(tty.prompts() + dismissing.requests()));
        measure(tag, "message-boxes", QString::number(m_boxes.size()));
        QVERIFY(!connected());
        QVERIFY(!main.statuslabel->text().contains(u"Connecting"_s));
        // A failure that brings a message box brings it with the reason.
        QVERIFY(m_boxes.isEmpty() || m_boxes.last().contains(reason));

        // A refused prompt is asked again at the next connect; this time the
        // right password is given.
        if (agent == u"wrong"_s) {
            tty.setAnswer(password());
            main.connection()->btn_disconnClick();
            main.connection()->btn_connClick();
            QTRY_VERIFY2_WITH_TIMEOUT(connected(), qPrintable(main.statuslabel->toolTip()), 180000);
            measure(tag, "after-a-second-prompt", main.statuslabel->text());
            QCOMPARE(tty.prompts(), 2);
        }
        closeAndCheck(main);
    }
};

int main(int argc, char *argv[])
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // the console shows each line as it comes
    QApplication app(argc, argv);
    VmDesktopCheck check;
    return QTest::qExec(&check, argc, argv);
}

#include "vm_desktop_check.moc"
