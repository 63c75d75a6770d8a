// SPDX-License-Identifier: MIT
// bench_netlink_floor: the least work the kernel asks for to add and delete
// a list of /24 or /32 routes through a gateway, as a floor for the client's
// own route code. Plain C++ and raw rtnetlink, no Qt, no library.
//
// Requests are packed into 64 KiB buffers, one sendmsg each. Only the last
// request of a buffer asks for an acknowledgement; the kernel still answers
// every request that fails with an error message of its own, so the replies
// are read until the last request's answer arrives, and every error on the
// way is counted as a failed row.
//
//   bench_netlink_floor [--dev NAME --gateway A.B.C.D] [--routes N] [--runs N]
//                       [--prefix 24|32] [--realm N] [--only add|delete]
//
// With --dev the routes go through that existing interface (the caller's
// namespace); without it the program moves into a network namespace of its
// own (root needed) with a TUN interface holding 172.31.250.2/24 and uses
// the gateway 172.31.250.1. Destinations are 10.64.0.0/24, 10.64.1.0/24, ...
// or with --prefix 32 the hosts 10.64.0.0, 10.64.0.1, ... --realm adds
// the route realm attribute (RTA_FLOW) to every request, as the helper
// marks its own routes. --only delete deletes without adding first: with
// routes that do not exist every row fails, which checks the failure count.
//
// One line per run on standard output:
//   run 1 add_ms=12.345 add_failed=0 delete_ms=10.987 delete_failed=0
// then, with several runs, a line of medians.
#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_tun.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr size_t BufferBytes = 64 * 1024;
constexpr uint32_t FirstDestination = 0x0A400000u; // 10.64.0.0
constexpr uint32_t OwnAddress = 0xAC1FFA02u;        // 172.31.250.2, on the TUN of a run without --dev
constexpr uint32_t OwnGateway = 0xAC1FFA01u;        // 172.31.250.1

