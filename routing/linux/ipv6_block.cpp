// SPDX-License-Identifier: MIT
#include "linux_net_platform.h"
#include "netlink_socket.h"

#include <QtEndian>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <linux/rtnetlink.h>

using namespace Qt::StringLiterals;

namespace nivora::net {

namespace {

struct Prefix6
{
    const char *address;
    quint8 length;
};

// Everything a default route would carry, and all global unicast
// addresses whatever the other routes' metrics.
constexpr Prefix6 BlockedPrefixes[] = {{"::", 0}, {"2000::", 3}};
// Ahead of any default route a router advertisement or DHCP installs.
constexpr quint32 BlockMetric = 1;

void appendBlockMessage(QByteArray *out, const Prefix6 &prefix, bool create)
{
    NetlinkMessage msg(out, create ? RTM_NEWROUTE : RTM_DELROUTE,
                       quint16(NLM_F_REQUEST | (create ? (NLM_F_CREATE | NLM_F_EXCL) : 0)));
    rtmsg rtm {};
    rtm.rtm_family = AF_INET6;
    rtm.rtm_dst_len = prefix.length;
    rtm.rtm_table = RT_TABLE_MAIN;
    rtm.rtm_protocol = LinuxNetPlatform::Ipv6BlockProtocol;
    rtm.rtm_type = RTN_UNREACHABLE;
    rtm.rtm_scope = create ? RT_SCOPE_UNIVERSE : RT_SCOPE_NOWHERE;
    msg.appendFixed(rtm);
    if (prefix.length > 0) {
        in6_addr dst {};
        ::inet_pton(AF_INET6, prefix.address, &dst);
        msg.addAttr(RTA_DST, &dst, sizeof(dst));
    }
    msg.addU32(RTA_PRIORITY, BlockMetric);
    msg.finish();
}

} // namespace

OpResult LinuxNetPlatform::blockIpv6(bool block)
{
    QByteArray requests;
    for (const Prefix6 &prefix : BlockedPrefixes)
        appendBlockMessage(&requests, prefix, block);
    const QList<NetlinkSocket::Ack> acks = m_socket->transact(requests);
    for (qsizetype i = 0; i < acks.size(); ++i) {
        const int err = acks[i].error;
        // Already there (made by an earlier start), already gone, or no
        // IPv6 on this machine: the state asked for holds.
        if (err == 0 || err == EAFNOSUPPORT || (block && err == EEXIST) || (!block && err == ESRCH))
            continue;
        return OpResult::failure(err, u"%1 %2/%3: %4"_s.arg(block ? u"blocking"_s : u"unblocking"_s,
                                                              QString::fromLatin1(BlockedPrefixes[i].address))
                                          .arg(BlockedPrefixes[i].length)
                                          .arg(QString::fromLocal8Bit(std::strerror(err))));
    }
    return OpResult::success();
}

} // namespace nivora::net
