// SPDX-License-Identifier: MIT
// Small facts about the computer the client runs on: name resolution, the
// local default gateway and its adapter's hardware address, the operating
// system, the host name and a stable identifier of the user. Plain functions
// without state but for the resolver tests can replace; none throws or shows
// anything.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <functional>
#include <optional>

namespace nivora {

namespace net {
class NetPlatform;
}

// The first IPv4 address of `name` (a dotted address gives itself) as a
// dotted quad in `out`. False when the name does not resolve, or does not
// within `timeoutMs`; `out` is then left as it was. A literal address is
// read at once; a name is looked up on a worker thread while the caller
// waits in a local event loop without user input, so the window keeps
// turning. A lookup given up on finishes unseen.
inline constexpr int ResolveTimeoutMs = 5000;
bool resolveipv4(const QString &name, QString &out);
bool resolveipv4(const QString &name, QString &out, int timeoutMs);

// The lookup resolveipv4 makes for a name: its first IPv4 address in host
// order, or nothing. Tests put a resolver of their own in its place; an empty
// function restores getaddrinfo(3).
using Ipv4Resolver = std::function<std::optional<quint32>(const QByteArray &name)>;
void setIpv4Resolver(Ipv4Resolver resolver);

// PRETTY_NAME of os-release(5), a space, and "(64)" or "(32)" for the
// machine's word size: "Debian GNU/Linux 12 (bookworm) (64)". Without the
// file or the key the name is "Linux", the default os-release gives it.
QString osproductname();
QString osproductname(const QString &osReleasePath);

// Whether the kernel runs in 64-bit mode (a 32-bit program on a 64-bit
// kernel counts as 64-bit), and the same test for a uname machine name.
bool is64bitos();
bool is64bitmachine(QStringView machine);

// The host name, at most 15 characters.
QString computername();

// The next hop of the first row of the sorted IPv4 route table as a dotted
// quad, taken to be the local default gateway without checking; empty when
// the table cannot be read or is empty.
QString firstroutegateway(net::NetPlatform &platform);

// The hardware address of the first adapter whose first gateway is
// firstroutegateway(), as uppercase hex bytes joined by '-'
// ("00-1A-2B-3C-4D-5E"); "00-00-00-00-00-00" when that adapter has none;
// empty when no adapter matches.
QString gatewaymac(net::NetPlatform &platform);

// "S-1-22-1-<uid>" for the real user of this process, the well-known
// identifier form for a Unix user.
QString usersidtext();

} // namespace nivora
