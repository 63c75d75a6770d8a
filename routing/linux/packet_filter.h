// SPDX-License-Identifier: MIT
// The helper's own table in the kernel's packet filter (nftables, family
// inet, so one rule set covers IPv4 and IPv6). While it exists it decides,
// for every packet this machine sends or forwards, whether it may leave:
// routes written by anyone else cannot open a hole in it. It never touches
// another program's tables: a packet this table accepts may still be
// dropped by theirs, and one it drops stays dropped whatever theirs say.
//
// Every change is one transaction: the kernel takes the whole script or
// none of it, so the table is never half made.
#pragma once

#include "local_networks.h"
#include "net_types.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

struct nft_ctx;

namespace nivora::net {

// What may leave while the table exists. With neither family kept local
// the table has no reason to be and is removed.
struct FilterRules
{
    // IPv4 leaves only for loopback, the local networks, DHCP, the tunnels
    // and `allowedHosts` (stop-local).
    bool keepIpv4Local = false;
    // IPv6 leaves only for loopback, link-local and multicast on the link,
    // the local networks and the tunnels.
    bool keepIpv6Local = false;
    QList<quint32> allowedHosts; // sorted, without repeats
    QList<Ipv4Net> localNets4;   // sorted, without repeats
    QList<Ipv6Net> localNets6;   // sorted, without repeats
    QStringList tunnels;         // interface names, sorted

    bool active() const { return keepIpv4Local || keepIpv6Local; }
    bool operator==(const FilterRules &) const = default;
};

// Whether `name` may stand in the table as an interface name.
bool isSafeInterfaceName(const QString &name);

class PacketFilter
{
public:
    static constexpr char DefaultTable[] = "nivora";

    explicit PacketFilter(QString table = QString::fromLatin1(DefaultTable));
    ~PacketFilter();
    PacketFilter(const PacketFilter &) = delete;
    PacketFilter &operator=(const PacketFilter &) = delete;

    // The table holds exactly `rules` afterwards (made, or changed in
    // place: only the sets that differ from the last apply are rewritten).
    // Rules that are not active remove it. On failure the kernel keeps
    // what it had before the call.
    OpResult apply(const FilterRules &rules);
    // Deletes the table; none there is success too.
    OpResult remove();
    // Whether the table is there now; nullopt when the filter cannot be asked.
    std::optional<bool> present();

    // The script that makes the table afresh with `rules`.
    static QByteArray script(const QString &table, const FilterRules &rules);
    // The script that turns the table made with `from` into one with `to`,
    // when only the sets differ; empty otherwise.
    static QByteArray updateScript(const QString &table, const FilterRules &from, const FilterRules &to);

    const QString &table() const { return m_table; }

private:
    OpResult run(const QByteArray &script);

    QString m_table;
    nft_ctx *m_ctx = nullptr;
    std::optional<FilterRules> m_applied; // what the table holds, when made by this object
};

} // namespace nivora::net
