// SPDX-License-Identifier: MIT
// The structures of systemd-resolved's D-Bus API that the DNS backend reads
// and writes: a link's DNS servers a(iay) and its domains a(sb).
#pragma once

#include <QByteArray>
#include <QDBusArgument>
#include <QList>
#include <QMetaType>
#include <QString>

namespace nivora::net::resolved {

inline constexpr char Service[] = "org.freedesktop.resolve1";
inline constexpr char ManagerPath[] = "/org/freedesktop/resolve1";
inline constexpr char ManagerInterface[] = "org.freedesktop.resolve1.Manager";
inline constexpr char LinkInterface[] = "org.freedesktop.resolve1.Link";
inline constexpr char NoSuchLinkError[] = "org.freedesktop.resolve1.NoSuchLink";

struct DnsServer
{
    qint32 family = 0; // AF_INET or AF_INET6
    QByteArray address; // 4 or 16 bytes, network order
    bool operator==(const DnsServer &) const = default;
};

struct Domain
{
    QString name;
    bool routingOnly = false;
    bool operator==(const Domain &) const = default;
};

using DnsServers = QList<DnsServer>;
using Domains = QList<Domain>;

// Registers the types with QtDBus; safe to call more than once.
void registerTypes();

QDBusArgument &operator<<(QDBusArgument &arg, const DnsServer &server);
const QDBusArgument &operator>>(const QDBusArgument &arg, DnsServer &server);
QDBusArgument &operator<<(QDBusArgument &arg, const Domain &domain);
const QDBusArgument &operator>>(const QDBusArgument &arg, Domain &domain);

} // namespace nivora::net::resolved

Q_DECLARE_METATYPE(nivora::net::resolved::DnsServer)
Q_DECLARE_METATYPE(nivora::net::resolved::Domain)
