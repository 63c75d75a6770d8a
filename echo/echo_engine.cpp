// SPDX-License-Identifier: MIT
#include "echo_engine.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace nivora::echo {

namespace {

// Serves echo requests from one poll loop: take turns a request line into a packet and a table
// entry, readReplies matches replies to entries, and expire reports those past their deadline. The
// client's token stays in the table, while the packet carries the identifier and sequence number
// that lead back to it. Answers gather in m_out and are written together at the end of a round.
std::uint16_t checksum(const unsigned char *p, std::size_t n)
{
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < n; i += 2)
        sum += std::uint32_t(p[i]) << 8 | p[i + 1];
    // An odd last byte is the high half of a word whose low half is zero.
    if (n & 1)
        sum += std::uint32_t(p[n - 1]) << 8;
    // One fold can carry again: 0x1ffff becomes 0x10000, then 1.
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return std::uint16_t(~sum);
}

} // namespace

EchoEngine::EchoEngine(int socket, std::uint16_t identifier)
    : m_socket(socket)
    , m_identifier(identifier)
{
}

void EchoEngine::answer(const std::string &line) { m_out += line + '\n'; }

// The allowance refills with elapsed time up to MaxPerSecond, so after a quiet second a full burst
// may pass. Fractions are kept between calls; half a second earns half of MaxPerSecond.
bool EchoEngine::allowedNow()
{
    const Clock::time_point now = Clock::now();
    m_allowance = std::min<double>(
        MaxPerSecond, m_allowance + std::chrono::duration<double>(now - m_lastRefill).count() * MaxPerSecond);
    m_lastRefill = now;
    if (m_allowance < 1)
        return false;
    m_allowance -= 1;
    return true;
}

// Refusals are answered by token and also return true. The address and the table are checked
// before the rate, so those refusals use up no allowance, whereas a failed send does.
bool EchoEngine::take(const Request &r)
{
    if (const char *why = addressRefusal(r.address)) {
        answer(refusedLine(r.token, why));
        return true;
    }
    if (int(m_pending.size()) >= MaxInFlight) {
        answer(refusedLine(r.token, "busy"));
        return true;
    }
    if (!allowedNow()) {
        answer(refusedLine(r.token, "rate"));
        return true;
    }
    // A sequence number no request in flight holds (at most 64 are).
    do
        ++m_sequence;
    while (m_pending.contains(m_sequence));

    // Zeroed, so the checksum field is 0 while the checksum is computed. The array holds
    // MaxPayloadBytes at most, so payloadBytes must be within that before it gets here.
    unsigned char packet[sizeof(icmphdr) + MaxPayloadBytes] = {};
    auto *header = reinterpret_cast<icmphdr *>(packet);
    header->type = ICMP_ECHO;
    header->code = 0;
    header->un.echo.id = htons(m_identifier);
    header->un.echo.sequence = htons(m_sequence);
    // The filler runs from 0x20 to 0x5f and starts again at byte 64.
    for (int i = 0; i < r.payloadBytes; ++i)
        packet[sizeof(icmphdr) + std::size_t(i)] = static_cast<unsigned char>(0x20 + i % 64);
    const std::size_t length = sizeof(icmphdr) + std::size_t(r.payloadBytes);
    header->checksum = htons(checksum(packet, length));

    ::setsockopt(m_socket, IPPROTO_IP, IP_TTL, &r.ttl, sizeof r.ttl);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(r.address);
    const Clock::time_point sent = Clock::now();
    if (::sendto(m_socket, packet, length, 0, reinterpret_cast<const sockaddr *>(&to), sizeof to) < 0) {
        answer(refusedLine(r.token, "send-" + std::to_string(errno)));
        return true;
    }
    // Entered only after a successful send. Replies are read on this same thread, so none can be
    // handled before its entry exists.
    m_pending[m_sequence] = Pending{r.token, r.address, sent, sent + std::chrono::milliseconds(r.timeoutMs)};
    return true;
}

