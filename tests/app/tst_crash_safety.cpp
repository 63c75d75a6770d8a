// SPDX-License-Identifier: MIT
// What a crash leaves behind. The client (this program again, in a child
// process, driving the real window through the real helper and the pppd
// stand-in) connects in single-game mode with a game of 20000 ranges, with
// stop-local on and the DNS servers switched. The client, the helper or both
// are killed outright at the connect, while the game's routes go in, and at
// the disconnect. Afterwards the routes (IPv4 and IPv6), the packet filter,
// resolv.conf and the process list must be as they were before the client
// started: put back by the helper when only the client died, by the
// client's new helper when only the helper died, and by the next client's
// helper when both did.
#include "connection_controller.h"
#include "dial_fixture.h"
#include "helper_client.h"
#include "netns_sandbox.h"
#include "pas_mainfrm.h"
#include "refbackend_fixture.h"
#include "session_state.h"
#include "window_driver.h"
#include "window_machine.h"

#include <QApplication>
#include <QComboBox>
#include <QProcess>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

using namespace nivora;
using namespace Qt::StringLiterals;

namespace {

const QByteArray LocalResolvConf = "nameserver 10.200.0.53\n";
constexpr int Ranges = 20000;

QByteArray bigGame()
{
    QByteArray ini = "\n[big]\n";
    for (int i = 0; i < Ranges; ++i)
        ini += 'r' + QByteArray::number(i) + " = 10." + QByteArray::number(100 + i / 256) + '.'
             + QByteArray::number(i % 256) + ".0|255.255.255.0\n";
    return ini;
}

QByteArray resolvConf()
{
    QFile f(u"/etc/resolv.conf"_s);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct MachineState
{
    QByteArray routes4;
    QByteArray routes6;
    QByteArray resolv;
    QByteArray ruleset; // the packet filter's
    bool operator==(const MachineState &) const = default;
};

// What differs, for the failure message.
QByteArray differences(const MachineState &now, const MachineState &before)
{
    QByteArray text;
    if (now.routes4 != before.routes4)
        text += "IPv4 routes now:\n" + now.routes4 + "before:\n" + before.routes4;
    if (now.routes6 != before.routes6)
        text += "IPv6 routes now:\n" + now.routes6 + "before:\n" + before.routes6;
    if (now.resolv != before.resolv)
        text += "resolv.conf now:\n" + now.resolv;
    if (now.ruleset != before.ruleset)
        text += "packet filter now:\n" + now.ruleset + "before:\n" + before.ruleset;
    return text;
}

MachineState machineState()
{
    return {test::ip({u"-4"_s, u"route"_s, u"show"_s, u"table"_s, u"main"_s}),
            test::ip({u"-6"_s, u"route"_s, u"show"_s, u"table"_s, u"main"_s}), resolvConf(), test::nftRuleset()};
}

// Helpers, dials and private xl2tpd daemons still running. Orphans come to
// this process (the namespaces' first): the ended ones are reaped here.
QList<pid_t> leftOverProcesses()
{
    QList<pid_t> left = test::processesWith("nivora-helper") + test::dialProcesses()
                      + test::processesWith("/run/razuvudivir/xl2tpd");
    left.removeIf([](pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) == pid; });
    return left;
}

void say(const QByteArray &line)
{
    std::fputs(QByteArray(line + '\n').constData(), stdout);
    std::fflush(stdout);
}

// The client: logs in, connects with the game "big", and says "moment" at
// the moment it was asked for (at the disconnect, it clicks once the test
// has written a line); then lives on until it is killed.
int actAsClient(int argc, char *argv[], const QByteArray &moment)
{
    QApplication app(argc, argv);
    auto helper = helper::HelperClient::launch(test::helperProgram());
    if (!helper->waitReady(10000))
        return 2;
    say("helper " + QByteArray::number(helper->childPid()));
    Tfrmmain main(helper.get(), helper.get());
    helper->setLossListener([&main](const QString &why, bool restarted) { main.helperLost(why, restarted); });
    bool installing = false;
    helper->setBatchProgressListener([&](qsizetype done, qsizetype total) {
        main.showRouteProgress(done, total);
        if (moment == "install" && !installing && done < total) {
            installing = true;
            say("moment");
        }
    });
    QTemporaryDir machine;
    if (!test::openAs(main, machine.filePath(u"machine.ini"_s), u"demo"_s, u"demo123"_s))
        return 3;
    auto &state = SessionState::instance();
    state.stoplocalon = u"2"_s;
    state.redialon = u"1"_s;
    state.dnsvalue = u"10.64.0.53"_s;
    main.sPageControl1->setCurrentWidget(main.sTabSheet1);
    main.routetype->setCurrentIndex(main.routetype->findText(u"big"_s));
    if (main.routetype->currentText() != u"big" || main.allTrafficMode())
        return 4;
    main.vt1->setCurrentIndex(main.lineModel()->index(0, 0));
    main.vt1Click();
    if (moment == "connect")
        say("moment");
    main.connection()->btn_connClick();
    if (moment == "disconnect") {
        if (!QTest::qWaitFor([&] { return state.vpnconnected && state.gameroutesset; }, 60000))
            return 5;
        say("moment");
        // The test looks at the machine first, then says when.
        char go[8];
        if (::read(0, go, sizeof go) <= 0)
            return 6;
        main.connection()->btn_disconnClick();
    }
    return app.exec();
}

} // namespace

