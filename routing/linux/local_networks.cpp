// SPDX-License-Identifier: MIT
#include "local_networks.h"

#include "linux_net_platform.h"
#include "netlink_socket.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <linux/if_addr.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

namespace nivora::net {

// Turns the kernel's address table into the list of prefixes this machine is directly on.
// interfaceAddresses dumps the table over the platform's netlink socket into rows; localNetworksOf
// filters such rows, masks each one into a network and passes both lists to normalise, which sorts
// them and drops nested entries. ipv4Net and ipv6Net do the masking for the results and for the
// containment test alike, so networks compare equal whenever their prefixes do.
Ipv4Net ipv4Net(quint32 address, int length)
{
    length = std::clamp(length, 0, 32);
    const quint32 mask = length == 0 ? 0 : ~quint32(0) << (32 - length);
    return {address & mask, quint8(length)};
}

Ipv6Net ipv6Net(const std::array<quint8, 16> &address, int length)
{
    length = std::clamp(length, 0, 128);
    Ipv6Net net {address, quint8(length)};
    // Bits count from the top of byte 0. With length 60, bits 60 to 63 clear the low half of byte
    // 7 and the rest clear bytes 8 to 15.
    for (int bit = length; bit < 128; ++bit)
        net.address[size_t(bit / 8)] &= quint8(~(0x80u >> (bit % 8)));
    return net;
}

namespace {

bool inside(const Ipv4Net &inner, const Ipv4Net &outer)
{
    return outer.length <= inner.length && ipv4Net(inner.address, outer.length).address == outer.address;
}

bool inside(const Ipv6Net &inner, const Ipv6Net &outer)
{
    return outer.length <= inner.length && ipv6Net(inner.address, outer.length).address == outer.address;
}

// Sorted by address, a network's subnets follow it directly.
template<typename Net>
void dropContained(QList<Net> &nets)
{
    std::sort(nets.begin(), nets.end());
    QList<Net> kept;
    for (const Net &n : nets)
        if (kept.isEmpty() || !inside(n, kept.constLast()))
            kept.append(n);
    nets = kept;
}

// Matches fe80::/10: the mask 0xc0 leaves the low six bits of the second byte free, so fe80 to
// febf all qualify.
bool linkLocal6(const std::array<quint8, 16> &a) { return a[0] == 0xfe && (a[1] & 0xc0) == 0x80; }

} // namespace

void normalise(QList<Ipv4Net> &nets) { dropContained(nets); }
void normalise(QList<Ipv6Net> &nets) { dropContained(nets); }

LocalNetworks localNetworksOf(const QList<InterfaceAddress> &addresses, const QSet<int> &excluded)
{
    LocalNetworks nets;
    for (const InterfaceAddress &a : addresses) {
        // A zero-length prefix would become a network that contains every other one, and normalise
        // would then drop all the rest of its family.
        if (a.loopback || a.length == 0 || excluded.contains(a.ifindex))
            continue;
        if (a.family == AF_INET) {
            // An IPv4 address fills the first four bytes of the array in network order, while
            // Ipv4Net shifts and compares in host order.
            nets.v4.append(ipv4Net(qFromBigEndian<quint32>(a.prefix.data()), a.length));
        } else if (a.family == AF_INET6 && !linkLocal6(a.prefix)) {
            nets.v6.append(ipv6Net(a.prefix, a.length));
        }
    }
    normalise(nets.v4);
    normalise(nets.v6);
    return nets;
}

std::optional<QList<InterfaceAddress>> LinuxNetPlatform::interfaceAddresses(int family)
{
    ifaddrmsg ifa {};
    ifa.ifa_family = quint8(family);
    QList<InterfaceAddress> rows;
    const int rc = m_socket->dump(RTM_GETADDR, QByteArray(reinterpret_cast<const char *>(&ifa), sizeof(ifa)),
                                  [&](const nlmsghdr *h) {
                                      if (h->nlmsg_type != RTM_NEWADDR)
                                          return;
                                      const auto *m = static_cast<const ifaddrmsg *>(NLMSG_DATA(h));
                                      if ((m->ifa_family != AF_INET && m->ifa_family != AF_INET6)
                                          || (family && m->ifa_family != family))
                                          return;
                                      InterfaceAddress row;
                                      row.family = m->ifa_family;
                                      row.ifindex = int(m->ifa_index);
                                      row.length = m->ifa_prefixlen;
                                      // The scope of the address decides, not its interface's name
                                      // or flags.
                                      row.loopback = m->ifa_scope == RT_SCOPE_HOST;
                                      const int size = m->ifa_family == AF_INET ? 4 : 16;
                                      bool address = false;
                                      bool local = false;
                                      forEachAttr(h, sizeof(ifaddrmsg), [&](quint16 type, const void *d, int len) {
                                          // The length check keeps the copy within the 16-byte
                                          // arrays and ignores an attribute that doesn't fit the
                                          // family.
                                          if (type == IFA_ADDRESS && len == size) {
                                              std::memcpy(row.prefix.data(), d, size_t(size));
                                              address = true;
                                          } else if (type == IFA_LOCAL && len == size) {
                                              std::memcpy(row.local.data(), d, size_t(size));
                                              local = true;
                                          }
                                      });
                                      if (!address)
                                          return;
                                      // Only point-to-point links tell the two apart.
                                      if (!local)
                                          row.local = row.prefix;
                                      rows.append(row);
                                  });
    // Rows gathered before a failure are discarded, so a partial table is never taken for a
    // complete one.
    if (rc != 0)
        return std::nullopt;
    return rows;
}

} // namespace nivora::net
