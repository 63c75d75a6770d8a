// SPDX-License-Identifier: MIT
// Adds and deletes 20000 game-list routes (distinct /24s through a gateway,
// the shape a game's route list has) in a network namespace of its own, four
// ways, interleaved run by run: the platform's batch call, the same through
// the root helper, `ip -batch`, and bench_netlink_floor (raw rtnetlink in
// 64 KiB buffers, the least the kernel asks for). Prints medians and the
// ratios to the floor, then checks that failures are counted: one more run
// deletes routes that do not exist, so every row must fail. Also times the
// helper's request round trip.
#include "helper_client.h"
#include "linux_net_platform.h"
#include "netns_sandbox.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <net/if.h>

using namespace nivora;
using namespace nivora::net;
using namespace Qt::StringLiterals;

namespace {

constexpr int Routes = 20000;
// Odd, so the median is one measured run: the fourth of the seven sorted values.
constexpr int Runs = 7;
// The TUN holds 10.250.0.2/24, so 10.250.0.1 is a gateway the kernel accepts.
constexpr quint32 Gateway = 0x0AFA0001u;
// The same address as Gateway, for the ways that take text; the two have to change together.
const QString GatewayText = u"10.250.0.1"_s;
// Destinations 10.64.0.0/24 onwards: the same ones bench_netlink_floor uses.
constexpr quint32 FirstDestination = 0x0A400000u;

// Takes a copy, so the caller's list keeps its run order. The list must not be empty. With an even
// count it picks the upper of the two middle values: for 2000 pings that is sorted element 1000.
double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The addresses are plain numbers with the first octet in the high byte, so adding 256 steps to
// the next /24: i = 1 gives 0x0A400100, 10.64.1.0.
QList<RouteRow> rows(int ifindex)
{
    QList<RouteRow> list;
    list.reserve(Routes);
    for (int i = 0; i < Routes; ++i) {
        RouteRow r;
        r.destination = FirstDestination + quint32(i) * 256;
        r.mask = 0xffffff00u;
        r.gateway = Gateway;
        r.ifindex = ifindex;
        list.append(r);
    }
    return list;
}

std::unique_ptr<QTemporaryFile> batchFile(const char *verb)
{
    auto file = std::make_unique<QTemporaryFile>();
    file->open();
    QByteArray text;
    for (int i = 0; i < Routes; ++i)
        text += "route " + QByteArray(verb) + ' ' + dottedQuad(FirstDestination + quint32(i) * 256).toLatin1()
            + "/24 via " + GatewayText.toLatin1() + " dev tun0\n";
    file->write(text);
    // ip opens the file by name in a process of its own and would miss text still held in this
    // object's write buffer.
    file->flush();
    return file;
}

// One run of bench_netlink_floor on tun0; the times it measured itself
// (without its start-up) and the failed rows it counted.
struct FloorRun
{
    // Tells only that the program exited with 0. It also does so when rows fail, so the counts
    // below need their own check.
    bool ok = false;
    // -1 stands for a figure that was not found in the output, which keeps it apart from a real
    // zero.
    double addMs = -1, deleteMs = -1;
    int addFailed = -1, deleteFailed = -1;
    QString output;
};

// Runs the floor program once with its default of one run and picks the figures out of its single
// result line. Arguments in `extra` go last; with "--only delete" nothing is printed about adding,
// so addMs and addFailed stay -1.
FloorRun runFloor(const QStringList &extra = {})
{
    FloorRun r;
    QByteArray out;
    const int rc = test::runProgram(QCoreApplication::applicationDirPath() + u"/bench_netlink_floor"_s,
                                    QStringList {u"--dev"_s, u"tun0"_s, u"--gateway"_s, GatewayText, u"--routes"_s,
                                                 QString::number(Routes)}
                                        + extra,
                                    &out);
    r.output = QString::fromLocal8Bit(out).trimmed();
    // Matches pairs such as add_ms=12.345 and delete_failed=0. An add_first_error field does not
    // fit the pattern and is passed over, but stays readable in `output`.
    static const QRegularExpression field(u"(add|delete)_(ms|failed)=([0-9.]+)"_s);
    for (auto it = field.globalMatch(r.output); it.hasNext();) {
        const auto m = it.next();
        const bool add = m.captured(1) == u"add";
        if (m.captured(2) == u"ms")
            (add ? r.addMs : r.deleteMs) = m.captured(3).toDouble();
        else
            (add ? r.addFailed : r.deleteFailed) = m.captured(3).toInt();
    }
    r.ok = rc == 0;
    return r;
}

// The total is the sum of the two medians, not the median of each run's sum; the ratios in main
// are built the same way.
void line(const char *what, const QList<double> &add, const QList<double> &del)
{
    std::printf("  %-28s add %8.1f  delete %8.1f  total %8.1f\n", what, median(add), median(del),
                median(add) + median(del));
}

} // namespace

