// Installs and removes 20000 /32 routes through a TUN interface, in a
// network namespace of its own, three ways: the platform's batch call, the
// same through the root helper, and `ip -batch`. Also times the helper's
// request round trip. Prints medians of several runs.
#include "helper_client.h"
#include "linux_net_platform.h"
#include "netns_sandbox.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryFile>

#include <algorithm>
#include <cstdio>
#include <net/if.h>

using namespace nivora;
using namespace nivora::net;
using namespace Qt::StringLiterals;

namespace {

constexpr int Routes = 20000;
constexpr int Runs = 5;

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

QList<RouteRow> rows()
{
    QList<RouteRow> list;
    const int ifindex = int(if_nametoindex("tun0"));
    for (int i = 0; i < Routes; ++i) {
        RouteRow r;
        r.destination = 0x0A400000u + quint32(i); // 10.64.0.0 onwards
        r.mask = 0xffffffff;
        r.ifindex = ifindex;
        list.append(r);
    }
    return list;
}

QString batchFile(const char *verb)
{
    auto *file = new QTemporaryFile();
    file->open();
    for (int i = 0; i < Routes; ++i)
        file->write(QByteArray("route ") + verb + " 10." + QByteArray::number(64 + i / 65536) + '.'
                    + QByteArray::number((i / 256) % 256) + '.' + QByteArray::number(i % 256) + "/32 dev tun0\n");
    file->flush();
    return file->fileName();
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
    if (tun < 0 || test::runProgram(u"ip"_s, {u"link"_s, u"set"_s, u"tun0"_s, u"up"_s}) != 0) {
        std::fprintf(stderr, "cannot make tun0\n");
        return 1;
    }
    const QList<RouteRow> list = rows();

    QList<double> batchAdd, batchDel, helperAdd, helperDel, ipAdd, ipDel;
    LinuxNetPlatform platform;
    auto helper = helper::HelperClient::launch(QCoreApplication::applicationDirPath() + u"/nivora-helper"_s);
    if (!helper->waitReady(10000)) {
        std::fprintf(stderr, "helper: %s\n", qPrintable(helper->failure()));
        return 1;
    }
    const QString addFile = batchFile("add");
    const QString delFile = batchFile("del");

    QElapsedTimer t;
    for (int run = 0; run < Runs; ++run) {
        t.start();
        const BatchResult a = platform.createRoutes(list);
        batchAdd << t.nsecsElapsed() / 1e6;
        t.start();
        const BatchResult d = platform.deleteRoutes(list);
        batchDel << t.nsecsElapsed() / 1e6;
        if (a.succeeded != Routes || d.succeeded != Routes) {
            std::fprintf(stderr, "batch: %s\n", qPrintable(a.firstError + d.firstError));
            return 1;
        }

        t.start();
        helper->createRoutes(list);
        helperAdd << t.nsecsElapsed() / 1e6;
        t.start();
        helper->deleteRoutes(list);
        helperDel << t.nsecsElapsed() / 1e6;

        t.start();
        if (test::runProgram(u"ip"_s, {u"-batch"_s, addFile}) != 0)
            return 1;
        ipAdd << t.nsecsElapsed() / 1e6;
        t.start();
        if (test::runProgram(u"ip"_s, {u"-batch"_s, delFile}) != 0)
            return 1;
        ipDel << t.nsecsElapsed() / 1e6;
    }

    QList<double> pings;
    for (int i = 0; i < 2000; ++i) {
        t.start();
        helper->call(u"ping"_s);
        pings << t.nsecsElapsed() / 1e3;
    }

    const double batch = median(batchAdd) + median(batchDel);
    const double viaHelper = median(helperAdd) + median(helperDel);
    const double ipBatch = median(ipAdd) + median(ipDel);
    std::printf("%d /32 routes through tun0, median of %d runs (ms)\n", Routes, Runs);
    std::printf("  %-26s add %8.1f  delete %8.1f  total %8.1f\n", "platform batch", median(batchAdd),
                median(batchDel), batch);
    std::printf("  %-26s add %8.1f  delete %8.1f  total %8.1f\n", "through the root helper", median(helperAdd),
                median(helperDel), viaHelper);
    std::printf("  %-26s add %8.1f  delete %8.1f  total %8.1f\n", "ip -batch", median(ipAdd), median(ipDel),
                ipBatch);
    std::printf("  ratio platform batch / ip -batch:   %.2f (target at most 0.50)\n", batch / ipBatch);
    std::printf("  ratio through helper / ip -batch:   %.2f\n", viaHelper / ipBatch);
    std::printf("helper request round trip: median %.1f us over %d pings\n", median(pings), int(pings.size()));
    return 0;
}
