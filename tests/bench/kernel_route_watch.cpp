// SPDX-License-Identifier: MIT
#include "kernel_route_watch.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

namespace nivora::bench {

// The monotonic clock does not jump when the system time is set, and it is shared by all
// processes, so stamps taken here can be set against the fullAt() and emptyAt() moments.
int64_t monotonicNs()
{
    timespec ts {};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// `firstDestination` is in host byte order and `count` is the number of consecutive /24s from
// there. Sockets and thread come only with start().
KernelRouteWatch::KernelRouteWatch(uint32_t firstDestination, int count)
    : m_first(firstDestination)
    , m_count(count)
{
}

// The thread is joined before the descriptors are closed, because run() polls and reads both. If
// start() failed or was never called there is no thread, and only the descriptors that were opened
// are closed.
KernelRouteWatch::~KernelRouteWatch()
{
    if (m_thread.joinable()) {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        // run() waits in poll without a timeout, so setting m_stop alone would not be noticed
        // until the next notification.
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wake, &one, sizeof one);
        m_thread.join();
    }
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_wake >= 0)
        ::close(m_wake);
}

// Subscribes first and counts afterwards: a route change made between the two steps then waits in
// m_fd's queue, where the other order would miss it. The thread starts last, when the counts are
// in place. On failure `error` is filled in, and the destructor closes what was opened.
bool KernelRouteWatch::start(std::string *error)
{
    m_fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    sockaddr_nl local {};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_IPV4_ROUTE | RTMGRP_LINK;
    if (m_fd < 0 || m_wake < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) {
        *error = std::string("route notifications: ") + std::strerror(errno);
        return false;
    }
    // 20000 notifications arrive in a burst: room for all of them.
    const int room = 64 * 1024 * 1024;
    // Plain SO_RCVBUF is capped by the system's limit, so there is no fallback to it: the start
    // fails if the forced size is refused.
    if (::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof room) != 0) {
        *error = std::string("SO_RCVBUFFORCE: ") + std::strerror(errno);
        return false;
    }
    std::map<int, int> counts;
    dumpInto(counts);
    setCounts(std::move(counts));
    m_thread = std::thread([this] { run(); });
    return true;
}

// Decides whether a route message is about one of the watched /24s and through which interface it
// goes. Used for dump answers and live notifications alike, so both count by the same rule.
KernelRouteWatch::Route KernelRouteWatch::parseRoute(const void *message) const
{
    const auto *h = static_cast<const nlmsghdr *>(message);
    Route route;
    if (h->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg)))
        return route;
    const auto *r = static_cast<const rtmsg *>(NLMSG_DATA(h));
    if (r->rtm_family != AF_INET || r->rtm_dst_len != 24)
        return route;
    // The header field has only eight bits; an RTA_TABLE attribute carries the full table number
    // and replaces it.
    uint32_t table = r->rtm_table;
    uint32_t destination = 0;
    bool hasDestination = false;
    int left = int(RTM_PAYLOAD(h));
    for (auto *a = RTM_RTA(r); RTA_OK(a, left); a = RTA_NEXT(a, left)) {
        // The three attributes wanted here are four bytes each. Skipping the other sizes keeps the
        // memcpy below within the attribute.
        if (RTA_PAYLOAD(a) != 4)
            continue;
        uint32_t value = 0;
        std::memcpy(&value, RTA_DATA(a), 4);
        if (a->rta_type == RTA_TABLE)
            table = value;
        else if (a->rta_type == RTA_DST) {
            destination = ntohl(value);
            hasDestination = true;
        } else if (a->rta_type == RTA_OIF)
            route.oif = int(value);
    }
    const uint32_t offset = destination - m_first;
    route.ours = hasDestination && table == RT_TABLE_MAIN && offset % 256 == 0 && offset / 256 < uint32_t(m_count);
    return route;
}

