// SPDX-License-Identifier: MIT
// The network lock's costs, in a network namespace of its own (as root):
//
//  1. How soon the block is in force once asked for: the client's share
//     (the line list's addresses decoded, 21 areas of 9999 lines, the
//     reference backend's largest) and the real helper's answer to
//     stop-local's request, beside the same table made straight through
//     libnftables and by `nft -f` (the floor and the peer tool), for a few
//     line servers and for the whole list.
//  2. A tunnel going down under load: datagrams that left through the
//     uplink in the moment the tunnel's routes vanished, with the block and
//     with routes alone.
//  3. The table's cost per packet: datagrams per second into the tunnel
//     interface and to an allowed host on the LAN, with and without the
//     table, in interleaved runs.
//
//   build/bin/bench_network_lock [--only block|down|cost]
#include "encoder.h"
#include "helper_client.h"
#include "ini_document.h"
#include "line_servers.h"
#include "linux_net_platform.h"
#include "netns_sandbox.h"
#include "packet_filter.h"
#include "packet_probe.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryFile>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace nivora;
using namespace Qt::StringLiterals;

namespace {

constexpr int Runs = 7;

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v[v.size() / 2];
}

quint32 addr(const char *text) { return *net::parseDottedQuad(QString::fromLatin1(text)); }

QString helperPath() { return QCoreApplication::applicationDirPath() + u"/nivora-helper"_s; }

// Distinct servers in 203.0.0.0/8 and 198.0.0.0/8, never on the LAN.
QList<quint32> servers(int n)
{
    QList<quint32> list;
    for (int i = 0; i < n; ++i)
        list.append((i % 2 ? 0xcb000000u : 0xc6000000u) + quint32(i / 2) * 3 + 1);
    return list;
}

IniDocument lineList(int areas, int linesPerArea)
{
    QString doc;
    int i = 0;
    for (int a = 0; a < areas; ++a) {
        doc += u"[area%1]\n"_s.arg(a);
        for (int l = 0; l < linesPerArea; ++l, ++i) {
            const quint32 server = servers(i + 1).constLast();
            doc += u"line%1=%2,90%,1,1\n"_s.arg(l).arg(refbackend::lineaddrencode(net::dottedQuad(server)));
        }
    }
    return IniDocument::parse(doc);
}

net::FilterRules stopLocalRules(const QList<quint32> &hosts)
{
    net::FilterRules r;
    r.keepIpv4Local = r.keepIpv6Local = true;
    r.allowedHosts = hosts;
    std::sort(r.allowedHosts.begin(), r.allowedHosts.end());
    r.tunnels = {u"tun0"_s};
    r.localNets4 = {net::ipv4Net(addr("192.0.2.0"), 24)};
    return r;
}

// The block through the real helper, as the client asks for it, then
// lifted; and the same table made straight through libnftables and by nft.
void timeTheBlock(const QList<quint32> &hosts)
{
    auto helper = helper::HelperClient::launch(helperPath());
    if (!helper->waitReady(10000)) {
        std::printf("the helper did not start: %s\n", qPrintable(helper->failure()));
        return;
    }
    QList<double> onHelper, offHelper, onLib, offLib, onNft;
    QElapsedTimer t;
    for (int run = 0; run < Runs; ++run) {
        t.start();
        const net::OpResult on = helper->setLocalBlock(true, hosts);
        onHelper << t.nsecsElapsed() / 1e6;
        // In force the moment the answer came: a datagram outside fails.
        if (!on.ok || test::sendUdp(u"198.18.7.7"_s, 9, 1) != 0)
            std::printf("the helper's block was not in force: %s\n", qPrintable(on.error));
        t.start();
        helper->setLocalBlock(false, {});
        offHelper << t.nsecsElapsed() / 1e6;
    }
    helper.reset();

    net::PacketFilter filter;
    const net::FilterRules rules = stopLocalRules(hosts);
    QTemporaryFile script;
    script.open();
    script.write(net::PacketFilter::script(filter.table(), rules));
    script.flush();
    for (int run = 0; run < Runs; ++run) {
        t.start();
        filter.apply(rules);
        onLib << t.nsecsElapsed() / 1e6;
        t.start();
        filter.remove();
        offLib << t.nsecsElapsed() / 1e6;
        t.start();
        test::runProgram(u"nft"_s, {u"-f"_s, script.fileName()});
        onNft << t.nsecsElapsed() / 1e6;
        filter.remove();
    }
    std::printf("  %6lld hosts: helper %8.1f ms (lift %6.1f) | libnftables %8.1f ms (remove %5.1f) | nft -f %8.1f ms"
                "  => helper/libnftables %.2fx\n",
                qlonglong(hosts.size()), median(onHelper), median(offHelper), median(onLib), median(offLib),
                median(onNft), median(onHelper) / std::max(median(onLib), 1e-3));
}