class TestCrashSafety : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    RefBackendFixture m_backend;
    MachineState m_before;

private slots:
    void initTestCase()
    {
        test::setUpWindowMachine(m_home, LocalResolvConf);
        test::addIpv6Uplink(u"lan0"_s);
        QVERIFY(m_backend.prepare());
        QVERIFY(m_backend.writeDataFile(u"routes.ini"_s, m_backend.readDataFile(u"routes.ini"_s) + bigGame()));
        QVERIFY2(m_backend.start(), qPrintable(m_backend.errorString()));
        m_backend.serveAsAllHosts();
        m_before = machineState();
        QVERIFY(leftOverProcesses().isEmpty());
    }

    void killed_data()
    {
        QTest::addColumn<QByteArray>("moment");
        QTest::addColumn<bool>("killClient");
        QTest::addColumn<bool>("killHelper");
        for (const char *moment : {"connect", "install", "disconnect"}) {
            QTest::addRow("client, at %s", moment) << QByteArray(moment) << true << false;
            QTest::addRow("helper, at %s", moment) << QByteArray(moment) << false << true;
            QTest::addRow("both, at %s", moment) << QByteArray(moment) << true << true;
        }
    }

    void killed()
    {
        QFETCH(QByteArray, moment);
        QFETCH(bool, killClient);
        QFETCH(bool, killHelper);
        QTemporaryDir home;
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(u"config"_s)));
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(u"data"_s)));

        QProcess client;
        client.setProgram(QCoreApplication::applicationFilePath());
        client.setArguments({u"--act-as-client"_s, QString::fromLatin1(moment)});
        client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        client.start();
        QVERIFY(client.waitForStarted());
        pid_t helper = 0;
        bool atMoment = false;
        while (!atMoment) {
            QVERIFY2(client.canReadLine() || client.waitForReadyRead(60000),
                     qPrintable(u"the client ended with %1"_s.arg(client.exitCode())));
            while (client.canReadLine()) {
                const QByteArray line = client.readLine().trimmed();
                if (line.startsWith("helper "))
                    helper = pid_t(line.mid(7).toInt());
                atMoment = atMoment || line == "moment";
            }
        }
        QVERIFY(helper > 0);
        if (moment == "disconnect") {
            // The state the crash interrupts: offline but for the tunnel,
            // the tunnel's DNS, the game's ranges through it.
            const MachineState up = machineState();
            QVERIFY(!up.routes4.contains("default"));
            QVERIFY(up.ruleset.contains("table inet nivora")); // stop-local's block
            QVERIFY(up.routes4.contains("10.100.0.0/24"));
            QVERIFY(up.resolv.contains("10.64.0.53"));
            client.write("go\n");
            QVERIFY(client.waitForBytesWritten(5000));
        }

        if (killHelper)
            ::kill(helper, SIGKILL);
        if (killClient) {
            ::kill(pid_t(client.processId()), SIGKILL);
            QVERIFY(client.waitForFinished(10000));
        }
        if (killClient && killHelper) {
            // Nothing of the client is left to put things back: the next
            // start of a client does.
            QTRY_VERIFY_WITH_TIMEOUT(leftOverProcesses().isEmpty(), 20000);
            auto next = helper::HelperClient::launch(test::helperProgram());
            QVERIFY(next->waitReady(20000));
            QVERIFY2(machineState() == m_before, differences(machineState(), m_before).constData());
        } else if (killHelper) {
            // The client started a new helper, which put everything back.
            QTRY_VERIFY2_WITH_TIMEOUT(machineState() == m_before, differences(machineState(), m_before).constData(),
                                      30000);
            ::kill(pid_t(client.processId()), SIGKILL);
            QVERIFY(client.waitForFinished(10000));
        }
        QTRY_VERIFY_WITH_TIMEOUT(leftOverProcesses().isEmpty(), 30000);
        QVERIFY2(machineState() == m_before, differences(machineState(), m_before).constData());
    }
};

int main(int argc, char *argv[])
{
    if (argc == 3 && std::strcmp(argv[1], "--act-as-client") == 0)
        return actAsClient(argc, argv, QByteArray(argv[2]));
    const QString error = test::enterWindowNamespaces();
    if (!error.isEmpty()) {
        std::fprintf(stderr, "FAIL: cannot make private namespaces (run as root): %s\n", qPrintable(error));
        return 1;
    }
    QApplication app(argc, argv);
    TestCrashSafety tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_crash_safety.moc"