int64_t nowNs()
{
    timespec ts {};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

struct Outcome
{
    double ms = 0;
    int failed = 0;
    int firstError = 0; // errno of the first failed row
    bool repliesLost = false; // the receive buffer overflowed: the count is short
};

class RouteSocket
{
public:
    bool open()
    {
        m_fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
        if (m_fd < 0)
            return false;
        sockaddr_nl local {};
        local.nl_family = AF_NETLINK;
        if (::bind(m_fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0)
            return false;
        socklen_t len = sizeof local;
        if (::getsockname(m_fd, reinterpret_cast<sockaddr *>(&local), &len) != 0)
            return false;
        m_port = local.nl_pid;
        // Error answers carry only the header of the failed request, not all
        // of it: less to copy, and the count is all that is wanted.
        const int on = 1;
        ::setsockopt(m_fd, SOL_NETLINK, NETLINK_CAP_ACK, &on, sizeof on);
        // Room for a whole buffer's worth of error answers (every row of a
        // buffer may fail). FORCE needs root; the plain one is the fallback.
        const int room = 8 * 1024 * 1024;
        if (::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof room) != 0)
            ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
        m_reply.resize(256 * 1024);
        return true;
    }
    ~RouteSocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    // Routes of this prefix length (24 or 32), with this realm (0: none).
    void setShape(int prefix, uint32_t realm)
    {
        m_prefix = prefix;
        m_realm = realm;
    }

    // Adds or deletes `count` routes from FirstDestination on, through
    // `gateway` on `ifindex`.
    Outcome change(bool add, int count, uint32_t gateway, int ifindex)
    {
        const size_t size = requestSize();
        Outcome out;
        std::vector<char> buffer(BufferBytes);
        const int64_t start = nowNs();
        int next = 0;
        while (next < count) {
            size_t used = 0;
            uint32_t lastSeq = 0;
            nlmsghdr *last = nullptr;
            while (next < count) {
                if (used + size > buffer.size())
                    break;
                const uint32_t step = m_prefix == 32 ? 1 : 256;
                last = fill(buffer.data() + used, size, add, FirstDestination + uint32_t(next) * step, gateway,
                            ifindex);
                lastSeq = last->nlmsg_seq;
                used += size;
                ++next;
            }
            last->nlmsg_flags |= NLM_F_ACK;
            if (!send(buffer.data(), used)) {
                // Nothing of this buffer reached the kernel: all its rows failed.
                out.failed += int(used / size);
                if (!out.firstError)
                    out.firstError = errno;
                continue;
            }
            if (!readUntil(lastSeq, out))
                break;
        }
        out.ms = double(nowNs() - start) / 1e6;
        return out;
    }

private:
    size_t requestSize() const { return NLMSG_ALIGN(NLMSG_LENGTH(sizeof(rtmsg)) + (m_realm ? 4 : 3) * RTA_SPACE(4)); }

    nlmsghdr *fill(char *at, size_t size, bool add, uint32_t destination, uint32_t gateway, int ifindex)
    {
        std::memset(at, 0, size);
        auto *h = reinterpret_cast<nlmsghdr *>(at);
        h->nlmsg_len = uint32_t(size);
        h->nlmsg_type = add ? RTM_NEWROUTE : RTM_DELROUTE;
        h->nlmsg_flags = NLM_F_REQUEST | (add ? NLM_F_CREATE | NLM_F_EXCL : 0);
        h->nlmsg_seq = ++m_seq;
        h->nlmsg_pid = 0;
        auto *rtm = static_cast<rtmsg *>(NLMSG_DATA(h));
        rtm->rtm_family = AF_INET;
        rtm->rtm_dst_len = uint8_t(m_prefix);
        rtm->rtm_table = RT_TABLE_MAIN;
        rtm->rtm_protocol = RTPROT_BOOT; // what `ip route add` and the client use
        rtm->rtm_type = RTN_UNICAST;
        rtm->rtm_scope = add ? RT_SCOPE_UNIVERSE : RT_SCOPE_NOWHERE;
        auto *rta = reinterpret_cast<rtattr *>(at + NLMSG_LENGTH(sizeof(rtmsg)));
        const uint32_t dst = htonl(destination);
        const uint32_t gw = htonl(gateway);
        const uint32_t oif = uint32_t(ifindex);
        for (auto [type, value] : {std::pair {RTA_DST, dst}, std::pair {RTA_GATEWAY, gw}, std::pair {RTA_OIF, oif},
                                   std::pair {RTA_FLOW, m_realm}}) {
            if (type == RTA_FLOW && !m_realm)
                break;
            rta->rta_type = type;
            rta->rta_len = RTA_LENGTH(4);
            std::memcpy(RTA_DATA(rta), &value, 4);
            rta = reinterpret_cast<rtattr *>(reinterpret_cast<char *>(rta) + RTA_SPACE(4));
        }
        return h;
    }

    bool send(const char *data, size_t length)
    {
        sockaddr_nl kernel {};
        kernel.nl_family = AF_NETLINK;
        iovec iov {const_cast<char *>(data), length};
        msghdr msg {};
        msg.msg_name = &kernel;
        msg.msg_namelen = sizeof kernel;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        for (;;) {
            const ssize_t n = ::sendmsg(m_fd, &msg, 0);
            if (n >= 0)
                return size_t(n) == length;
            if (errno != EINTR)
                return false;
        }
    }

    // Reads answers until the one for `lastSeq`; every error answer on the
    // way is a failed row. False when the socket itself fails.
    bool readUntil(uint32_t lastSeq, Outcome &out)
    {
        for (;;) {
            const ssize_t n = ::recv(m_fd, m_reply.data(), m_reply.size(), 0);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                if (errno == ENOBUFS) { // answers were dropped: keep reading, but say so
                    out.repliesLost = true;
                    continue;
                }
                std::fprintf(stderr, "bench_netlink_floor: recv: %s\n", std::strerror(errno));
                return false;
            }
            int left = int(n);
            for (auto *h = reinterpret_cast<nlmsghdr *>(m_reply.data()); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
                if (h->nlmsg_type != NLMSG_ERROR || h->nlmsg_pid != m_port)
                    continue;
                const auto *e = static_cast<const nlmsgerr *>(NLMSG_DATA(h));
                if (e->error != 0) {
                    ++out.failed;
                    if (!out.firstError)
                        out.firstError = -e->error;
                }
                if (h->nlmsg_seq == lastSeq)
                    return true;
            }
        }
    }

    int m_fd = -1;
    int m_prefix = 24;
    uint32_t m_realm = 0;
    uint32_t m_port = 0;
    uint32_t m_seq = 0;
    std::vector<char> m_reply;
};

