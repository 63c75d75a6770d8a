// SPDX-License-Identifier: MIT
#include "echo_responder.h"

#include "net_types.h"
#include "netns_sandbox.h"

#include <QtEndian>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace nivora::test {

namespace {

// Answers pings from user space: the kernel routes a prefix into a TUN device, and a thread reads
// each echo request there, turns it into its own reply and writes it back once its delay has
// passed. start() must succeed before anything is answered. The delay, drop and count tables are
// shared between the calling thread and run(), so both sides take m_lock; the queue of waiting
// replies belongs to run() alone. The destructor ends the thread through a pipe.
quint16 checksum(const unsigned char *p, size_t n)
{
    // Bytes are paired high byte first, so the result is a host-order number that callers must
    // convert before storing. Bytes 45 00 00 1c sum to 0x451c and give 0xbae3.
    quint32 sum = 0;
    for (size_t i = 0; i + 1 < n; i += 2)
        sum += quint32(p[i]) << 8 | p[i + 1];
    if (n & 1)
        sum += quint32(p[n - 1]) << 8;
    // One fold can carry again: 0x2fffe becomes 0x10000, and only the second pass brings it to 1.
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return quint16(~sum);
}

} // namespace

EchoResponder::~EchoResponder()
{
    // Not joinable when start() was never called or failed early. The join comes before the closes
    // because run() still uses these descriptors.
    if (m_thread.joinable()) {
        const char c = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wake[1], &c, 1);
        m_thread.join();
    }
    for (int fd : {m_fd, m_wake[0], m_wake[1]})
        if (fd >= 0)
            ::close(fd);
}

bool EchoResponder::start(const QString &prefix)
{
    m_fd = createTun("echo0");
    if (m_fd < 0 || ::pipe2(m_wake, O_CLOEXEC) != 0)
        return false;
    ip({u"link"_s, u"set"_s, u"echo0"_s, u"up"_s});
    ip({u"addr"_s, u"add"_s, u"10.98.0.1/32"_s, u"dev"_s, u"echo0"_s});
    ip({u"route"_s, u"add"_s, prefix, u"dev"_s, u"echo0"_s});
    m_thread = std::thread([this] { run(); });
    return true;
}

void EchoResponder::answer(const QString &address, int delayMs)
{
    std::lock_guard guard(m_lock);
    m_delays.insert(*net::parseDottedQuad(address), delayMs);
}

void EchoResponder::answerAlternating(const QString &address, int firstMs, int secondMs)
{
    std::lock_guard guard(m_lock);
    m_delays.insert(*net::parseDottedQuad(address), firstMs);
    m_second.insert(*net::parseDottedQuad(address), secondMs);
}

void EchoResponder::dropEvery(const QString &address, int n)
{
    std::lock_guard guard(m_lock);
    m_dropEvery.insert(*net::parseDottedQuad(address), n);
}

int EchoResponder::requests(const QString &address) const
{
    std::lock_guard guard(m_lock);
    return m_seen.value(*net::parseDottedQuad(address));
}

void EchoResponder::run()
{
    using Clock = std::chrono::steady_clock;
    std::multimap<Clock::time_point, QByteArray> due;
    for (;;) {
        int wait = -1;
        // With nothing queued the wait stays -1 and poll sleeps until a packet or the wake byte.
        // An overdue reply gives 0, not a negative number, which would mean no timeout.
        if (!due.empty())
            wait = int(std::max<qint64>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(due.begin()->first - Clock::now()).count()));
        pollfd p[2] = {{m_fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        ::poll(p, 2, wait);
        if (p[1].revents)
            return;
        if (p[0].revents & POLLIN) {
            unsigned char packet[2048];
            const ssize_t n = ::read(m_fd, packet, sizeof packet);
            if (n >= ssize_t(sizeof(iphdr) + sizeof(icmphdr))) {
                auto *ip = reinterpret_cast<iphdr *>(packet);
                const size_t headerLength = size_t(ip->ihl) * 4;
                auto *icmp = reinterpret_cast<icmphdr *>(packet + headerLength);
                if (ip->version == 4 && ip->protocol == IPPROTO_ICMP && icmp->type == ICMP_ECHO) {
                    const quint32 to = qFromBigEndian(ip->daddr);
                    int delay = -1;
                    {
                        std::lock_guard guard(m_lock);
                        // Counted before any drop, so requests() includes unanswered ones.
                        // Counting starts at 1: odd requests get the first delay, even ones the
                        // second, and a drop setting of 3 silences the 3rd, 6th and so on,
                        // whatever delay was chosen.
                        const int seen = ++m_seen[to];
                        delay = m_delays.value(to, -1);
                        if (m_second.contains(to) && seen % 2 == 0)
                            delay = m_second.value(to);
                        if (const int n = m_dropEvery.value(to); n > 0 && seen % n == 0)
                            delay = -1;
                    }
                    if (delay >= 0) {
                        std::swap(ip->saddr, ip->daddr);
                        ip->ttl = 64;
                        // The checksum field lies inside the summed bytes, so it must be zero
                        // while the sum is taken.
                        ip->check = 0;
                        ip->check = qToBigEndian(checksum(packet, headerLength));
                        icmp->type = ICMP_ECHOREPLY;
                        icmp->checksum = 0;
                        icmp->checksum = qToBigEndian(checksum(packet + headerLength, size_t(n) - headerLength));
                        // Ordered by due time, so a short delay overtakes a longer one queued
                        // earlier; a multimap keeps replies that fall due at the same instant.
                        due.emplace(Clock::now() + std::chrono::milliseconds(delay),
                                    QByteArray(reinterpret_cast<const char *>(packet), int(n)));
                    }
                }
            }
        }
        while (!due.empty() && due.begin()->first <= Clock::now()) {
            [[maybe_unused]] const ssize_t w = ::write(m_fd, due.begin()->second.constData(),
                                                       size_t(due.begin()->second.size()));
            due.erase(due.begin());
        }
    }
}

} // namespace nivora::test
