// SPDX-License-Identifier: MIT
// From the start of a program to its first window mapped on the X server,
// on a private Xvfb, in interleaved runs: the client against the reference
// backend (its login window), a bare Qt Widgets window and a bare Qt
// WebEngine window showing the login's banner page (bench_bare_widgets,
// bench_bare_webengine). The benchmark's own X connection waits for the
// MapNotify; the clock runs from just before the program is started. Each
// run has a fresh home. Prints medians with their spread and the client
// against both anchors.
//   build/bin/bench_start_login [RUNS]
#include "bench_figures.h"
#include "bench_programs.h"
#include "endpoints.h"
#include "refbackend_fixture.h"
#include "test_desktop.h"
#include "x_map_watch.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

using namespace nivora;
using namespace nivora::bench;
using namespace Qt::StringLiterals;

namespace {

// Milliseconds from the start to the program's first managed window
// mapped; -1 when none was within 30 s.
double startToMapped(const QString &program, const QStringList &arguments)
{
    QTemporaryDir home;
    test::XMapWatch watch;
    QProcess p;
    runIn(p, home);
    const int64_t start = nowNs();
    p.start(program, arguments);
    const bool mapped = watch.waitFor([&] { return !watch.managed(test::XMapWatch::Kind::Mapped).isEmpty(); }, 30000);
    const double ms = mapped ? double(watch.managed(test::XMapWatch::Kind::Mapped).first().atNs - start) / 1e6 : -1;
    stopProgram(p);
    // Its windows gone before the next program starts.
    watch.waitFor([&] { return !watch.managed(test::XMapWatch::Kind::Destroyed).isEmpty(); }, 2000);
    return ms;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    QProcess xvfb;
    if (const QString error = test::startPrivateXvfb(xvfb, u"1280x1024x24"_s); !error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    RefBackendFixture backend;
    if (!backend.start()) {
        std::fprintf(stderr, "reference backend: %s\n", qPrintable(backend.errorString()));
        return 1;
    }
    backend.serveAsAllHosts();
    const QString banner = endpointUrl(backend.hostPort(), Endpoint::Top);

    Figure widgets, webengine, client;
    // One of each first, not counted: the disk cache warms for all three.
    startToMapped(besideMe(u"bench_bare_widgets"_s), {});
    startToMapped(besideMe(u"bench_bare_webengine"_s), {banner});
    startToMapped(besideMe(u"nivora"_s), {});
    int failed = 0;
    for (int run = 0; run < runs; ++run) {
        const double w = startToMapped(besideMe(u"bench_bare_widgets"_s), {});
        const double e = startToMapped(besideMe(u"bench_bare_webengine"_s), {banner});
        const double c = startToMapped(besideMe(u"nivora"_s), {});
        std::fprintf(stderr, "run %d: widgets %.1f, webengine %.1f, client %.1f ms\n", run + 1, w, e, c);
        // A run where a program mapped no window within 30 s is left out whole.
        if (w < 0 || e < 0 || c < 0) {
            ++failed;
            continue;
        }
        widgets.add(w);
        webengine.add(e);
        client.add(c);
    }
    if (client.isEmpty()) {
        std::fprintf(stderr, "no run where every program mapped a window\n");
        return 1;
    }
    if (failed)
        std::printf("%d of %d runs left out: a program mapped no window within 30 s\n", failed, runs);
    std::printf("start -> first window mapped (MapNotify), private Xvfb, %d interleaved runs, median (min-max)\n",
                int(client.values.size()));
    std::printf("  %-40s %s ms\n", "bare Qt Widgets window", qPrintable(widgets.text()));
    std::printf("  %-40s %s ms\n", "bare Qt WebEngine window (banner page)", qPrintable(webengine.text()));
    std::printf("  %-40s %s ms\n", "the client's login window", qPrintable(client.text()));
    std::printf("  %-40s %s\n", "client / bare Widgets", qPrintable(ratioText(client, widgets)));
    std::printf("  %-40s %s\n", "client / bare WebEngine", qPrintable(ratioText(client, webengine)));
    xvfb.terminate();
    xvfb.waitForFinished(5000);
    return 0;
}
