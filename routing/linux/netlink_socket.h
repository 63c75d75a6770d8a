// SPDX-License-Identifier: MIT
// A small rtnetlink client: table dumps and batched change requests on one
// socket. Not thread-safe: one instance per thread.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

struct nlmsghdr;

namespace nivora::net {

class NetlinkSocket
{
public:
    NetlinkSocket();
    ~NetlinkSocket();
    NetlinkSocket(const NetlinkSocket &) = delete;
    NetlinkSocket &operator=(const NetlinkSocket &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    int openError() const { return m_openError; }

    // Sends a dump request (a header with NLM_F_DUMP and `body`) and hands
    // every reply message to `onMessage`. Returns 0 or an errno value.
    int dump(quint16 type, const QByteArray &body, const std::function<void(const nlmsghdr *)> &onMessage);

    // The kernel's answer to one change request.
    struct Ack
    {
        int error = 0;   // 0 or a positive errno value
        QString message; // the kernel's extended explanation, when it gave one
    };

    // Sends change requests in large batches on this socket and gives one
    // answer per request, in order: the kernel's error for each request that
    // failed, success for the others. `requests` holds complete messages
    // back to back, each padded to the netlink alignment (as NetlinkMessage
    // builds them); their sequence numbers and acknowledgement flags are
    // filled in here. `onChunk`, when set, hears after each batch which
    // requests have their final answers: those before `end`. `beforeChunk`,
    // when set, is asked before the requests [begin, end) go: false keeps
    // them and every later one from the kernel (each answered ECANCELED).
    using ChunkDone = std::function<void(qsizetype end, const QList<Ack> &acks)>;
    using ChunkGate = std::function<bool(qsizetype begin, qsizetype end)>;
    QList<Ack> transact(QByteArray requests, const ChunkDone &onChunk = {}, const ChunkGate &beforeChunk = {});

private:
    int receiveInto(QByteArray &buffer);

    int m_fd = -1;
    int m_openError = 0;
    quint32 m_seq = 0;
    quint32 m_portId = 0;
};

// Building messages: a header followed by the fixed part and attributes.
class NetlinkMessage
{
public:
    NetlinkMessage(quint16 type, quint16 flags);
    // Builds the message at the end of `out` instead (finish() then gives
    // nothing): many requests in one buffer, without one allocation each.
    NetlinkMessage(QByteArray *out, quint16 type, quint16 flags);
    template<typename T>
    void appendFixed(const T &fixed) { appendRaw(&fixed, sizeof(T)); }
    void addAttr(quint16 type, const void *data, int length);
    void addU32(quint16 type, quint32 value) { addAttr(type, &value, sizeof(value)); }
    QByteArray finish();

private:
    void appendRaw(const void *data, int length);
    QByteArray m_data;
    QByteArray *m_out = &m_data;
    qsizetype m_start = 0;
};

// Walks the attributes that follow a fixed part of `fixedSize` bytes in `h`.
void forEachAttr(const nlmsghdr *h, int fixedSize, const std::function<void(quint16 type, const void *data, int length)> &fn);

} // namespace nivora::net
