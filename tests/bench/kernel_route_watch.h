// SPDX-License-Identifier: MIT
// Follows, from the kernel's own route and link notifications, how many
// routes of one block of /24 destinations the main IPv4 table holds, and the
// moments the count first reached a target or fell back to zero. It runs on
// a thread of its own, so it sees the kernel's table change even while the
// thread that asked for the change is still busy.
//
// The kernel sends no notification for routes it removes with their
// interface (a tunnel that goes down takes its routes with it), so the count
// is kept per interface and an interface that goes down or away empties its
// share.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace nivora::bench {

// CLOCK_MONOTONIC in nanoseconds: the clock of QElapsedTimer and of every
// moment this watch reports.
int64_t monotonicNs();

class KernelRouteWatch
{
public:
    // The block: `count` /24 destinations from `firstDestination` (host
    // byte order) on, 256 addresses apart.
    KernelRouteWatch(uint32_t firstDestination, int count);
    ~KernelRouteWatch();
    KernelRouteWatch(const KernelRouteWatch &) = delete;
    KernelRouteWatch &operator=(const KernelRouteWatch &) = delete;

    // Subscribes and starts the thread. False with `error` set when it cannot.
    bool start(std::string *error);

    // At a quiet moment: counts again from a dump of the table and forgets
    // the moments seen so far. Returns the count.
    int recount();

    int routes() const;
    // When the count first reached `full` (the block's size), and first fell
    // to zero, since the last recount(); 0 while it has not.
    int64_t fullAt() const;
    int64_t emptyAt() const;
    // Of the routes that left since the last recount(): deleted by a request,
    // and gone with their interface.
    int deleted() const;
    int goneWithInterface() const;
    // Notifications were lost at some time (the receive buffer overflowed):
    // the count was taken again from a dump then.
    bool overflowed() const;

private:
    struct Route
    {
        bool ours = false;
        int oif = 0;
    };
    Route parseRoute(const void *message) const;
    void run();
    void handle(const char *data, int length);
    void dumpInto(std::map<int, int> &counts);
    void setCounts(std::map<int, int> counts);
    void noteChange(); // with m_mutex held

    uint32_t m_first;
    int m_count;
    int m_fd = -1;
    int m_wake = -1; // eventfd: stop or recount requested
    std::thread m_thread;

    mutable std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_stop = false;
    bool m_recountAsked = false;
    int m_recounts = 0;
    std::map<int, int> m_perInterface;
    int m_total = 0;
    int64_t m_fullAt = 0;
    int64_t m_emptyAt = 0;
    int m_deleted = 0;
    int m_goneWithInterface = 0;
    bool m_overflowed = false;
};

} // namespace nivora::bench
