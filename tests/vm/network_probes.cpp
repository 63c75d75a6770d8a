// SPDX-License-Identifier: MIT
#include "network_probes.h"

#include "netns_sandbox.h"
#include "packet_probe.h"
#include "vm_check_support.h"

#include <QRegularExpression>
#include <QThread>

using namespace Qt::StringLiterals;

namespace nivora::vmcheck {

GatewayWatch::GatewayWatch(QString netns)
    : m_netns(std::move(netns))
{
}

QMap<QByteArray, qint64> GatewayWatch::read() const
{
    // The counters are read by running nft inside the namespace. If the table is not there, the
    // output has no match and the map is empty, which is how isOpen() tells.
    const QByteArray out = run({u"ip"_s, u"netns"_s, u"exec"_s, m_netns, u"nft"_s, u"list"_s, u"counters"_s, u"table"_s,
                                u"inet"_s, u"nv_watch"_s});
    // Text such as "counter outside_udp { packets 5 bytes 300 }" yields outside_udp with 5; \s*
    // also accepts the line break after the brace.
    static const QRegularExpression counter(u"counter (\\w+) \\{\\s*packets (\\d+)"_s);
    QMap<QByteArray, qint64> values;
    for (const QRegularExpressionMatch &m : counter.globalMatch(QString::fromLatin1(out)))
        values.insert(m.captured(1).toLatin1(), m.captured(2).toLongLong());
    return values;
}

void GatewayWatch::mark() { m_mark = read(); }

qint64 GatewayWatch::since(const char *name) const
{
    const QByteArray key(name);
    // -1 means the counter was absent at mark(), as distinct from 0, nothing arrived. With 12 at
    // the mark and 17 now the result is 5. Every call reads the table anew, so two calls in a row
    // see different moments.
    if (!m_mark.contains(key))
        return -1;
    return read().value(key) - m_mark.value(key);
}

Probed probe(GatewayWatch &watch, const QString &address, const ProbeCounters &counters)
{
    // The mark must come before the first datagram, or packets that arrive early would be missing
    // from the counts.
    watch.mark();
    Probed p;
    p.udpTaken = test::sendUdp(address, ProbePort, ProbeCount);
    p.pingReplies = pings(address, ProbeCount);
    // Under emulation a frame can still be on its way through the veth pair.
    QThread::msleep(300);
    p.udpArrived = watch.since(counters.udp);
    p.pingArrived = watch.since(counters.ping);
    // Without a tunnel counter this is 0, not the -1 of a counter that was not found.
    p.inTunnel = counters.tunnel ? watch.since(counters.tunnel) : 0;
    p.beyond = watch.since("beyond");
    return p;
}

QString describe(const Probed &p)
{
    // %2 stands twice because datagrams and pings are both sent ProbeCount times; one arg() call
    // fills both places.
    return u"UDP %1/%2 taken by the kernel, %3 arrived; ping %4/%2 replies, %5 arrived; %6 out of a tunnel; "
           u"%7 packets beyond the gateway in all"_s.arg(p.udpTaken)
               .arg(ProbeCount)
               .arg(p.udpArrived)
               .arg(p.pingReplies)
               .arg(p.pingArrived)
               .arg(p.inTunnel)
               .arg(p.beyond);
}

QByteArray routeShow(const QString &destination)
{
    return run({u"ip"_s, u"-4"_s, u"route"_s, u"show"_s, u"table"_s, u"main"_s, destination});
}

QString peerAddress(const QByteArray &interface)
{
    const QByteArray out = run({u"ip"_s, u"-4"_s, u"addr"_s, u"show"_s, u"dev"_s, QString::fromLatin1(interface)});
    // The match stops at the slash, so the prefix length after the peer address is left out.
    const QRegularExpressionMatch m = QRegularExpression(u"peer ([0-9.]+)"_s).match(QString::fromLatin1(out));
    return m.hasMatch() ? m.captured(1) : QString();
}

bool nivoraTable() { return !test::nftHelperTable().isEmpty(); }

} // namespace nivora::vmcheck
