// SPDX-License-Identifier: MIT
// What measuring the tunnel's quality costs the client while connected:
// the main window connected through the real root helper and the pppd
// stand-in (as root, in namespaces of its own), for 20 s with the meter and
// its graph on and 20 s with them off, twice each, interleaved. Prints the
// client's CPU time per second, its threads' context switches (wake-ups)
// per second, and the longest the user-interface thread was late for a
// 5 ms timer, side by side. As root: build/bin/bench_quality_cost
#include "connection_controller.h"
#include "dial_fixture.h"
#include "helper_client.h"
#include "hosts.h"
#include "icmp_echo.h"
#include "quality_meter.h"
#include "modal.h"
#include "netns_sandbox.h"
#include "pas_mainfrm.h"
#include "ras_connection.h"
#include "refbackend_fixture.h"
#include "session_state.h"
#include "window_machine.h"
#include "window_driver.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <QLabel>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

using namespace nivora;
using namespace Qt::StringLiterals;

namespace {

constexpr int Seconds = 20;
const QByteArray LocalResolvConf = "nameserver 10.200.0.53\n";

bool waitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

double cpuMs()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// Context switches of every thread of this process so far, ended ones
// included.
qint64 switches()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return u.ru_nvcsw + u.ru_nivcsw;
}

// Runs the event loop for `ms` without spinning.
void idle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Cost
{
    double cpuMsPerSecond = 0;
    double wakeupsPerSecond = 0;
    double longestGapMs = 0;
};

} // namespace

int main(int argc, char *argv[])
{
    const QString error = test::enterWindowNamespaces();
    if (!error.isEmpty()) {
        std::fprintf(stderr, "needs root: %s\n", qPrintable(error));
        return 1;
    }
    QApplication app(argc, argv);
    QTemporaryDir home;
    test::setUpWindowMachine(home, LocalResolvConf);
    test::writeStandinRules("*\tnomppe\t10.64.0.2 10.64.0.1 10.64.0.53\n");

    RefBackendFixture backend;
    if (!backend.start()) {
        std::fprintf(stderr, "reference backend: %s\n", qPrintable(backend.errorString()));
        return 1;
    }
    backend.serveAsAllHosts();
    modal::setHook([](modal::Kind, const QString &) { return true; });

    auto helper = helper::HelperClient::launch(test::helperProgram());
    if (!helper->waitReady(10000)) {
        std::fprintf(stderr, "helper: %s\n", qPrintable(helper->failure()));
        return 1;
    }
    Tfrmmain main(helper.get(), helper.get());
    if (!test::loginAs(main, home.filePath(u"machine.ini"_s), u"demo"_s, u"demo123"_s))
        return 1;
    main.show();
    auto &state = SessionState::instance();
    waitFor([&] { return state.mainshown == u"1"; }, 10000);
    main.sPageControl1->setCurrentWidget(main.sTabSheet2);
    main.vt1->setCurrentIndex(main.lineModel()->index(0, 0));
    main.vt1Click();

    auto measure = [&](bool withMeter) {
        main.connection()->setQualityEcho(withMeter ? net::socketEcho(net::EchoSocket::Raw) : net::EchoFunction());
        main.connection()->btn_connClick();
        if (!waitFor([&] { return state.vpnconnected && main.statuslabel->text() == u"连接成功"_s; }, 20000)) {
            std::fprintf(stderr, "no connection\n");
            std::exit(1);
        }
        idle(2000); // routes in, the first samples in
        QElapsedTimer clock;
        double longest = 0;
        qint64 last = 0;
        QTimer gap;
        gap.setInterval(5);
        QObject::connect(&gap, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, (now - last) / 1e6 - 5);
            last = now;
        });
        const double cpu0 = cpuMs();
        const qint64 sw0 = switches();
        clock.start();
        gap.start();
        idle(Seconds * 1000);
        gap.stop();
        Cost c{(cpuMs() - cpu0) / Seconds, double(switches() - sw0) / Seconds, longest};
        main.connection()->btn_disconnClick();
        waitFor([&] { return test::dialProcesses().isEmpty(); }, 10000);
        return c;
    };
    QList<Cost> on, off;
    for (int round = 0; round < 2; ++round) {
        on << measure(true);
        off << measure(false);
    }
    std::printf("connected, all traffic, %d s a run, two runs each (interleaved); the 5 ms gap timer runs in both\n",
                Seconds);
    std::printf("%-22s %16s %16s %18s\n", "", "CPU ms per s", "wake-ups per s", "longest UI gap ms");
    for (int i = 0; i < 2; ++i) {
        std::printf("%-22s %16.2f %16.1f %18.2f\n", "meter and graph on", on[i].cpuMsPerSecond, on[i].wakeupsPerSecond,
                    on[i].longestGapMs);
        std::printf("%-22s %16.2f %16.1f %18.2f\n", "meter off", off[i].cpuMsPerSecond, off[i].wakeupsPerSecond,
                    off[i].longestGapMs);
    }
    std::printf("(CPU ms per s / 10 = per cent of one core)\n");
    main.close();
    return 0;
}
