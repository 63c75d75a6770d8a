// SPDX-License-Identifier: MIT
#include "packet_probe.h"

#include <QThread>

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace nivora::test {

// The address text decides the family. Returns -1 if it does not parse, and 0 if the socket or the
// bind fails.
int sendUdp(const QString &address, quint16 port, int count, quint16 fromPort)
{
    addrinfo hints {};
    // Numeric addresses only, so no DNS query is sent; an IPv6 "%interface" ends up in the scope
    // id of the result.
    hints.ai_flags = AI_NUMERICHOST;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *found = nullptr;
    if (::getaddrinfo(address.toLatin1().constData(), QByteArray::number(port).constData(), &hints, &found) != 0)
        return -1;
    const int fd = ::socket(found->ai_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int sent = 0;
    if (fd >= 0) {
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        bool bound = true;
        if (fromPort) {
            sockaddr_storage local {};
            socklen_t length = 0;
            if (found->ai_family == AF_INET) {
                auto *a = reinterpret_cast<sockaddr_in *>(&local);
                a->sin_family = AF_INET;
                a->sin_port = htons(fromPort);
                length = sizeof *a;
            } else {
                auto *a = reinterpret_cast<sockaddr_in6 *>(&local);
                a->sin6_family = AF_INET6;
                a->sin6_port = htons(fromPort);
                length = sizeof *a;
            }
            // Binds to the wildcard address. If that fails the loop below sends nothing, so no
            // probe leaves from another port.
            bound = ::bind(fd, reinterpret_cast<sockaddr *>(&local), length) == 0;
        }
        const char payload[] = "nivora probe";
        for (int i = 0; bound && i < count; ++i)
            if (::sendto(fd, payload, sizeof payload, 0, found->ai_addr, found->ai_addrlen) > 0)
                ++sent;
        ::close(fd);
    }
    ::freeaddrinfo(found);
    return sent;
}

ProbeCounter::ProbeCounter(const QByteArray &interface)
{
    // SOCK_DGRAM strips the link-level header, so a frame starts at its IP header; non-blocking
    // lets take() stop once the queue is empty.
    m_fd = ::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, htons(ETH_P_ALL));
    if (m_fd < 0)
        return;
    sockaddr_ll where {};
    where.sll_family = AF_PACKET;
    where.sll_protocol = htons(ETH_P_ALL);
    where.sll_ifindex = int(if_nametoindex(interface.constData()));
    // Index 0 means no such interface, but a packet socket bound to 0 would listen on all of them.
    if (where.sll_ifindex == 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&where), sizeof where) != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

ProbeCounter::~ProbeCounter()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// Empties the whole queue: datagrams to other ports are discarded too, so a later call for another
// port won't find them.
int ProbeCounter::take(quint16 port)
{
    QThread::msleep(50);
    int count = 0;
    unsigned char frame[2048];
    for (;;) {
        sockaddr_ll from {};
        socklen_t length = sizeof from;
        const ssize_t n = ::recvfrom(m_fd, frame, sizeof frame, 0, reinterpret_cast<sockaddr *>(&from), &length);
        if (n <= 0)
            break;
        // The socket also sees what this interface sends itself; only arrivals count.
        if (from.sll_pkttype == PACKET_OUTGOING)
            continue;
        const unsigned char *udp = nullptr;
        // The IPv4 header length is in 4-byte words: 0x45 gives 5 * 4 = 20. IPv6 is matched only
        // when UDP directly follows the fixed 40-byte header.
        if (ntohs(from.sll_protocol) == ETH_P_IP && n >= 28 && frame[9] == IPPROTO_UDP)
            udp = frame + (frame[0] & 0x0f) * 4;
        else if (ntohs(from.sll_protocol) == ETH_P_IPV6 && n >= 48 && frame[6] == IPPROTO_UDP)
            udp = frame + 40;
        // IPv4 options can push the UDP header past the 28 bytes checked above. The destination
        // port is big-endian: 0x14 0xe9 is 5353.
        if (udp && udp + 4 <= frame + n && ((udp[2] << 8) | udp[3]) == port)
            ++count;
    }
    return count;
}

} // namespace nivora::test
