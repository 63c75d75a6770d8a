// SPDX-License-Identifier: MIT
// Adds and deletes game-list routes in a network namespace of its own: 20000
// and 100000 of them, distinct /24s through a gateway (the shape a game's
// route list has) and host routes (/32) through it. Each case is measured
// five ways, interleaved run by run: the platform's batch call, the same
// through the root helper, `ip -batch`, and bench_netlink_floor (raw
// rtnetlink in 64 KiB buffers, the least the kernel asks for) without and
// with the route realm the helper marks its own routes with. Prints medians
// with their spread and the ratios to the floor, then checks that failures
// are counted: one more run deletes routes that do not exist, so every row
// must fail. Also times the helper's request round trip.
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

constexpr int Runs = 7;
// The TUN holds 172.31.250.2/24, so 172.31.250.1 is a gateway the kernel
// accepts; its network lies outside every list (100000 /24s from 10.64.0.0
// end in 11.202.159.0/24).
constexpr quint32 Gateway = 0xAC1FFA01u;
const QString GatewayText = u"172.31.250.1"_s;
// Destinations 10.64.0.0/24 onwards: the same ones bench_netlink_floor uses.
constexpr quint32 FirstDestination = 0x0A400000u;

// One list of routes: how many, and of which prefix length.
struct Shape
{
    int routes;
    int prefix; // 24 or 32
    quint32 step() const { return prefix == 32 ? 1 : 256; }
};

constexpr Shape Shapes[] = {{20000, 24}, {20000, 32}, {100000, 24}, {100000, 32}};

// Takes a copy, so the caller's list keeps its run order. The list must not be empty. With an even
// count it picks the upper of the two middle values: for 2000 pings that is sorted element 1000.
double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

QList<RouteRow> rows(const Shape &shape, int ifindex)
{
    QList<RouteRow> list;
    list.reserve(shape.routes);
    for (int i = 0; i < shape.routes; ++i) {
        RouteRow r;
        r.destination = FirstDestination + quint32(i) * shape.step();
        r.mask = maskOfPrefix(shape.prefix);
        r.gateway = Gateway;
        r.ifindex = ifindex;
        list.append(r);
    }
    return list;
}

