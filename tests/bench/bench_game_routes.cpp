// SPDX-License-Identifier: MIT
// A 20000-range game list end to end, in a network namespace of its own:
// the route list filled from the document, installed through the tunnel
// interface and removed, beside `ip -batch` adding and deleting the same
// ranges. Prints medians of several runs.
#include "linux_net_platform.h"
#include "netns_sandbox.h"
#include "route_lists.h"
#include "session_state.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryFile>

#include <algorithm>
#include <cstdio>

using namespace nivora;
using namespace Qt::StringLiterals;

namespace {

constexpr int Ranges = 20000;
constexpr int Runs = 5;

// Takes the list by value, so sorting leaves the caller's run order alone. The list must not be
// empty; with five runs the result is element 2 of the sorted copy.
double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

QString range(int i) { return u"10.%1.%2.0"_s.arg(64 + i / 256).arg(i % 256); }

} // namespace

int main(int argc, char *argv[])
{
    if (!test::entered(test::enterPrivateNamespaces))
        return 1;
    QCoreApplication app(argc, argv);
    if (test::createTunWithAddress("tun0", {u"198.51.100.2"_s, u"peer"_s, u"198.51.100.1"_s}) < 0) {
        std::fprintf(stderr, "cannot make tun0\n");
        return 1;
    }

    QString doc = u"[全部游戏]\n[game]\n"_s;
    QByteArray add;
    QByteArray del;
    for (int i = 0; i < Ranges; ++i) {
        doc += u"k%1=%2|255.255.255.0\n"_s.arg(i).arg(range(i));
        add += "route add " + range(i).toLatin1() + "/24 via 198.51.100.2 dev tun0\n";
        del += "route del " + range(i).toLatin1() + "/24 via 198.51.100.2 dev tun0\n";
    }
    QTemporaryFile addFile, delFile;
    addFile.open();
    addFile.write(add);
    // ip opens the file by name in another process, so buffered lines have to reach it first.
    addFile.flush();
    delFile.open();
    delFile.write(del);
    delFile.flush();

    SessionFields session;
    // Parsed before the clock starts, so the fill figure leaves out parsing the text.
    session.routelistini = IniDocument::parse(doc);
    net::LinuxNetPlatform platform;
    RouteLists lists(platform, session);

    QList<double> fill, install, remove, ipAdd, ipDel;
    QElapsedTimer t;
    for (int run = 0; run < Runs; ++run) {
        t.start();
        lists.loadgameroutes(u"game"_s, u"198.51.100.2"_s, 1);
        fill << t.nsecsElapsed() / 1e6;
        t.start();
        lists.addgameroutes();
        install << t.nsecsElapsed() / 1e6;
        t.start();
        // The ranges have to be gone before the batch below adds them again: ip fails on a route
        // that already exists, and that ends the bench.
        lists.delgameroutes();
        remove << t.nsecsElapsed() / 1e6;

        t.start();
        // This time includes starting the ip process and its reading of the batch file.
        if (test::runProgram(u"ip"_s, {u"-batch"_s, addFile.fileName()}) != 0)
            return 1;
        ipAdd << t.nsecsElapsed() / 1e6;
        t.start();
        if (test::runProgram(u"ip"_s, {u"-batch"_s, delFile.fileName()}) != 0)
            return 1;
        ipDel << t.nsecsElapsed() / 1e6;
    }
    // A sum of medians, each step's taken separately, so it need not equal any single run's total.
    const double ours = median(fill) + median(install) + median(remove);
    const double theirs = median(ipAdd) + median(ipDel);
    std::printf("%d game ranges through tun0, median of %d runs (ms)\n", Ranges, Runs);
    std::printf("  route lists: fill %.1f  install %.1f  remove %.1f  total %.1f\n", median(fill), median(install),
                median(remove), ours);
    std::printf("  ip -batch:   add %.1f  delete %.1f  total %.1f\n", median(ipAdd), median(ipDel), theirs);
    // Below 1 the route lists are faster. The target is only printed; missing it does not change
    // the exit status.
    std::printf("  ratio route lists / ip -batch: %.2f (target at most 0.50)\n", ours / theirs);
    return 0;
}