// Sends datagrams to `address` until `stop`; counts them.
struct Blaster
{
    std::atomic<bool> stop {false};
    std::atomic<long> sent {0};
    std::atomic<long> refused {0};
    std::thread thread;

    explicit Blaster(const char *address, int bytes)
    {
        thread = std::thread([this, address, bytes] {
            const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_in to {};
            to.sin_family = AF_INET;
            to.sin_port = htons(33340);
            ::inet_pton(AF_INET, address, &to.sin_addr);
            QByteArray payload(bytes, 'x');
            while (!stop.load(std::memory_order_relaxed)) {
                if (::sendto(fd, payload.constData(), size_t(payload.size()), 0, reinterpret_cast<sockaddr *>(&to),
                             sizeof to)
                    > 0)
                    sent.fetch_add(1, std::memory_order_relaxed);
                else
                    refused.fetch_add(1, std::memory_order_relaxed);
            }
            ::close(fd);
        });
    }
    ~Blaster()
    {
        stop = true;
        thread.join();
    }
};

// A TUN "tunnel" that carries all traffic (0/1 and 128/1 through it), read
// as fast as it comes.
struct Tunnel
{
    int fd = -1;
    std::atomic<bool> stop {false};
    std::thread reader;

    Tunnel()
    {
        fd = test::createTun("tun0");
        test::runProgram(u"ip"_s, {u"addr"_s, u"add"_s, u"10.64.0.2"_s, u"peer"_s, u"10.64.0.1"_s, u"dev"_s, u"tun0"_s});
        test::runProgram(u"ip"_s, {u"link"_s, u"set"_s, u"tun0"_s, u"up"_s});
        test::runProgram(u"ip"_s, {u"route"_s, u"add"_s, u"0.0.0.0/1"_s, u"dev"_s, u"tun0"_s});
        test::runProgram(u"ip"_s, {u"route"_s, u"add"_s, u"128.0.0.0/1"_s, u"dev"_s, u"tun0"_s});
        reader = std::thread([this] {
            char buffer[2048];
            while (!stop.load(std::memory_order_relaxed))
                if (::read(fd, buffer, sizeof buffer) < 0 && errno != EAGAIN && errno != EINTR)
                    break;
        });
    }
    // The link goes as pppd's would: its interface and routes with it.
    void goDown()
    {
        stop = true;
        ::close(fd);
        fd = -1;
    }
    ~Tunnel()
    {
        stop = true;
        if (fd >= 0)
            ::close(fd);
        reader.join();
    }
};

void tunnelGoesDown(bool withBlock)
{
    net::PacketFilter filter;
    if (withBlock)
        filter.apply(stopLocalRules(servers(40)));
    test::ProbeCounter lan(QByteArrayLiteral("lan1"));
    long leaked = 0;
    long sentThrough = 0;
    {
        Tunnel tunnel;
        Blaster blaster("198.18.7.7", 200);
        QThread::msleep(200);
        lan.take(33340); // what went before: none should be on the LAN
        sentThrough = blaster.sent.load();
        tunnel.goDown();
        QThread::msleep(300);
    }
    leaked = lan.take(33340);
    filter.remove();
    std::printf("  %-16s %6ld datagrams into the tunnel before it went, %6ld out through the uplink after\n",
                withBlock ? "with the block:" : "routes alone:", sentThrough, leaked);
}

// Datagrams per second to `address` for `ms`.
double rate(const char *address, int ms)
{
    Blaster blaster(address, 1200);
    QThread::msleep(ulong(ms));
    blaster.stop = true;
    return double(blaster.sent.load()) * 1000.0 / ms;
}

// The least any packet filter costs: a table with base chains on the same
// hooks and no rules.
const char EmptyChains[] = "table inet nivora_floor {\n"
                           " chain output { type filter hook output priority filter; policy accept; }\n"
                           " chain forward { type filter hook forward priority filter; policy accept; }\n"
                           "}\n";

