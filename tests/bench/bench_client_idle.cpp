// SPDX-License-Identifier: MIT
// Wake-ups of the client logged in and idle, beside a bare Qt WebEngine
// program showing the same three pages of the main window
// (bench_bare_webengine), with Qt's default profile and with a profile on
// disk as the client's (its cookies and cache), in interleaved runs on a private Xvfb against the
// reference backend. A wake-up is a context switch (voluntary and
// involuntary, from /proc/PID/task/TID/status): counted for the UI thread,
// for the whole program (every thread of it and of WebEngine's processes it
// started), over 30 s after 10 s of settling. The client is the built
// program, logged in through its login window by xdotool.
// Then, for the attribution, the same window in this process and the bare
// program each count the events their UI thread took over 30 s, by kind and
// receiver (timers by owner and name).
//   build/bin/bench_client_idle [RUNS]
#include "bench_figures.h"
#include "bench_programs.h"
#include "endpoints.h"
#include "event_tally.h"
#include "modal.h"
#include "pas_mainfrm.h"
#include "refbackend_fixture.h"
#include "session_state.h"
#include "settings_window.h"
#include "test_desktop.h"
#include "web_pane.h"
#include "window_driver.h"
#include "x_map_watch.h"

#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <unistd.h>

using namespace nivora;
using namespace nivora::bench;
using namespace Qt::StringLiterals;

