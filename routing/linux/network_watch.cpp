// SPDX-License-Identifier: MIT
#include "network_watch.h"

#include <QSocketNotifier>

#include <cerrno>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

namespace nivora::net {

namespace {

// Turns the kernel's route, address and link notices into one gathered Change for the listener. A
// socket notifier runs readAll, which drains the non-blocking socket and only sets flags in
// m_pending; the single-shot m_settle timer later hands those flags over and clears them. watch
// and holdRoutes together decide which multicast groups the socket belongs to, and no group is
// joined until watch asks for it.
constexpr int DefaultSettleMs = 200;
// Room for the notifications of a busy moment; more are counted as lost.
constexpr int ReceiveBytes = 1024 * 1024;

// The header's table field has only 8 bits, so an RTA_TABLE attribute, which carries the full
// 32-bit id, overrides it when present.
unsigned tableOf(const nlmsghdr *h, const rtmsg *rtm)
{
    unsigned table = rtm->rtm_table;
    // Bytes left for attributes: a 60-byte message less 28 (16 of netlink header, 12 of rtmsg)
    // leaves 32. RTA_NEXT counts this down as it steps.
    int len = int(h->nlmsg_len) - int(NLMSG_LENGTH(sizeof(rtmsg)));
    for (auto *a = reinterpret_cast<const rtattr *>(reinterpret_cast<const char *>(rtm) + NLMSG_ALIGN(sizeof(rtmsg)));
         RTA_OK(a, len); a = RTA_NEXT(a, len))
        if (a->rta_type == RTA_TABLE && RTA_PAYLOAD(a) >= sizeof(quint32))
            table = *static_cast<const quint32 *>(RTA_DATA(a));
    return table;
}

} // namespace

NetworkWatch::NetworkWatch(QObject *parent)
    : QObject(parent)
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(DefaultSettleMs);
    connect(&m_settle, &QTimer::timeout, this, [this] {
        // Emptied before the call, so whatever the listener sets off, such as holdRoutes(false),
        // gathers in a fresh Change and starts the timer again.
        const Change change = std::exchange(m_pending, {});
        if (change.any() && m_listener)
            m_listener(change);
    });
    m_fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (m_fd < 0)
        return;
    const int size = ReceiveBytes;
    // The forced size may pass the system's limit but needs CAP_NET_ADMIN; without it the plain
    // option is capped at that limit.
    if (::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    sockaddr_nl local {};
    local.nl_family = AF_NETLINK;
    if (::bind(m_fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) {
        ::close(m_fd);
        m_fd = -1;
        return;
    }
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { readAll(); });
}

NetworkWatch::~NetworkWatch()
{
    // The notifier goes first, as it must not watch a closed descriptor.
    m_notifier.reset();
    if (m_fd >= 0)
        ::close(m_fd);
}

void NetworkWatch::setGroup(unsigned group, bool on)
{
    const int g = int(group);
    ::setsockopt(m_fd, SOL_NETLINK, on ? NETLINK_ADD_MEMBERSHIP : NETLINK_DROP_MEMBERSHIP, &g, sizeof g);
}

void NetworkWatch::watch(bool routes, bool addresses)
{
    if (m_fd < 0)
        return;
    // During a hold only the wish is recorded below; holdRoutes(false) then joins the group if
    // m_routes is set.
    if (routes != m_routes && !m_held)
        setGroup(RTNLGRP_IPV4_ROUTE, routes);
    if (addresses != m_addresses) {
        setGroup(RTNLGRP_LINK, addresses);
        setGroup(RTNLGRP_IPV4_IFADDR, addresses);
        setGroup(RTNLGRP_IPV6_IFADDR, addresses);
    }
    m_routes = routes;
    m_addresses = addresses;
}

void NetworkWatch::holdRoutes(bool hold)
{
    if (m_fd < 0 || hold == m_held)
        return;
    m_held = hold;
    if (!m_routes)
        return;
    setGroup(RTNLGRP_IPV4_ROUTE, !hold);
    if (hold)
        return;
    // Route changes made during the hold were never delivered, so both kinds are assumed.
    m_pending.defaultRoutes = m_pending.hostRoutes = true;
    if (!m_settle.isActive())
        m_settle.start();
}

void NetworkWatch::readAll()
{
    char buffer[16384];
    for (;;) {
        sockaddr_nl from {};
        socklen_t fromLen = sizeof from;
        const ssize_t n = ::recvfrom(m_fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &fromLen);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // The kernel had more to say than the socket could hold.
            if (errno == ENOBUFS)
                m_pending.lost = true;
            break;
        }
        if (from.nl_pid != 0)
            continue; // only the kernel tells of changes (whatever is read, the tables are read again)
        int len = int(n);
        for (auto *h = reinterpret_cast<const nlmsghdr *>(buffer); NLMSG_OK(h, unsigned(len)); h = NLMSG_NEXT(h, len)) {
            switch (h->nlmsg_type) {
            case RTM_NEWROUTE:
            case RTM_DELROUTE: {
                // Leaves the switch only; the loop goes on to the next message in the buffer.
                if (h->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg)))
                    break;
                const auto *rtm = static_cast<const rtmsg *>(NLMSG_DATA(h));
                if (rtm->rtm_family != AF_INET || tableOf(h, rtm) != RT_TABLE_MAIN)
                    break;
                if (rtm->rtm_dst_len == 0)
                    m_pending.defaultRoutes = true;
                else if (rtm->rtm_dst_len == 32 && h->nlmsg_type == RTM_DELROUTE)
                    m_pending.hostRoutes = true;
                break;
            }
            case RTM_NEWADDR:
            case RTM_DELADDR:
                m_pending.addresses = true;
                break;
            case RTM_NEWLINK:
            case RTM_DELLINK:
                m_pending.links = true;
                break;
            default:
                break;
            }
        }
    }
    // A running timer is not restarted, so a steady stream of notices cannot put off the listener:
    // with 200 ms, notices at 0 and 150 are both reported at about 200.
    if (m_pending.any() && !m_settle.isActive())
        m_settle.start();
}

} // namespace nivora::net
