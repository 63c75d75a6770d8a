// SPDX-License-Identifier: MIT
// A script's connect beside the window's own, in the same run, as root in
// namespaces of its own against the reference backend, the real root
// helper and the pppd stand-in (which brings its link up at once): the
// window's connect button to its "Connected" status, beside `nivora connect
// --wait` from the program's start to its return (over org.nivora.Nivora on
// a private session bus), with the moment the window said "Connected"
// during that run and how long the command line took after it. The
// disconnects the same way.
//   build/bin/bench_control_connect [RUNS]
#include "bench_figures.h"
#include "bench_window.h"
#include "connection_controller.h"
#include "dial_fixture.h"
#include "mainfrm_control.h"
#include "netns_sandbox.h"
#include "pas_mainfrm.h"
#include "private_bus.h"
#include "session_state.h"
#include "window_machine.h"

#include <QApplication>
#include <QDBusConnectionInterface>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <cstdio>

using namespace nivora;
using namespace nivora::bench;
using namespace Qt::StringLiterals;

namespace {

const QByteArray LocalResolvConf = "nameserver 10.200.0.53\n";

// Runs the built command line and times it from its start to its end; the
// window's phases are stamped meanwhile.
struct Command
{
    double totalMs = -1;
    int status = -1;
};

Command timeNivora(const QStringList &arguments, const QString &bus)
{
    QProcess p;
    p.setProgram(QCoreApplication::applicationDirPath() + u"/nivora"_s);
    p.setArguments(arguments);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, bus);
    p.setProcessEnvironment(env);
    p.setStandardOutputFile(QProcess::nullDevice());
    const int64_t start = nowNs();
    p.start();
    if (!pumpUntil([&p] { return p.state() == QProcess::NotRunning; }, 60000))
        return {};
    return {msSince(start), p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1};
}

} // namespace

int main(int argc, char *argv[])
{
    if (!test::entered(test::enterWindowNamespaces))
        return 1;
    QApplication app(argc, argv);
    const int runs = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 10;
    LoggedInWindow window;
    if (!window.open(LocalResolvConf))
        return 1;
    Tfrmmain &main = *window.main;
    test::PrivateBus bus;
    if (const QString error = bus.start(); !error.isEmpty()) {
        std::fprintf(stderr, "private bus: %s\n", qPrintable(error));
        return 1;
    }
    MainWindowControl control(main);
    control.publish(bus.connect(u"client"_s));
    QDBusConnection probe = bus.connect(u"probe"_s);
    if (!pumpUntil([&] { return probe.interface()->isServiceRegistered(control::ServiceName).value(); }, 5000)) {
        std::fprintf(stderr, "the client does not own %s\n", qPrintable(control::ServiceName));
        return 1;
    }
    main.vt1Click();

    ConnectionPhase phase = main.connection()->phase();
    int64_t phaseAt = 0;
    QObject::connect(main.connection(), &ConnectionController::phaseChanged, [&](ConnectionPhase p) {
        phase = p;
        phaseAt = nowNs();
    });
    const auto connected = [] {
        return SessionState::instance().vpnconnected;
    };

    Figure clickToConnected, commandToReturn, commandToConnected, connectedToReturn;
    Figure clickToDisconnected, disconnectCommand;
    for (int i = 0; i < runs; ++i) {
        // The window's own: the button, then the status line.
        int64_t start = nowNs();
        QTest::mouseClick(main.btn_conn, Qt::LeftButton);
        if (!pumpUntil([&] { return connected() && main.statuslabel->text() == u"连接成功"; }, 20000)) {
            std::fprintf(stderr, "run %d: the window did not connect\n", i);
            return 1;
        }
        clickToConnected.add(msSince(start));
        pumpFor(300); // the tunnel settles
        start = nowNs();
        QTest::mouseClick(main.btn_disconn, Qt::LeftButton);
        pumpUntil([&] { return phase == ConnectionPhase::Disconnected; }, 10000);
        clickToDisconnected.add(msSince(start));
        pumpUntil([] { return test::dialProcesses().isEmpty(); }, 10000);

        // A script's: the command line from its start to its return.
        start = nowNs();
        const Command up = timeNivora({u"connect"_s, u"--wait"_s}, bus.address());
        if (up.status != 0 || !connected()) {
            std::fprintf(stderr, "run %d: nivora connect --wait ended with %d\n", i, up.status);
            return 1;
        }
        commandToReturn.add(up.totalMs);
        const double windowConnected = double(phaseAt - start) / 1e6;
        commandToConnected.add(windowConnected);
        connectedToReturn.add(up.totalMs - windowConnected);
        pumpFor(300);
        const Command down = timeNivora({u"disconnect"_s, u"--wait"_s}, bus.address());
        if (down.status != 0) {
            std::fprintf(stderr, "run %d: nivora disconnect --wait ended with %d\n", i, down.status);
            return 1;
        }
        disconnectCommand.add(down.totalMs);
        pumpUntil([] { return test::dialProcesses().isEmpty(); }, 10000);
    }

    std::printf("%d connects and disconnects each way, mode 1; median (min-max) in ms\n", runs);
    std::printf("%-58s %s\n", "window: connect button -> \"Connected\"", qPrintable(clickToConnected.text()));
    std::printf("%-58s %s\n", "script: nivora connect --wait, start -> return", qPrintable(commandToReturn.text()));
    std::printf("%-58s %s\n", "  of which: start -> the window says \"Connected\"",
                qPrintable(commandToConnected.text()));
    std::printf("%-58s %s\n", "  of which: \"Connected\" -> the command returns", qPrintable(connectedToReturn.text()));
    std::printf("%-58s %s\n", "script / window", qPrintable(ratioText(commandToReturn, clickToConnected)));
    std::printf("%-58s %s\n", "window: disconnect button -> disconnected", qPrintable(clickToDisconnected.text()));
    std::printf("%-58s %s\n", "script: nivora disconnect --wait, start -> return",
                qPrintable(disconnectCommand.text()));
    std::printf("\"Connected\" comes at the status timer's tick (1000 ms) after the link is up, either way.\n");
    main.close();
    return 0;
}
