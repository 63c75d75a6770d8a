// SPDX-License-Identifier: MIT
// Plain records of the machine's IPv4 network state, shared by the platform
// interface, its implementations and the helper's wire protocol.
// Addresses are 32-bit values in host byte order: 192.0.2.1 is 0xC0000201.
#pragma once

#include <QByteArray>
#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <optional>

namespace nivora::net {

// Dotted quad, four decimal numbers 0..255 without blanks; nullopt otherwise.
std::optional<quint32> parseDottedQuad(QStringView text);
QString dottedQuad(quint32 address);

// An address of one host elsewhere: not in 0.0.0.0/8, loopback, multicast,
// the reserved block or the broadcast address.
bool isPlainUnicast(quint32 address);

// A contiguous mask and its prefix length.
std::optional<int> prefixLength(quint32 mask);
quint32 maskOfPrefix(int prefix);

// Route types and protocols, with the kernel's numbering.
inline constexpr quint8 RouteTypeUnicast = 1;
inline constexpr quint8 ProtocolUnspec = 0;
inline constexpr quint8 ProtocolKernel = 2;
inline constexpr quint8 ProtocolBoot = 3;   // what `ip route add` uses
inline constexpr quint8 ProtocolStatic = 4;
inline constexpr quint32 MainTable = 254;

// One row of the IPv4 main routing table.
struct RouteRow
{
    quint32 destination = 0;
    quint32 mask = 0;
    quint32 gateway = 0;       // 0: on-link, no next hop
    int ifindex = 0;           // 0: any (deletion) / none
    quint8 type = RouteTypeUnicast; // 0 matches any type when deleting
    quint8 protocol = ProtocolBoot; // 0 matches any protocol when deleting
    quint32 metric = 0;        // 0 matches any metric when deleting
    quint32 table = MainTable;

    bool operator==(const RouteRow &) const = default;
    QString toString() const;
};

inline size_t qHash(const RouteRow &r, size_t seed = 0) noexcept
{
    return qHashMulti(seed, r.destination, r.mask, r.gateway, r.ifindex, r.type, r.protocol, r.metric, r.table);
}

// A route from its eight numbers in the order destination, mask, gateway,
// interface index, type, protocol, metric, table; nullopt when any is out of
// its range. The helper's wire and its journal both carry routes this way.
std::optional<RouteRow> routeFromNumbers(const quint64 (&v)[8]);

struct LocalAddress
{
    quint32 address = 0;
    quint32 mask = 0;
    int ifindex = 0;
    bool operator==(const LocalAddress &) const = default;
};

struct Neighbour
{
    quint32 address = 0;
    int ifindex = 0;
    QByteArray hwaddr; // raw bytes; empty when unknown
    quint16 state = 0; // kernel NUD_* bits
    bool operator==(const Neighbour &) const = default;
};

struct AdapterAddress
{
    quint32 address = 0;
    quint32 mask = 0;
    bool operator==(const AdapterAddress &) const = default;
};

// A network interface with what the routing and DNS code asks of it. The
// interface name stands in for the adapter key.
struct Adapter
{
    QString name;
    int ifindex = 0;
    QByteArray hwaddr;
    QList<quint32> gateways;          // next hops of its default routes, best first
    QList<AdapterAddress> addresses;  // IPv4 addresses with masks
    bool operator==(const Adapter &) const = default;
};

// The DNS servers an adapter uses, as the system keeps them.
struct AdapterDns
{
    enum Source { Static, Dhcp, Unknown };
    QStringList servers;
    Source source = Unknown;
    bool operator==(const AdapterDns &) const = default;
};

// The outcome of one change.
struct OpResult
{
    bool ok = false;
    int errnum = 0;  // errno-style code when the system refused
    QString error;   // readable reason

    static OpResult success() { return {true, 0, {}}; }
    static OpResult failure(int err, QString why) { return {false, err, std::move(why)}; }
};

// The outcome of a batch: counts only, the callers ignore single refusals.
struct BatchResult
{
    int succeeded = 0;
    int failed = 0;
    QString firstError;
};

// The counts of a list of single results.
BatchResult summarise(const QList<OpResult> &results);

} // namespace nivora::net
