// SPDX-License-Identifier: MIT
// What measuring the tunnel's quality costs the client while connected:
// the main window connected through the real root helper and the pppd
// stand-in (as root, in namespaces of its own), for 20 s with the meter and
// its graph on and 20 s with them off, twice each, interleaved. Prints the
// client's CPU time per second, its threads' context switches (wake-ups)
// per second, and the longest the user-interface thread was late for a
// 5 ms timer, side by side. As root: build/bin/bench_quality_cost
#include "bench_window.h"
#include "connection_controller.h"
#include "dial_fixture.h"
#include "icmp_echo.h"
#include "line_list_model.h"
#include "netns_sandbox.h"
#include "session_state.h"
#include "window_machine.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

using namespace nivora;
using namespace Qt::StringLiterals;

namespace {

constexpr int Seconds = 20;
const QByteArray LocalResolvConf = "nameserver 10.200.0.53\n";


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
    if (!test::entered(test::enterWindowNamespaces))
        return 1;
    QApplication app(argc, argv);
    bench::LoggedInWindow window;
    if (!window.open(LocalResolvConf))
        return 1;
    Tfrmmain &main = *window.main;
    test::writeStandinRules("*\tnomppe\t10.64.0.2 10.64.0.1 10.64.0.53\n");
    auto &state = SessionState::instance();
    main.sPageControl1->setCurrentWidget(main.sTabSheet2);
    main.vt1->setCurrentIndex(main.lineModel()->index(0, 0));
    main.vt1Click();

    auto measure = [&](bool withMeter) {
        main.connection()->setQualityEcho(withMeter ? net::socketEcho(net::EchoSocket::Raw) : net::EchoFunction());
        main.connection()->btn_connClick();
        if (!bench::waitFor([&] { return state.vpnconnected && main.statuslabel->text() == u"连接成功"_s; }, 20000)) {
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
        bench::waitFor([&] { return test::dialProcesses().isEmpty(); }, 10000);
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