// A network namespace of this process's own with a TUN holding 172.31.250.2/24.
// Returns the TUN's index (its descriptor stays open for the program's life),
// or 0.
int ownNamespaceAndTun()
{
    if (::unshare(CLONE_NEWNET) != 0) {
        std::fprintf(stderr, "bench_netlink_floor: unshare: %s (run as root)\n", std::strerror(errno));
        return 0;
    }
    const int tun = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    ifreq ifr {};
    ifr.ifr_flags = IFF_TUN | IFF_NO_PI;
    std::strncpy(ifr.ifr_name, "floor0", IFNAMSIZ - 1);
    if (tun < 0 || ::ioctl(tun, TUNSETIFF, &ifr) != 0) {
        std::fprintf(stderr, "bench_netlink_floor: cannot make a TUN interface: %s\n", std::strerror(errno));
        return 0;
    }
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    auto setAddr = [&](unsigned long request, uint32_t value) {
        auto *sin = reinterpret_cast<sockaddr_in *>(&ifr.ifr_addr);
        sin->sin_family = AF_INET;
        sin->sin_addr.s_addr = htonl(value);
        return ::ioctl(s, request, &ifr) == 0;
    };
    bool ok = setAddr(SIOCSIFADDR, OwnAddress) && setAddr(SIOCSIFNETMASK, 0xffffff00u);
    ok = ok && ::ioctl(s, SIOCGIFFLAGS, &ifr) == 0;
    ifr.ifr_flags |= IFF_UP;
    ok = ok && ::ioctl(s, SIOCSIFFLAGS, &ifr) == 0;
    ::close(s);
    if (!ok) {
        std::fprintf(stderr, "bench_netlink_floor: cannot set up floor0: %s\n", std::strerror(errno));
        return 0;
    }
    return int(if_nametoindex("floor0"));
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

int usage()
{
    std::fprintf(stderr,
                 "usage: bench_netlink_floor [--dev NAME --gateway A.B.C.D] [--routes N] [--runs N] "
                 "[--prefix 24|32] [--realm N] [--only add|delete]\n");
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    std::string dev, only;
    uint32_t gateway = 0, realm = 0;
    int routes = 20000, runs = 1, prefix = 24;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            return usage();
        const char *value = argv[++i];
        if (arg == "--dev") {
            dev = value;
        } else if (arg == "--gateway") {
            in_addr a {};
            if (::inet_pton(AF_INET, value, &a) != 1)
                return usage();
            gateway = ntohl(a.s_addr);
        } else if (arg == "--routes") {
            routes = std::atoi(value);
        } else if (arg == "--runs") {
            runs = std::atoi(value);
        } else if (arg == "--prefix") {
            prefix = std::atoi(value);
        } else if (arg == "--realm") {
            realm = uint32_t(std::strtoul(value, nullptr, 0));
        } else if (arg == "--only") {
            only = value;
        } else {
            return usage();
        }
    }
    if (routes <= 0 || routes > 100000 || runs <= 0 || (prefix != 24 && prefix != 32)
        || (!only.empty() && only != "add" && only != "delete") || dev.empty() != (gateway == 0))
        return usage();

    int ifindex = 0;
    if (dev.empty()) {
        ifindex = ownNamespaceAndTun();
        gateway = OwnGateway;
    } else {
        ifindex = int(if_nametoindex(dev.c_str()));
        if (!ifindex)
            std::fprintf(stderr, "bench_netlink_floor: no interface %s\n", dev.c_str());
    }
    if (!ifindex)
        return 1;

    RouteSocket socket;
    socket.setShape(prefix, realm);
    if (!socket.open()) {
        std::fprintf(stderr, "bench_netlink_floor: netlink socket: %s\n", std::strerror(errno));
        return 1;
    }
    const bool doAdd = only != "delete", doDelete = only != "add";
    std::vector<double> adds, deletes;
    bool lost = false;
    for (int run = 1; run <= runs; ++run) {
        std::printf("run %d", run);
        for (const bool add : {true, false}) {
            if (add ? !doAdd : !doDelete)
                continue;
            const Outcome o = socket.change(add, routes, gateway, ifindex);
            const char *verb = add ? "add" : "delete";
            std::printf(" %s_ms=%.3f %s_failed=%d", verb, o.ms, verb, o.failed);
            if (o.firstError)
                std::printf(" %s_first_error=\"%s\"", verb, std::strerror(o.firstError));
            (add ? adds : deletes).push_back(o.ms);
            lost = lost || o.repliesLost;
        }
        std::printf("\n");
    }
    if (runs > 1) {
        std::printf("median of %d runs, %d routes:", runs, routes);
        if (doAdd)
            std::printf(" add %.1f ms", median(adds));
        if (doDelete)
            std::printf(" delete %.1f ms", median(deletes));
        std::printf("\n");
    }
    if (lost) {
        std::printf("warning: the receive buffer overflowed; failure counts are too low\n");
        return 3;
    }
    return 0;
}
