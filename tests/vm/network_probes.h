// SPDX-License-Identifier: MIT
// What leaves the client, seen where it arrives: the gateway (or router)
// of the test network counts, in its table inet nv_watch, the packets that
// reach it from the client's uplinks (scripts/vm/lock-network.sh makes the
// table). Probes are UDP datagrams and pings sent from the client; the
// counts at the far end say what got out, whatever the sender was told.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

namespace nivora::vmcheck {

// The counters of table inet nv_watch in one network namespace.
class GatewayWatch
{
public:
    explicit GatewayWatch(QString netns);

    // Starts a count: what arrives from now on.
    void mark();
    // Packets counted under `name` since mark().
    qint64 since(const char *name) const;
    // Whether the table was there at the last mark().
    bool isOpen() const { return !m_mark.isEmpty(); }

private:
    QMap<QByteArray, qint64> read() const;

    QString m_netns;
    QMap<QByteArray, qint64> m_mark;
};

// Probes to one address and what of them arrived.
struct Probed
{
    int udpTaken = 0; // datagrams the kernel took (the packet filter refuses with EPERM)
    int pingReplies = 0;
    qint64 udpArrived = 0; // at the gateway, over an uplink
    qint64 pingArrived = 0; // echo requests at the gateway, over an uplink
    qint64 inTunnel = 0; // at the tunnel server, out of a tunnel
    qint64 beyond = 0; // everything the gateway got meanwhile for addresses beyond it
};

// The counters a probe reads: the table's names for its kind of address.
struct ProbeCounters
{
    const char *udp;
    const char *ping;
    const char *tunnel = nullptr; // none: not counted
};
inline constexpr ProbeCounters OutsideCounters{"outside_udp", "outside_ping", "outside_tunnel"};
inline constexpr ProbeCounters ServerCounters{"server_udp", "server_ping"};

inline constexpr int ProbeCount = 5;
inline constexpr quint16 ProbePort = 33335;

// Sends ProbeCount datagrams to ProbePort and ProbeCount pings to `address`.
Probed probe(GatewayWatch &watch, const QString &address, const ProbeCounters &counters);
// One line for a MEASURE value.
QString describe(const Probed &p);

// The main table's routes to exactly this destination ("default" too), one
// a line, as `ip -4 route show` prints them.
QByteArray routeShow(const QString &destination);
// The peer address of a point-to-point interface (ppp0), empty without one.
QString peerAddress(const QByteArray &interface);
// Whether the helper's table inet nivora is in the packet filter.
bool nivoraTable();

} // namespace nivora::vmcheck
