// SPDX-License-Identifier: MIT
// The networks this machine reaches without a gateway: the prefix of every
// address on its interfaces (both families), read from the kernel's
// address table. They are what "the local network" means to the packet
// filter's block, so they follow the addresses, never the routes: a route
// anyone adds (a router advertisement's, an administrator's) cannot widen
// them.
#pragma once

#include <QList>
#include <QSet>

#include <array>
#include <compare>

namespace nivora::net {

struct Ipv4Net
{
    quint32 address = 0; // host byte order, host bits clear
    quint8 length = 32;
    bool operator==(const Ipv4Net &) const = default;
    auto operator<=>(const Ipv4Net &) const = default;
    bool contains(quint32 a) const { return length == 0 || ((a ^ address) >> (32 - length)) == 0; }
};

struct Ipv6Net
{
    std::array<quint8, 16> address {}; // network byte order, host bits clear
    quint8 length = 128;
    bool operator==(const Ipv6Net &) const = default;
    auto operator<=>(const Ipv6Net &) const = default;
};

struct LocalNetworks
{
    QList<Ipv4Net> v4; // sorted; none inside another
    QList<Ipv6Net> v6; // sorted; none inside another
    bool operator==(const LocalNetworks &) const = default;
};

// The network of `address` with `length` bits of prefix (host bits cleared).
Ipv4Net ipv4Net(quint32 address, int length);
Ipv6Net ipv6Net(const std::array<quint8, 16> &address, int length);

// Sorts the networks and drops every one that lies inside another.
void normalise(QList<Ipv4Net> &nets);
void normalise(QList<Ipv6Net> &nets);

// One address as the kernel lists it.
struct InterfaceAddress
{
    int family = 0; // AF_INET or AF_INET6
    int ifindex = 0;
    std::array<quint8, 16> prefix {}; // IFA_ADDRESS: the peer on point-to-point links
    std::array<quint8, 16> local {};  // the interface's own address (IFA_LOCAL where given)
    quint8 length = 0;
    bool loopback = false; // on a loopback interface
};

// The local networks of these addresses, leaving out loopback, the
// interfaces in `excluded` (the tunnels, which the filter lets out by
// name), IPv6 link-local addresses (always allowed) and prefixes of length
// zero (no interface owns everything).
LocalNetworks localNetworksOf(const QList<InterfaceAddress> &addresses, const QSet<int> &excluded);

} // namespace nivora::net
