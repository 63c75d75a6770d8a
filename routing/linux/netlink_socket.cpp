// SPDX-License-Identifier: MIT
#include "netlink_socket.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace nivora::net {

namespace {

// Requests go out in chunks of this many bytes, and every chunk's answers
// are read before the next, so the receive buffer never overflows however
// long the list. Only the last request of a chunk asks for an
// acknowledgement: the kernel answers a failing request with an error
// whether or not one was asked for, and handles a chunk's requests in
// order, so once the last one is answered every failure of the chunk has
// arrived and the requests without an answer succeeded.
constexpr int ChunkBytes = 64 * 1024;
// Room for one datagram. A larger one arrives truncated, and receiveInto reports it as EMSGSIZE.
constexpr int ReceiveBytes = 256 * 1024;

// Rounds up to the netlink alignment of 4: 17 becomes 20, and 20 stays 20.
int align(int n) { return (n + NLMSG_ALIGNTO - 1) & ~(NLMSG_ALIGNTO - 1); }

} // namespace

// A failure here is not thrown: m_fd stays negative and m_openError keeps the errno, which dump
// and transact then report on each call.
NetlinkSocket::NetlinkSocket()
{
    m_fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (m_fd < 0) {
        m_openError = errno;
        return;
    }
    const int on = 1;
    // Small acknowledgements (no copy of the request) and readable reasons.
    ::setsockopt(m_fd, SOL_NETLINK, NETLINK_CAP_ACK, &on, sizeof(on));
    ::setsockopt(m_fd, SOL_NETLINK, NETLINK_EXT_ACK, &on, sizeof(on));
    const int size = 1024 * 1024;
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
    ::setsockopt(m_fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof(size));
    // The port id is left at zero, so the kernel picks a free one at bind. It is read back below
    // because the kernel's answers carry it and both readers match on it.
    sockaddr_nl local {};
    local.nl_family = AF_NETLINK;
    if (::bind(m_fd, reinterpret_cast<sockaddr *>(&local), sizeof(local)) != 0) {
        m_openError = errno;
        ::close(m_fd);
        m_fd = -1;
        return;
    }
    socklen_t len = sizeof(local);
    ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&local), &len);
    m_portId = local.nl_pid;
}

NetlinkSocket::~NetlinkSocket()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// Reads one datagram from the kernel and shrinks the buffer to its length. Returns 0 or a negative
// errno, while dump and the acks use positive ones, so callers flip the sign.
int NetlinkSocket::receiveInto(QByteArray &buffer)
{
    // Back to full size on each call, since the previous one shrank the buffer to its datagram.
    buffer.resize(ReceiveBytes);
    for (;;) {
        sockaddr_nl from {};
        iovec iov {buffer.data(), size_t(buffer.size())};
        msghdr msg {};
        msg.msg_name = &from;
        msg.msg_namelen = sizeof(from);
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        const ssize_t n = ::recvmsg(m_fd, &msg, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -errno;
        }
        if (from.nl_pid != 0) // only the kernel speaks to us
            continue;
        if (msg.msg_flags & MSG_TRUNC)
            return -EMSGSIZE;
        buffer.resize(n);
        return 0;
    }
}

// Sends one dump request and blocks until the kernel ends the listing; returns 0 or a positive
// errno. The pointer given to onMessage points into the receive buffer and is valid only during
// that call. An error can follow messages already delivered, so callers must check the result
// before using what they gathered.
int NetlinkSocket::dump(quint16 type, const QByteArray &body, const std::function<void(const nlmsghdr *)> &onMessage)
{
    if (m_fd < 0)
        return m_openError ? m_openError : EBADF;
    NetlinkMessage request(type, NLM_F_REQUEST | NLM_F_DUMP);
    QByteArray bytes = request.finish();
    bytes.append(body);
    auto *h = reinterpret_cast<nlmsghdr *>(bytes.data());
    // finish() counted only the header, so the length is set again with the body included: 16
    // bytes plus an 8-byte ifaddrmsg gives 24.
    h->nlmsg_len = quint32(bytes.size());
    h->nlmsg_seq = ++m_seq;
    h->nlmsg_pid = 0;
    if (::send(m_fd, bytes.constData(), size_t(bytes.size()), 0) < 0)
        return errno;

    QByteArray buffer;
    for (;;) {
        if (const int rc = receiveInto(buffer); rc < 0)
            return -rc;
        int left = int(buffer.size());
        for (auto *m = reinterpret_cast<const nlmsghdr *>(buffer.constData()); NLMSG_OK(m, unsigned(left));
             m = NLMSG_NEXT(m, left)) {
            // Leftover answers to an earlier exchange that ended early carry an older sequence
            // number and are passed over.
            if (m->nlmsg_seq != m_seq || m->nlmsg_pid != m_portId)
                continue;
            // A listing may span many datagrams; the end of one means nothing until this message
            // arrives.
            if (m->nlmsg_type == NLMSG_DONE)
                return 0;
            if (m->nlmsg_type == NLMSG_ERROR) {
                const auto *e = static_cast<const nlmsgerr *>(NLMSG_DATA(m));
                return e->error ? -e->error : 0;
            }
            onMessage(m);
        }
    }
}