void perPacketCost()
{
    Tunnel tunnel;
    net::PacketFilter filter;
    net::PacketFilter floor(u"nivora_floor"_s);
    QTemporaryFile empty;
    empty.open();
    empty.write(EmptyChains);
    empty.flush();
    const net::FilterRules rules = stopLocalRules(servers(20000) + QList<quint32>{addr("192.0.2.77")});
    QList<double> tunnelFree, tunnelFloor, tunnelBlocked, lanFree, lanFloor, lanBlocked;
    for (int run = 0; run < Runs; ++run) {
        filter.remove();
        tunnelFree << rate("10.99.0.1", 400);
        lanFree << rate("192.0.2.77", 400);
        test::runProgram(u"nft"_s, {u"-f"_s, empty.fileName()});
        tunnelFloor << rate("10.99.0.1", 400);
        lanFloor << rate("192.0.2.77", 400);
        floor.remove();
        filter.apply(rules);
        tunnelBlocked << rate("10.99.0.1", 400);
        lanBlocked << rate("192.0.2.77", 400);
    }
    filter.remove();
    auto row = [](const char *what, const QList<double> &free, const QList<double> &base, const QList<double> &table) {
        std::printf("  %-22s %9.0f/s without a table | %9.0f/s empty chains (%.3fx) | %9.0f/s the lock's table "
                    "(%.3fx; %.3fx of the empty chains)\n",
                    what, median(free), median(base), median(base) / median(free), median(table),
                    median(table) / median(free), median(table) / median(base));
    };
    row("into the tunnel:", tunnelFree, tunnelFloor, tunnelBlocked);
    row("to an allowed LAN host:", lanFree, lanFloor, lanBlocked);
    std::printf("  (20001 hosts in the lock's set)\n");
}

void blockInForce()
{
    std::printf("1. Stop-local's block in force once asked for (median of %d)\n", Runs);
    const IniDocument doc = lineList(21, 9999);
    QList<double> decode;
    QList<quint32> all;
    for (int run = 0; run < Runs; ++run) {
        QElapsedTimer t;
        t.start();
        all = lineServerAddresses(doc);
        decode << t.nsecsElapsed() / 1e6;
    }
    std::printf("  the client's share: %lld line servers decoded from 21 x 9999 lines in %.1f ms (once per list)\n",
                qlonglong(all.size()), median(decode));
    timeTheBlock(servers(40));
    timeTheBlock(all);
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
    // A LAN with its gateway, a default route as DHCP gives it, and a
    // neighbour that takes every datagram.
    test::runProgram(u"ip"_s, {u"link"_s, u"add"_s, u"lan0"_s, u"type"_s, u"veth"_s, u"peer"_s, u"name"_s, u"lan1"_s});
    test::runProgram(u"ip"_s, {u"addr"_s, u"add"_s, u"192.0.2.10/24"_s, u"dev"_s, u"lan0"_s});
    test::runProgram(u"ip"_s, {u"link"_s, u"set"_s, u"lan0"_s, u"up"_s});
    test::runProgram(u"ip"_s, {u"link"_s, u"set"_s, u"lan1"_s, u"up"_s});
    for (const char *n : {"192.0.2.1", "192.0.2.77"})
        test::runProgram(u"ip"_s, {u"neigh"_s, u"add"_s, QString::fromLatin1(n), u"lladdr"_s, u"02:00:5e:00:00:01"_s,
                                   u"dev"_s, u"lan0"_s, u"nud"_s, u"permanent"_s});
    test::runProgram(u"ip"_s, {u"route"_s, u"add"_s, u"default"_s, u"via"_s, u"192.0.2.1"_s, u"proto"_s, u"dhcp"_s,
                               u"metric"_s, u"100"_s});

    const QStringList args = app.arguments();
    const qsizetype only = args.indexOf(u"--only"_s);
    const QString part = only >= 0 && only + 1 < args.size() ? args[only + 1] : QString();
    if (part.isEmpty() || part == u"block")
        blockInForce();
    if (part.isEmpty() || part == u"down") {
        std::printf("2. A tunnel carrying all traffic goes down while datagrams are sent outside\n");
        tunnelGoesDown(false);
        tunnelGoesDown(true);
    }
    if (part.isEmpty() || part == u"cost") {
        std::printf("3. The table's cost per datagram (1200 bytes, one sender, median of %d interleaved runs)\n", Runs);
        perPacketCost();
    }
    return 0;
}