// Asks the kernel for its IPv4 routes and adds the watched ones to `counts` by interface. It uses
// a blocking socket of its own, so the dump's answers do not mix with the notifications queued on
// m_fd. It takes no lock, which lets the getters go on while a long dump is read.
void KernelRouteWatch::dumpInto(std::map<int, int> &counts)
{
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0)
        return;
    struct
    {
        nlmsghdr h;
        rtmsg r;
    } request {};
    request.h.nlmsg_len = sizeof request;
    request.h.nlmsg_type = RTM_GETROUTE;
    request.h.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.h.nlmsg_seq = 1;
    request.r.rtm_family = AF_INET;
    if (::send(fd, &request, sizeof request, 0) < 0) {
        ::close(fd);
        return;
    }
    std::vector<char> buffer(256 * 1024);
    // A dump is spread over many messages and usually several reads; NLMSG_DONE marks its end.
    for (bool done = false; !done;) {
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        int left = int(n);
        for (auto *h = reinterpret_cast<nlmsghdr *>(buffer.data()); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
            if (h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR) {
                done = true;
                break;
            }
            if (h->nlmsg_type == RTM_NEWROUTE)
                if (const Route route = parseRoute(h); route.ours)
                    ++counts[route.oif];
        }
    }
    ::close(fd);
}

// Begins a new measurement: the given counts become the starting point, and the moments and
// removal counters go back to zero. A set that is already complete here gets no m_fullAt until a
// later change is noted.
void KernelRouteWatch::setCounts(std::map<int, int> counts)
{
    std::lock_guard lock(m_mutex);
    m_perInterface = std::move(counts);
    m_total = 0;
    for (const auto &[oif, n] : m_perInterface)
        m_total += n;
    m_fullAt = m_emptyAt = 0;
    m_deleted = m_goneWithInterface = 0;
}

// Call with m_mutex held, after changing m_perInterface. Each moment is stamped once and then
// stays until setCounts() clears it. Empty needs a step down from a positive total, so a watch
// that starts with no routes is not reported as emptied.
void KernelRouteWatch::noteChange()
{
    int total = 0;
    for (const auto &[oif, n] : m_perInterface)
        total += n;
    const int before = m_total;
    m_total = total;
    if (total >= m_count && !m_fullAt)
        m_fullAt = monotonicNs();
    if (total == 0 && before > 0 && !m_emptyAt)
        m_emptyAt = monotonicNs();
}

// Applies one received buffer, which may hold several messages, under a single lock, so that a
// getter sees the state before or after the whole buffer.
void KernelRouteWatch::handle(const char *data, int length)
{
    std::lock_guard lock(m_mutex);
    for (auto *h = reinterpret_cast<const nlmsghdr *>(data); NLMSG_OK(h, length); h = NLMSG_NEXT(h, length)) {
        if (h->nlmsg_type == RTM_NEWROUTE || h->nlmsg_type == RTM_DELROUTE) {
            const Route route = parseRoute(h);
            if (!route.ours)
                continue;
            int &n = m_perInterface[route.oif];
            if (h->nlmsg_type == RTM_NEWROUTE) {
                // Counted per interface because a link that goes down takes away only its own
                // routes.
                ++n;
            } else if (n > 0) {
                --n;
                // Only deletes that lower a count are recorded; one for an interface already at
                // zero changes nothing.
                ++m_deleted;
            }
            noteChange();
        } else if (h->nlmsg_type == RTM_NEWLINK || h->nlmsg_type == RTM_DELLINK) {
            if (h->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg)))
                continue;
            const auto *link = static_cast<const ifinfomsg *>(NLMSG_DATA(h));
            if (h->nlmsg_type == RTM_NEWLINK && (link->ifi_flags & IFF_UP))
                continue;
            // Down or gone: the kernel has dropped the routes through it.
            const auto it = m_perInterface.find(link->ifi_index);
            if (it == m_perInterface.end() || it->second == 0)
                continue;
            // The kernel sends no RTM_DELROUTE for IPv4 routes that vanish with their link, so
            // they are written off here. With 20000 routes on the interface, this adds 20000, sets
            // its count to zero and may stamp m_emptyAt. A later RTM_DELLINK for it finds zero and
            // is skipped, so nothing is counted twice.
            m_goneWithInterface += it->second;
            it->second = 0;
            noteChange();
        }
    }
}