// Returns one ack per request, in the order of the buffer. The buffer is taken by value because
// sequence numbers and flags are written into it.
QList<NetlinkSocket::Ack> NetlinkSocket::transact(QByteArray requests, const ChunkDone &onChunk,
                                                  const ChunkGate &beforeChunk)
{
    // Where each request starts.
    QList<qsizetype> offsets;
    offsets.reserve(requests.size() / 64);
    for (qsizetype at = 0; at + qsizetype(sizeof(nlmsghdr)) <= requests.size();) {
        const auto *h = reinterpret_cast<const nlmsghdr *>(requests.constData() + at);
        // A length below the header size might never advance the scan, and one past the end would
        // read outside the buffer. Parsing stops there, so the acks cover just the requests before
        // that point.
        if (h->nlmsg_len < sizeof(nlmsghdr) || at + qsizetype(h->nlmsg_len) > requests.size())
            break;
        offsets.append(at);
        at += align(int(h->nlmsg_len));
    }
    QList<Ack> acks(offsets.size());
    if (m_fd < 0) {
        for (Ack &a : acks)
            a.error = m_openError ? m_openError : EBADF;
        return acks;
    }
    // Consecutive numbers let an answer be traced to its request by subtraction. With m_seq at 10
    // and three requests, they get 11 to 13 and m_seq ends at 13.
    const quint32 firstSeq = m_seq + 1;
    m_seq += quint32(offsets.size());
    for (qsizetype i = 0; i < offsets.size(); ++i) {
        auto *h = reinterpret_cast<nlmsghdr *>(requests.data() + offsets[i]);
        h->nlmsg_seq = firstSeq + quint32(i);
        h->nlmsg_flags &= ~NLM_F_ACK;
    }
    // The end is the next request's start, so it includes alignment padding; the last request runs
    // to the end of the buffer.
    auto endOf = [&](qsizetype i) { return i + 1 < offsets.size() ? offsets[i + 1] : requests.size(); };

    QByteArray buffer;
    qsizetype next = 0;
    while (next < offsets.size()) {
        // One chunk: as many whole requests as fit.
        const qsizetype begin = next;
        const qsizetype chunkStart = offsets[begin];
        // The first request is taken whatever its size, so one larger than ChunkBytes still goes
        // out, alone, and the loop moves on.
        ++next;
        while (next < offsets.size() && endOf(next) - chunkStart <= ChunkBytes)
            ++next;
        const qsizetype count = next - begin;
        if (beforeChunk && !beforeChunk(begin, next)) {
            // Earlier chunks keep their results, since they were settled before this one was
            // offered to the gate.
            for (qsizetype i = begin; i < acks.size(); ++i)
                acks[i].error = ECANCELED;
            return acks;
        }
        // The chunk's last request asks for the acknowledgement.
        reinterpret_cast<nlmsghdr *>(requests.data() + offsets[next - 1])->nlmsg_flags |= NLM_F_ACK;
        const quint32 lastSeq = firstSeq + quint32(next - 1);
        ssize_t sent;
        do {
            sent = ::send(m_fd, requests.constData() + chunkStart, size_t(endOf(next - 1) - chunkStart), 0);
        } while (sent < 0 && errno == EINTR);
        if (sent < 0) {
            const int err = errno;
            // Nothing from this chunk on has reached the kernel, so all of it gets the send error.
            for (qsizetype i = begin; i < acks.size(); ++i)
                acks[i].error = err;
            return acks;
        }
        // Collect this chunk's failures, up to the last request's answer.
        bool lastAnswered = false;
        while (!lastAnswered) {
            if (const int rc = receiveInto(buffer); rc < 0) {
                // Whatever was not answered is unknown: count it as failed.
                for (qsizetype i = begin; i < begin + count; ++i)
                    if (!acks[i].error)
                        acks[i].error = -rc;
                // Later chunks were never sent; they fail with the same error.
                for (qsizetype i = begin + count; i < acks.size(); ++i)
                    acks[i].error = -rc;
                return acks;
            }
            int left = int(buffer.size());
            for (auto *m = reinterpret_cast<const nlmsghdr *>(buffer.constData()); NLMSG_OK(m, unsigned(left));
                 m = NLMSG_NEXT(m, left)) {
                if (m->nlmsg_type != NLMSG_ERROR || m->nlmsg_pid != m_portId)
                    continue;
                // Signed 64-bit arithmetic makes an older number negative instead of wrapping:
                // with firstSeq 11, a stale 9 gives -2 and is skipped below.
                const qint64 index = qint64(m->nlmsg_seq) - qint64(firstSeq);
                if (index < begin || index >= begin + count)
                    continue;
                // The rest of the datagram is still read after this; the outer loop ends only once
                // it is used up.
                if (m->nlmsg_seq == lastSeq)
                    lastAnswered = true;
                const auto *e = static_cast<const nlmsgerr *>(NLMSG_DATA(m));
                Ack &ack = acks[index];
                // The kernel sends errno negated, and zero for a plain acknowledgement.
                ack.error = e->error ? -e->error : 0;
                if (ack.error && (m->nlmsg_flags & NLM_F_ACK_TLVS)) {
                    // With NETLINK_CAP_ACK the request is not echoed: the
                    // attributes follow the error header directly.
                    const int fixed = int(sizeof(nlmsgerr));
                    forEachAttr(m, fixed, [&](quint16 type, const void *data, int length) {
                        if (type == NLMSGERR_ATTR_MSG && length > 0)
                            ack.message = QString::fromUtf8(static_cast<const char *>(data),
                                                            qstrnlen(static_cast<const char *>(data), size_t(length)));
                    });
                }
            }
        }
        // Entries before `next` are final at this point; later ones are still undecided.
        if (onChunk)
            onChunk(next, acks);
    }
    return acks;
}