std::unique_ptr<QTemporaryFile> batchFile(const Shape &shape, const char *verb)
{
    auto file = std::make_unique<QTemporaryFile>();
    file->open();
    QByteArray text;
    const QByteArray suffix = '/' + QByteArray::number(shape.prefix) + " via " + GatewayText.toLatin1() + " dev tun0\n";
    for (int i = 0; i < shape.routes; ++i)
        text += "route " + QByteArray(verb) + ' '
            + dottedQuad(FirstDestination + quint32(i) * shape.step()).toLatin1() + suffix;
    file->write(text);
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

FloorRun runFloor(const Shape &shape, const QStringList &extra = {})
{
    FloorRun r;
    QByteArray out;
    const int rc = test::runProgram(QCoreApplication::applicationDirPath() + u"/bench_netlink_floor"_s,
                                    QStringList {u"--dev"_s, u"tun0"_s, u"--gateway"_s, GatewayText, u"--routes"_s,
                                                 QString::number(shape.routes), u"--prefix"_s,
                                                 QString::number(shape.prefix)}
                                        + extra,
                                    &out);
    r.output = QString::fromLocal8Bit(out).trimmed();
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

// The figures of one way, run by run.
struct Way
{
    QList<double> add, del;
    // Add and delete of each run together.
    QList<double> totals() const
    {
        QList<double> t;
        for (qsizetype i = 0; i < add.size(); ++i)
            t << add[i] + del[i];
        return t;
    }
    double total() const { return median(add) + median(del); }
};

QString spread(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return u"%1-%2"_s.arg(v.first(), 0, 'f', 1).arg(v.last(), 0, 'f', 1);
}

void line(const char *what, const Way &w)
{
    std::printf("  %-34s add %7.1f  delete %7.1f  total %7.1f  (runs %s)\n", what, median(w.add), median(w.del),
                w.total(), qPrintable(spread(w.totals())));
}

// The ratio of the medians, and the spread of the ratio run by run (the
// runs are interleaved, so run i of each way met the same machine).
void ratio(const char *what, const Way &w, const Way &anchor)
{
    QList<double> perRun;
    const QList<double> a = w.totals(), b = anchor.totals();
    for (qsizetype i = 0; i < a.size(); ++i)
        perRun << a[i] / b[i];
    std::sort(perRun.begin(), perRun.end());
    std::printf("  ratio %-33s %.3f  (run by run %.3f-%.3f, median %.3f)\n", what, w.total() / anchor.total(),
                perRun.first(), perRun.last(), median(perRun));
}

bool fail(const char *what, const BatchResult &r)
{
    std::fprintf(stderr, "%s: %d succeeded, %d failed: %s\n", what, r.succeeded, r.failed, qPrintable(r.firstError));
    return false;
}

// The five ways for one shape, interleaved run by run; false when one failed.
bool measure(const Shape &shape, int ifindex, LinuxNetPlatform &platform, helper::HelperClient &helper)
{
    const QList<RouteRow> list = rows(shape, ifindex);
    const auto addFile = batchFile(shape, "add");
    const auto delFile = batchFile(shape, "del");
    const QString realm = QString::number(LinuxNetPlatform::OwnRealm);
    Way batch, viaHelper, ipBatch, floor, floorRealm;
    QElapsedTimer t;
    for (int run = 0; run < Runs; ++run) {
        t.start();
        const BatchResult a = platform.createRoutes(list);
        batch.add << t.nsecsElapsed() / 1e6;
        t.start();
        const BatchResult d = platform.deleteRoutes(list);
        batch.del << t.nsecsElapsed() / 1e6;
        if (a.succeeded != shape.routes)
            return fail("platform add", a);
        if (d.succeeded != shape.routes)
            return fail("platform delete", d);

        t.start();
        const BatchResult ha = helper.createRoutes(list);
        viaHelper.add << t.nsecsElapsed() / 1e6;
        t.start();
        const BatchResult hd = helper.deleteRoutes(list);
        viaHelper.del << t.nsecsElapsed() / 1e6;
        if (ha.succeeded != shape.routes)
            return fail("helper add", ha);
        if (hd.succeeded != shape.routes)
            return fail("helper delete", hd);

        for (const auto &[file, way] : {std::pair {addFile.get(), &ipBatch.add}, std::pair {delFile.get(), &ipBatch.del}}) {
            t.start();
            if (test::runProgram(u"ip"_s, {u"-batch"_s, file->fileName()}) != 0) {
                std::fprintf(stderr, "ip -batch failed\n");
                return false;
            }
            *way << t.nsecsElapsed() / 1e6;
        }

        for (const auto &[way, extra] : {std::pair {&floor, QStringList()},
                                         std::pair {&floorRealm, QStringList {u"--realm"_s, realm}}}) {
            const FloorRun f = runFloor(shape, extra);
            if (!f.ok || f.addFailed != 0 || f.deleteFailed != 0 || f.addMs < 0 || f.deleteMs < 0) {
                std::fprintf(stderr, "bench_netlink_floor: %s\n", qPrintable(f.output));
                return false;
            }
            way->add << f.addMs;
            way->del << f.deleteMs;
        }
    }
    std::printf("%d /%d routes via %s on tun0 (172.31.250.2/24), median of %d runs (ms)\n", shape.routes, shape.prefix,
                qPrintable(GatewayText), Runs);
    line("floor (raw rtnetlink, 64 KiB)", floor);
    line("floor with the helper's realm", floorRealm);
    line("platform batch", batch);
    line("through the root helper", viaHelper);
    line("ip -batch", ipBatch);
    ratio("floor with realm / floor:", floorRealm, floor);
    ratio("platform batch / floor:", batch, floor);
    ratio("through helper / floor:", viaHelper, floor);
    ratio("through helper / floor with realm:", viaHelper, floorRealm);
    ratio("through helper / ip -batch:", viaHelper, ipBatch);
    std::printf("  (the floor's times are its own, without its process start; ip -batch's include it;\n"
                "   the helper marks the routes it makes with its realm, the platform batch does not)\n");
    std::fflush(stdout);
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    const QString error = test::enterPrivateNamespaces();
    if (!error.isEmpty()) {
        std::fprintf(stderr, "needs root: %s\n", qPrintable(error));
        return 1;
    }
    QCoreApplication app(argc, argv);
    const int tun = test::createTun("tun0");
    if (tun < 0 || test::runProgram(u"ip"_s, {u"addr"_s, u"add"_s, u"172.31.250.2/24"_s, u"dev"_s, u"tun0"_s}) != 0
        || test::runProgram(u"ip"_s, {u"link"_s, u"set"_s, u"tun0"_s, u"up"_s}) != 0) {
        std::fprintf(stderr, "cannot make tun0\n");
        return 1;
    }
    const int ifindex = int(if_nametoindex("tun0"));

    LinuxNetPlatform platform;
    auto helper = helper::HelperClient::launch(QCoreApplication::applicationDirPath() + u"/nivora-helper"_s);
    if (!helper->waitReady(10000)) {
        std::fprintf(stderr, "helper: %s\n", qPrintable(helper->failure()));
        return 1;
    }
    for (const Shape &shape : Shapes)
        if (!measure(shape, ifindex, platform, *helper))
            return 1;

    // Every row fails: the routes are not there to delete.
    const Shape first = Shapes[0];
    const QList<RouteRow> list = rows(first, ifindex);
    QElapsedTimer t;
    t.start();
    const BatchResult platformMiss = platform.deleteRoutes(list);
    const double platformMissMs = t.nsecsElapsed() / 1e6;
    t.start();
    const BatchResult helperMiss = helper->deleteRoutes(list);
    const double helperMissMs = t.nsecsElapsed() / 1e6;
    const FloorRun floorMiss = runFloor(first, {u"--only"_s, u"delete"_s});

    QList<double> pings;
    for (int i = 0; i < 2000; ++i) {
        t.start();
        helper->call(u"ping"_s);
        pings << t.nsecsElapsed() / 1e3;
    }

    const int routes = first.routes;
    std::printf("deleting %d routes that do not exist (every row must fail):\n", routes);
    std::printf("  floor counted %d failed (%s) in %.1f ms\n", floorMiss.deleteFailed,
                floorMiss.deleteFailed == routes ? "right" : "WRONG", floorMiss.deleteMs);
    std::printf("  helper counted %d failed (%s) in %.1f ms\n", helperMiss.failed,
                helperMiss.failed == routes ? "right" : "WRONG", helperMissMs);
    std::printf("  platform counted %d failed (%s) in %.1f ms\n", platformMiss.failed,
                platformMiss.failed == routes ? "right" : "WRONG", platformMissMs);
    if (!floorMiss.ok)
        std::printf("  floor said: %s\n", qPrintable(floorMiss.output));
    std::printf("helper request round trip: median %.1f us over %d pings\n", median(pings), int(pings.size()));
    return 0;
}