// The watcher thread. Each round waits for either descriptor, reads m_fd until it is empty, and
// only then looks at the stop and recount requests, so notifications already queued are applied
// before a recount replaces the counts.
void KernelRouteWatch::run()
{
    std::vector<char> buffer(1024 * 1024);
    for (;;) {
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wake, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            return;
        bool lost = false;
        for (;;) {
            const ssize_t n = ::recv(m_fd, buffer.data(), buffer.size(), 0);
            if (n > 0) {
                handle(buffer.data(), int(n));
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == ENOBUFS) {
                // ENOBUFS means the kernel dropped notifications, so the running counts can no
                // longer be trusted. The rest of the queue is still read before the table is
                // counted afresh.
                lost = true;
                continue;
            }
            break; // EAGAIN: all read
        }
        bool recount = false;
        {
            std::lock_guard lock(m_mutex);
            if (m_stop)
                return;
            recount = m_recountAsked;
        }
        if (lost || recount) {
            uint64_t ignored = 0;
            // Reading resets the eventfd's counter; otherwise poll would return at once in every
            // following round.
            [[maybe_unused]] const ssize_t n = ::read(m_wake, &ignored, sizeof ignored);
            std::map<int, int> counts;
            dumpInto(counts);
            int64_t fullAt = 0, emptyAt = 0;
            {
                // setCounts() clears both moments, so they are saved first for the case where only
                // notifications were lost.
                std::lock_guard lock(m_mutex);
                fullAt = m_fullAt;
                emptyAt = m_emptyAt;
            }
            setCounts(std::move(counts));
            std::lock_guard lock(m_mutex);
            if (recount) {
                m_recountAsked = false;
                // Raised under the mutex together with the new counts, so a waiter in recount()
                // that sees the number also sees the total belonging to it.
                ++m_recounts;
                m_done.notify_all();
            } else {
                // Lost notifications: the count is right again, the moments
                // seen so far stand.
                m_fullAt = fullAt;
                m_emptyAt = emptyAt;
                // Stays set from here on; a later recount does not clear it.
                m_overflowed = true;
                noteChange();
            }
        }
    }
}

// Has the watcher thread count the kernel's table again and blocks until that is done. The moments
// and removal counters start over as well, so this can separate two phases of a measurement. Needs
// a successful start(), since the thread does the work.
int KernelRouteWatch::recount()
{
    std::unique_lock lock(m_mutex);
    m_recountAsked = true;
    const int target = m_recounts + 1;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_wake, &one, sizeof one);
    // The wait releases the mutex, which run() needs to publish the result. Comparing a counter
    // with the target also guards against spurious wake-ups.
    m_done.wait(lock, [&] { return m_recounts >= target; });
    return m_total;
}

int KernelRouteWatch::routes() const
{
    std::lock_guard lock(m_mutex);
    return m_total;
}

// Zero until the total has reached the watched count since the last setCounts(); otherwise a
// monotonicNs() value.
int64_t KernelRouteWatch::fullAt() const
{
    std::lock_guard lock(m_mutex);
    return m_fullAt;
}

// Zero until the total has fallen from above zero to none; otherwise a monotonicNs() value.
int64_t KernelRouteWatch::emptyAt() const
{
    std::lock_guard lock(m_mutex);
    return m_emptyAt;
}

// Routes removed one by one with a notification each; those lost with a link are in
// goneWithInterface() instead.
int KernelRouteWatch::deleted() const
{
    std::lock_guard lock(m_mutex);
    return m_deleted;
}

int KernelRouteWatch::goneWithInterface() const
{
    std::lock_guard lock(m_mutex);
    return m_goneWithInterface;
}

bool KernelRouteWatch::overflowed() const
{
    std::lock_guard lock(m_mutex);
    return m_overflowed;
}

} // namespace nivora::bench