NetlinkMessage::NetlinkMessage(quint16 type, quint16 flags)
    : NetlinkMessage(nullptr, type, flags)
{
}

// With `out`, the message is appended to the caller's buffer, so many requests can be queued for
// one transact. m_start remembers where this one begins. Without it, the message builds in its own
// m_data.
NetlinkMessage::NetlinkMessage(QByteArray *out, quint16 type, quint16 flags)
    : m_out(out ? out : &m_data)
    , m_start(m_out->size())
{
    nlmsghdr h {};
    h.nlmsg_type = type;
    h.nlmsg_flags = flags;
    appendRaw(&h, sizeof(h));
}

// Pads with zeros so that whatever follows starts aligned, as the kernel's parser expects.
void NetlinkMessage::appendRaw(const void *data, int length)
{
    m_out->append(static_cast<const char *>(data), length);
    m_out->append(align(length) - length, '\0');
}

void NetlinkMessage::addAttr(quint16 type, const void *data, int length)
{
    rtattr a {};
    a.rta_type = type;
    // The attribute's length covers its 4-byte header and the payload but not the padding: one
    // byte of data gives 5, yet takes 8 in the buffer.
    a.rta_len = quint16(RTA_LENGTH(length));
    m_out->append(reinterpret_cast<const char *>(&a), sizeof(a));
    appendRaw(data, length);
}

// Call it after the last attribute, since the length is measured from the buffer as it stands. The
// header is located afresh because appending may have moved the data. A message in a caller's
// buffer returns an empty array; its bytes are already in place.
QByteArray NetlinkMessage::finish()
{
    reinterpret_cast<nlmsghdr *>(m_out->data() + m_start)->nlmsg_len = quint32(m_out->size() - m_start);
    return m_out == &m_data ? m_data : QByteArray();
}

void forEachAttr(const nlmsghdr *h, int fixedSize,
                 const std::function<void(quint16 type, const void *data, int length)> &fn)
{
    // Attributes start after the header and the aligned fixed struct: 16 plus 8 is 24 for an
    // ifaddrmsg.
    const int offset = NLMSG_HDRLEN + align(fixedSize);
    int left = int(h->nlmsg_len) - offset;
    if (left <= 0)
        return;
    const auto *a = reinterpret_cast<const rtattr *>(reinterpret_cast<const char *>(h) + offset);
    // The mask strips the nested and byte-order flag bits, so callers can compare plain attribute
    // types.
    for (; RTA_OK(a, left); a = RTA_NEXT(a, left))
        fn(a->rta_type & NLA_TYPE_MASK, RTA_DATA(a), int(RTA_PAYLOAD(a)));
}

} // namespace nivora::net