// The private namespaces are entered before anything else, so that tun0 is made inside them and
// the programs started later inherit them. After that come the interface, the route list that
// needs its index, the helper and the batch files, all outside the timed sections.
int main(int argc, char *argv[])
{
    const QString error = test::enterPrivateNamespaces();
    if (!error.isEmpty()) {
        std::fprintf(stderr, "needs root: %s\n", qPrintable(error));
        return 1;
    }
    QCoreApplication app(argc, argv);
    const int tun = test::createTun("tun0");
    if (tun < 0 || test::runProgram(u"ip"_s, {u"addr"_s, u"add"_s, u"10.250.0.2/24"_s, u"dev"_s, u"tun0"_s}) != 0
        || test::runProgram(u"ip"_s, {u"link"_s, u"set"_s, u"tun0"_s, u"up"_s}) != 0) {
        std::fprintf(stderr, "cannot make tun0\n");
        return 1;
    }
    const QList<RouteRow> list = rows(int(if_nametoindex("tun0")));

    LinuxNetPlatform platform;
    auto helper = helper::HelperClient::launch(QCoreApplication::applicationDirPath() + u"/nivora-helper"_s);
    // Waiting here keeps the helper's start-up out of its first timed batch.
    if (!helper->waitReady(10000)) {
        std::fprintf(stderr, "helper: %s\n", qPrintable(helper->failure()));
        return 1;
    }
    const auto addFile = batchFile("add");
    const auto delFile = batchFile("del");

    QList<double> batchAdd, batchDel, helperAdd, helperDel, ipAdd, ipDel, floorAdd, floorDel;
    QElapsedTimer t;
    // Returns 1 so that main can report and leave with one `return fail(...)`.
    auto fail = [](const char *what, const BatchResult &r) {
        std::fprintf(stderr, "%s: %d succeeded, %d failed: %s\n", what, r.succeeded, r.failed,
                     qPrintable(r.firstError));
        return 1;
    };
    // Each way adds the full list and deletes it again, so the next one starts from a table
    // without these routes. Taking turns within a run spreads slow changes in machine load over
    // all four instead of charging them to one.
    for (int run = 0; run < Runs; ++run) {
        t.start();
        const BatchResult a = platform.createRoutes(list);
        batchAdd << t.nsecsElapsed() / 1e6;
        t.start();
        const BatchResult d = platform.deleteRoutes(list);
        batchDel << t.nsecsElapsed() / 1e6;
        // Checked after both timings, so that no reporting falls between add and delete. A short
        // count ends the program: its time would cover less work, and leftover routes would
        // disturb the next way.
        if (a.succeeded != Routes)
            return fail("platform add", a);
        if (d.succeeded != Routes)
            return fail("platform delete", d);

        t.start();
        const BatchResult ha = helper->createRoutes(list);
        helperAdd << t.nsecsElapsed() / 1e6;
        t.start();
        const BatchResult hd = helper->deleteRoutes(list);
        helperDel << t.nsecsElapsed() / 1e6;
        if (ha.succeeded != Routes)
            return fail("helper add", ha);
        if (hd.succeeded != Routes)
            return fail("helper delete", hd);

        t.start();
        // Without -force, ip stops at the first line that fails and exits with an error, so a zero
        // status stands for the whole file.
        if (test::runProgram(u"ip"_s, {u"-batch"_s, addFile->fileName()}) != 0) {
            std::fprintf(stderr, "ip -batch add failed\n");
            return 1;
        }
        ipAdd << t.nsecsElapsed() / 1e6;
        t.start();
        if (test::runProgram(u"ip"_s, {u"-batch"_s, delFile->fileName()}) != 0) {
            std::fprintf(stderr, "ip -batch delete failed\n");
            return 1;
        }
        ipDel << t.nsecsElapsed() / 1e6;

        const FloorRun f = runFloor();
        // Both kinds of check are needed: failed rows do not change the floor's exit status, and a
        // figure still at -1 means its output could not be read.
        if (!f.ok || f.addFailed != 0 || f.deleteFailed != 0 || f.addMs < 0 || f.deleteMs < 0) {
            std::fprintf(stderr, "bench_netlink_floor: %s\n", qPrintable(f.output));
            return 1;
        }
        floorAdd << f.addMs;
        floorDel << f.deleteMs;
    }

    // Every row fails: the routes are not there to delete.
    t.start();
    // The loop's last delete left none of these routes behind, so all three misses below meet the
    // same table.
    const BatchResult platformMiss = platform.deleteRoutes(list);
    const double platformMissMs = t.nsecsElapsed() / 1e6;
    t.start();
    const BatchResult helperMiss = helper->deleteRoutes(list);
    const double helperMissMs = t.nsecsElapsed() / 1e6;
    const FloorRun floorMiss = runFloor({u"--only"_s, u"delete"_s});

    // Kept in microseconds (ns / 1e3), unlike the millisecond lists above. It shows what a request
    // to the helper costs without any route work.
    QList<double> pings;
    for (int i = 0; i < 2000; ++i) {
        t.start();
        helper->call(u"ping"_s);
        pings << t.nsecsElapsed() / 1e3;
    }

    // Add plus delete for each way; a ratio of 2.00 below means twice the floor's time for the
    // pair.
    const double floor = median(floorAdd) + median(floorDel);
    const double batch = median(batchAdd) + median(batchDel);
    const double viaHelper = median(helperAdd) + median(helperDel);
    const double ipBatch = median(ipAdd) + median(ipDel);
    std::printf("%d /24 routes via %s on tun0 (10.250.0.2/24), median of %d runs (ms)\n", Routes,
                qPrintable(GatewayText), Runs);
    line("floor (raw rtnetlink, 64 KiB)", floorAdd, floorDel);
    line("platform batch", batchAdd, batchDel);
    line("through the root helper", helperAdd, helperDel);
    line("ip -batch", ipAdd, ipDel);
    std::printf("  ratio platform batch / floor:     %.2f\n", batch / floor);
    std::printf("  ratio through helper / floor:     %.2f\n", viaHelper / floor);
    std::printf("  ratio platform batch / ip -batch: %.2f\n", batch / ipBatch);
    std::printf("  ratio through helper / ip -batch: %.2f\n", viaHelper / ipBatch);
    std::printf("  (the floor's times are its own, without its process start; ip -batch's include it)\n");
    std::printf("deleting %d routes that do not exist (every row must fail):\n", Routes);
    // If the floor's output could not be read, the count is -1 and shows as WRONG too.
    std::printf("  floor counted %d failed (%s) in %.1f ms\n", floorMiss.deleteFailed,
                floorMiss.deleteFailed == Routes ? "right" : "WRONG", floorMiss.deleteMs);
    std::printf("  helper counted %d failed (%s) in %.1f ms\n", helperMiss.failed,
                helperMiss.failed == Routes ? "right" : "WRONG", helperMissMs);
    std::printf("  platform counted %d failed (%s) in %.1f ms\n", platformMiss.failed,
                platformMiss.failed == Routes ? "right" : "WRONG", platformMissMs);
    if (!floorMiss.ok)
        std::printf("  floor said: %s\n", qPrintable(floorMiss.output));
    std::printf("helper request round trip: median %.1f us over %d pings\n", median(pings), int(pings.size()));
    return 0;
}
