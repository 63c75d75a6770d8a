// SPDX-License-Identifier: MIT
#include "icmp_echo.h"

#include "net_types.h"

#include <QtEndian>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace nivora::net {

namespace {

constexpr int MaxPayload = 1400;
// The raw socket option that filters ICMP types (ICMP_FILTER of
// <linux/icmp.h>, which clashes with <netinet/ip_icmp.h>).
constexpr int IcmpFilterOption = 1;

int openSocket(EchoSocket kind)
{
    // Non-blocking, because poll can report a packet that the kernel then drops for a bad
    // checksum, and a blocking recvfrom would sleep past the deadline.
    return ::socket(AF_INET, (kind == EchoSocket::Raw ? SOCK_RAW : SOCK_DGRAM) | SOCK_CLOEXEC | SOCK_NONBLOCK,
                    IPPROTO_ICMP);
}

// The Internet checksum: big-endian 16-bit words summed in ones' complement, then inverted. The
// packet's checksum field must still be zero when this runs. The bytes 08 00 00 00 00 01 00 01 add
// up to 0x0802, which gives 0xf7fd.
quint16 checksum(const unsigned char *p, size_t n)
{
    quint32 sum = 0;
    for (size_t i = 0; i + 1 < n; i += 2)
        sum += quint32(p[i]) << 8 | p[i + 1];
    // An odd last byte counts as the high half of a word padded with zero.
    if (n & 1)
        sum += quint32(p[n - 1]) << 8;
    // Carries above 16 bits are added back in until none is left: 0x1fffe becomes 0xffff.
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return quint16(~sum);
}

// Request identifiers: the raw socket sees every echo reply of the machine,
// so each request carries an identifier and sequence number of its own.
std::atomic<quint32> requestCounter{0};

// Closes the descriptor on every return path. It must not be copied, since both copies would close
// the same number.
struct Socket
{
    int fd = -1;
    ~Socket()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

bool canOpenEchoSocket(EchoSocket kind)
{
    // Opening is the whole test: nothing is sent, and the socket closes on return.
    Socket s{openSocket(kind)};
    return s.fd >= 0;
}

std::optional<quint32> resolveEchoTarget(const QString &host)
{
    const QString text = host.trimmed();
    // A dotted quad is answered without asking the resolver. The text is trimmed first because the
    // parser accepts no blanks.
    if (const auto quad = parseDottedQuad(text))
        return quad;
    if (text.isEmpty())
        return std::nullopt;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *found = nullptr;
    if (::getaddrinfo(text.toUtf8().constData(), nullptr, &hints, &found) != 0 || !found)
        return std::nullopt;
    // The hints ask for AF_INET only, so the first result can be read as a sockaddr_in.
    const quint32 address = qFromBigEndian(reinterpret_cast<const sockaddr_in *>(found->ai_addr)->sin_addr.s_addr);
    ::freeaddrinfo(found);
    return address;
}

EchoFunction socketEcho(EchoSocket kind)
{
    // Each call opens a socket of its own and the lambda holds only the kind, so several threads
    // may call it at once.
    return [kind](quint32 address, int payloadBytes, int ttl, int timeoutMs, const std::atomic<bool> *cancel) {
        return icmpEcho(kind, address, payloadBytes, ttl, timeoutMs, cancel);
    };
}

EchoResult icmpEcho(EchoSocket kind, quint32 address, int payloadBytes, int ttl, int timeoutMs,
                    const std::atomic<bool> *cancel)
{
    EchoResult result;
    // Refused before a socket is opened. The upper payload limit also keeps the reply well within
    // the receive buffer below.
    if (payloadBytes < 0 || payloadBytes > MaxPayload || ttl < 1 || ttl > 255 || timeoutMs < 1 || timeoutMs > 60000) {
        result.error = u"echo parameters out of range"_s;
        return result;
    }
    Socket s{openSocket(kind)};
    if (s.fd < 0) {
        result.error = QString::fromLocal8Bit(std::strerror(errno));
        return result;
    }
    ::setsockopt(s.fd, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl);
    if (kind == EchoSocket::Raw) {
        // Only echo replies reach this socket.
        quint32 filter = ~(1u << ICMP_ECHOREPLY);
        ::setsockopt(s.fd, SOL_RAW, IcmpFilterOption, &filter, sizeof filter);
    }

    const quint32 n = requestCounter.fetch_add(1) + 1;
    // The sequence number repeats after 65536 requests, so the upper half of the counter changes
    // the identifier. Up to request 65535 it is the low 16 bits of the process id; from 65536 on,
    // that value is XORed with a multiple of 0x9e37.
    const quint16 id = quint16((quint32(::getpid()) ^ (n >> 16) * 0x9e37u) & 0xffff);
    const quint16 sequence = quint16(n & 0xffff);
    QByteArray packet(int(sizeof(icmphdr)) + payloadBytes, '\0');
    auto *header = reinterpret_cast<icmphdr *>(packet.data());
    header->type = ICMP_ECHO;
    header->code = 0;
    header->un.echo.id = qToBigEndian(id);
    header->un.echo.sequence = qToBigEndian(sequence);
    for (int i = 0; i < payloadBytes; ++i)
        packet[int(sizeof(icmphdr)) + i] = char(0x20 + i % 64);
    // The datagram socket fills in the identifier and the checksum itself.
    header->checksum = qToBigEndian(checksum(reinterpret_cast<const unsigned char *>(packet.constData()),
                                             size_t(packet.size())));

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = qToBigEndian(address);
    using Clock = std::chrono::steady_clock;
    const Clock::time_point sent = Clock::now();
    // The deadline is fixed once, so unrelated packets and interrupted waits can't extend it.
    const Clock::time_point deadline = sent + std::chrono::milliseconds(timeoutMs);
    if (::sendto(s.fd, packet.constData(), size_t(packet.size()), 0, reinterpret_cast<const sockaddr *>(&to), sizeof to)
        < 0) {
        result.error = QString::fromLocal8Bit(std::strerror(errno));
        return result;
    }

    unsigned char buffer[2048];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // A time-out or a cancel returns with both replied false and error empty; only a request
        // that could not be sent sets error.
        if (left <= 0 || (cancel && cancel->load()))
            return result;
        pollfd p{s.fd, POLLIN, 0};
        // Waits in slices of at most 100 ms so that cancel is looked at again in between. With 250
        // ms left and no traffic, the waits are about 100, 100 and 50 ms.
        const int ready = ::poll(&p, 1, int(std::min<qint64>(left, 100)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return result;
        if (ready == 0)
            continue;
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t got = ::recvfrom(s.fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &fromLength);
        // Taken before the packet is examined, so the checks below don't add to the round trip.
        const Clock::time_point arrived = Clock::now();
        if (got < 0)
            continue;
        // Only the address that was pinged may answer; anything else is skipped and the wait goes
        // on.
        if (from.sin_addr.s_addr != to.sin_addr.s_addr)
            continue;
        // A raw socket hands over the IP header as well.
        size_t offset = 0;
        if (kind == EchoSocket::Raw) {
            if (got < ssize_t(sizeof(iphdr)))
                continue;
            // The header length is counted in 32-bit words: 5 means 20 bytes, and IP options can
            // raise it to 60.
            offset = size_t(reinterpret_cast<const iphdr *>(buffer)->ihl) * 4;
        }
        if (size_t(got) < offset + sizeof(icmphdr))
            continue;
        const auto *reply = reinterpret_cast<const icmphdr *>(buffer + offset);
        // The sequence number ties the reply to this request.
        if (reply->type != ICMP_ECHOREPLY || qFromBigEndian(reply->un.echo.sequence) != sequence)
            continue;
        // Checked for raw sockets only: on a datagram socket the kernel has replaced the
        // identifier, so the reply doesn't carry the one computed here.
        if (kind == EchoSocket::Raw && qFromBigEndian(reply->un.echo.id) != id)
            continue;
        result.replied = true;
        result.roundTripMs = std::chrono::duration<double, std::milli>(arrived - sent).count();
        return result;
    }
}

} // namespace nivora::net