void EchoEngine::readReplies()
{
    unsigned char buffer[2048];
    for (;;) {
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t got =
            ::recvfrom(m_socket, buffer, sizeof buffer, MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&from), &fromLength);
        // Taken before any parsing, so that work is not counted in the round trip.
        const Clock::time_point arrived = Clock::now();
        if (got < 0)
            return; // EAGAIN: all read; anything else: the next poll tells
        if (std::size_t(got) < sizeof(iphdr))
            continue;
        // A raw socket delivers the IP header as well. Its length is given in 32-bit words: 5
        // means the ICMP header starts at byte 20, and options move it further.
        const std::size_t offset = std::size_t(reinterpret_cast<const iphdr *>(buffer)->ihl) * 4;
        if (std::size_t(got) < offset + sizeof(icmphdr))
            continue;
        const auto *reply = reinterpret_cast<const icmphdr *>(buffer + offset);
        if (reply->type != ICMP_ECHOREPLY || ntohs(reply->un.echo.id) != m_identifier)
            continue;
        const auto it = m_pending.find(ntohs(reply->un.echo.sequence));
        // A reply from another address leaves the entry waiting for the right one. A duplicate or
        // late reply finds no entry, since the first answer or the deadline removed it.
        if (it == m_pending.end() || ntohl(from.sin_addr.s_addr) != it->second.address)
            continue;
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(arrived - it->second.sent).count();
        answer(replyLine(it->second.token, us));
        m_pending.erase(it);
    }
}

void EchoEngine::expire()
{
    const Clock::time_point now = Clock::now();
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        if (it->second.deadline <= now) {
            answer(lostLine(it->second.token));
            it = m_pending.erase(it);
        } else {
            ++it;
        }
    }
}

int EchoEngine::run(int in, int out)
{
    std::string input;
    for (;;) {
        // -1 makes poll wait without a limit when nothing is in flight.
        int waitMs = -1;
        for (const auto &[sequence, p] : m_pending) {
            // Rounded up: with 0.4 ms left, poll waits 1 ms instead of spinning on 0.
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(p.deadline - Clock::now()).count();
            // A deadline already past gives 0, because a negative value would make poll wait for
            // ever.
            waitMs = waitMs < 0 ? int(std::max<long long>(left, 0)) : std::min(waitMs, int(std::max<long long>(left, 0)));
        }
        pollfd fds[2] = {{in, POLLIN, 0}, {m_socket, POLLIN, 0}};
        const int ready = ::poll(fds, 2, waitMs);
        if (ready < 0 && errno != EINTR)
            return 1;
        // Replies are read before expire runs, so one already waiting in the socket still counts
        // even if its deadline has just passed.
        if (ready > 0 && (fds[1].revents & POLLIN))
            readReplies();
        if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            char chunk[512];
            const ssize_t n = ::read(in, chunk, sizeof chunk);
            if (n < 0 && errno != EINTR && errno != EAGAIN)
                return 1;
            if (n == 0)
                return 0; // the client is gone, and with it whoever wanted the answers
            if (n > 0) {
                input.append(chunk, std::size_t(n));
                // Takes every whole line in order; a part line stays in input for the next read.
                for (std::size_t end; (end = input.find('\n')) != std::string::npos;) {
                    const auto request = parseRequest(std::string_view(input).substr(0, end));
                    if (!request) {
                        writeWhole(out, "error protocol\n", WriteVia::File);
                        return 3;
                    }
                    take(*request);
                    input.erase(0, end + 1);
                }
                // What remains has no newline yet, so this bounds the memory an endless line can
                // take.
                if (input.size() > MaxLineBytes) {
                    writeWhole(out, "error protocol\n", WriteVia::File);
                    return 3;
                }
            }
        }
        expire();
        if (!m_out.empty()) {
            if (!writeWhole(out, m_out, WriteVia::File))
                return 1;
            m_out.clear();
        }
    }
}

} // namespace nivora::echo