namespace {

constexpr int SettleSeconds = 10;
constexpr int CountSeconds = 30;

struct Wakeups
{
    double ui = -1;    // the UI thread, per second
    double all = -1;   // every thread of the program and its children
    double children = -1;
    QString busiest;   // the threads that switched most, with their counts
};

Wakeups count(pid_t pid)
{
    pumpFor(SettleSeconds * 1000);
    const QList<pid_t> tree = processTree(pid);
    const QHash<pid_t, qint64> before = contextSwitches(tree);
    pumpFor(CountSeconds * 1000);
    const QHash<pid_t, qint64> after = contextSwitches(processTree(pid));
    QHash<pid_t, qint64> own = contextSwitches({pid});
    Wakeups w;
    w.ui = double(switchesBetween(before, after, [pid](pid_t tid) { return tid == pid; })) / CountSeconds;
    w.all = double(switchesBetween(before, after, [](pid_t) { return true; })) / CountSeconds;
    w.children = double(switchesBetween(before, after, [&own](pid_t tid) { return !own.contains(tid); }))
        / CountSeconds;
    const QHash<pid_t, QString> names = threadNames(processTree(pid));
    QList<std::pair<qint64, QString>> threads;
    for (auto it = after.cbegin(); it != after.cend(); ++it)
        if (const qint64 n = it.value() - before.value(it.key(), 0); n > 0)
            threads.append({n, names.value(it.key(), u"?"_s) + (own.contains(it.key()) ? u""_s : u" (child)"_s)});
    std::sort(threads.begin(), threads.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    for (const auto &[n, name] : threads)
        w.busiest += u"      %1  %2\n"_s.arg(n, 5).arg(name);
    return w;
}

Wakeups bareRun(const QStringList &pages)
{
    QTemporaryDir home;
    QProcess p;
    runIn(p, home);
    p.start(besideMe(u"bench_bare_webengine"_s), pages);
    if (!p.waitForStarted())
        return {};
    const Wakeups w = count(pid_t(p.processId()));
    stopProgram(p);
    return w;
}

Wakeups clientRun()
{
    QTemporaryDir home;
    test::XMapWatch watch;
    QProcess p;
    runIn(p, home);
    p.start(besideMe(u"nivora"_s));
    auto mapped = [&](int n) {
        return watch.waitFor([&] { return watch.managed(test::XMapWatch::Kind::Mapped).size() >= n; }, 30000);
    };
    Wakeups w;
    if (mapped(1) && test::typeLogin(u"demo"_s, u"demo123"_s) && mapped(2))
        w = count(pid_t(p.processId()));
    else
        std::fprintf(stderr, "the client's main window did not show\n");
    stopProgram(p);
    return w;
}

// The main window in this process, as the program's entry makes it, and
// the events its UI thread takes while idle.
void attributeClient()
{
    auto home = test::freshHome();
    modal::setHook([](modal::Kind, const QString &) { return true; });
    Tfrmmain main;
    if (!test::loginAs(main, home->filePath(u"machine.ini"_s), u"demo"_s, u"demo123"_s)) {
        std::fprintf(stderr, "the login failed\n");
        return;
    }
    {
        TForm7 preferences(main);
    }
    main.show();
    pumpFor(SettleSeconds * 1000);
    EventTally tally;
    tally.start();
    pumpFor(CountSeconds * 1000);
    tally.stop();
    std::printf("the client's UI thread (the main window in this process), %d s:\n", CountSeconds);
    tally.print(CountSeconds);
    main.close();
}

} // namespace

int main(int argc, char *argv[])
{
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    QProcess xvfb;
    if (const QString error = test::startPrivateXvfb(xvfb, u"1280x1024x24"_s); !error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    prepareWebPanes(); // the attribution's window, as the program's entry makes it
    QApplication app(argc, argv);
    webPanesPrepared(); // the bare programs choose their own
    RefBackendFixture backend;
    if (!backend.start()) {
        std::fprintf(stderr, "reference backend: %s\n", qPrintable(backend.errorString()));
        return 1;
    }
    backend.serveAsAllHosts();
    const QString host = backend.hostPort();
    const QStringList pages{endpointUrl(host, Endpoint::MainTop), endpointUrl(host, Endpoint::News),
                            endpointUrl(host, Endpoint::Apps)};

    Figure bareUi, bareAll, bareChildren, diskUi, diskAll, diskChildren, clientUi, clientAll, clientChildren;
    QString bareThreads, diskThreads, clientThreads;
    for (int run = 0; run < runs; ++run) {
        const Wakeups b = bareRun(pages);
        const Wakeups d = bareRun(QStringList{u"--on-disk"_s} + pages);
        const Wakeups c = clientRun();
        if (b.ui < 0 || d.ui < 0 || c.ui < 0)
            return 1;
        bareUi.add(b.ui);
        bareAll.add(b.all);
        bareChildren.add(b.children);
        diskUi.add(d.ui);
        diskAll.add(d.all);
        diskChildren.add(d.children);
        diskThreads = d.busiest;
        clientUi.add(c.ui);
        clientAll.add(c.all);
        clientChildren.add(c.children);
        bareThreads = b.busiest;
        clientThreads = c.busiest;
        std::fprintf(stderr,
                     "run %d: UI thread bare %.2f/s on disk %.2f/s client %.2f/s; all threads bare %.1f/s on disk "
                     "%.1f/s client %.1f/s\n",
                     run + 1, b.ui, d.ui, c.ui, b.all, d.all, c.all);
    }
    std::printf("wake-ups (context switches) per second, idle, %d s after %d s, %d interleaved runs, median "
                "(min-max)\n",
                CountSeconds, SettleSeconds, runs);
    auto line = [](const char *what, const Figure &bare, const Figure &disk, const Figure &client, int decimals) {
        std::printf("  %-30s %-18s %-18s %-18s %-26s %s\n", what, qPrintable(bare.text(decimals)),
                    qPrintable(disk.text(decimals)), qPrintable(client.text(decimals)),
                    qPrintable(ratioText(client, bare)), qPrintable(ratioText(client, disk)));
    };
    std::printf("  %-30s %-18s %-18s %-18s %-26s %s\n", "", "bare WebEngine", "bare, on disk", "client",
                "client/bare", "client/bare on disk");
    line("UI thread", bareUi, diskUi, clientUi, 2);
    line("all threads, children too", bareAll, diskAll, clientAll, 2);
    line("  WebEngine's processes", bareChildren, diskChildren, clientChildren, 2);
    std::printf("  switches by thread over %d s, the last run (process id/thread name):\n    bare program:\n%s"
                "    bare program, profile on disk:\n%s    client:\n%s",
                CountSeconds, qPrintable(bareThreads), qPrintable(diskThreads), qPrintable(clientThreads));
    std::fflush(stdout);

    // What the UI threads woke for.
    {
        QProcess bare;
        bare.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QTemporaryDir home;
        bare.setProcessEnvironment(environmentIn(home));
        bare.start(besideMe(u"bench_bare_webengine"_s),
                   QStringList{u"--tally"_s, QString::number(SettleSeconds), QString::number(CountSeconds)} + pages);
        bare.waitForFinished((SettleSeconds + CountSeconds + 30) * 1000);
        std::fputs(bare.readAllStandardOutput().constData(), stdout);
    }
    attributeClient();
    xvfb.terminate();
    xvfb.waitForFinished(5000);
    return 0;
}
