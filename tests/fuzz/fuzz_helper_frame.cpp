// SPDX-License-Identifier: MIT
// The wire between the GUI and the root helper: the input is the byte
// stream one side reads, fed through a socket pair whose writing end is
// closed once everything is written, so the frame reader ends at the end of
// the input instead of waiting. The stream is read twice: as the helper
// reads requests (a binary attachment after a NUL allowed) and as the GUI
// reads replies and events (none allowed). Each frame read is handed to
// every record reader of the protocol, and its attachment to the unpackers
// of routes and of addresses, with the count the frame announces and with
// the one its size implies.
//
// Properties: what a reader accepts comes back unchanged when written out
// and read again, over JSON and in the packed form; a frame read is read
// again the same after it is written.
#include "fuzz_support.h"

#include "protocol.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtEndian>

#include <sys/socket.h>
#include <unistd.h>

using namespace nivora;
using namespace nivora::helper;
using namespace Qt::StringLiterals;

namespace {

// Frames read from one input, at most.
constexpr int MaxFrames = 16;
// Never reached: the writing end is closed before the reader starts.
constexpr int ReadTimeoutMs = 5000;
// How much more than the input still holds a frame may announce.
constexpr quint32 ShortBodySlack = 4096;

// How much of the input is worth feeding: up to the first frame announcing
// far more than the input still holds (but no more than a frame may be).
// The reader makes room for the announced length before it reads, up to
// 32 MiB, so such inputs would only be slow; a frame announcing a little
// more than is left still tries the short body, and one announcing more
// than a frame may be still reaches the reader.
qsizetype feedable(const QByteArray &bytes)
{
    qsizetype at = 0;
    while (bytes.size() - at >= 4) {
        const quint32 length = qFromBigEndian<quint32>(bytes.constData() + at);
        const qsizetype left = bytes.size() - at - 4;
        if (length <= left) {
            at += 4 + length;
            continue;
        }
        if (length <= MaxFrameBytes && length - quint64(left) > ShortBodySlack)
            return at;
        break;
    }
    return bytes.size();
}

// A socket pair holding `bytes` with the writing end already closed; gives
// the reading end.
int streamOf(const QByteArray &bytes)
{
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        fuzz::failed("socketpair", __FILE__, __LINE__);
    qsizetype at = 0;
    while (at < bytes.size()) {
        const ssize_t n = ::send(fds[0], bytes.constData() + at, size_t(bytes.size() - at), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n <= 0)
            fuzz::failed("the input does not fit the socket buffer (use a smaller -max_len)", __FILE__, __LINE__);
        at += n;
    }
    ::close(fds[0]);
    return fds[1];
}

void checkRoutes(const QList<net::RouteRow> &rows)
{
    FUZZ_CHECK(routesFromJson(toJson(rows)) == rows);
    FUZZ_CHECK(unpackRoutes(packRoutes(rows), QJsonValue(qint64(rows.size()))) == rows);
}

void unpackAttachment(const QByteArray &attachment, const QJsonValue &rowCount)
{
    if (const auto rows = unpackRoutes(attachment, rowCount)) {
        FUZZ_CHECK(rowCount.toDouble() == double(rows->size()));
        FUZZ_CHECK(packRoutes(*rows) == attachment);
        checkRoutes(*rows);
    }
}

void unpackHosts(const QByteArray &attachment, const QJsonValue &count)
{
    if (const auto hosts = unpackAddresses(attachment, count)) {
        FUZZ_CHECK(count.toDouble() == double(hosts->size()));
        FUZZ_CHECK(packAddresses(*hosts) == attachment);
    }
}

// Every record reader on one value.
void readRecords(const QJsonValue &value)
{
    if (const auto row = routeFromJson(value))
        FUZZ_CHECK(routeFromJson(toJson(*row)) == row);
    if (const auto rows = routesFromJson(value))
        checkRoutes(*rows);
    if (const auto props = entryPropertiesFromJson(value))
        FUZZ_CHECK(entryPropertiesFromJson(toJson(*props)) == props);
    if (const auto status = linkStatusFromJson(value)) {
        const auto again = linkStatusFromJson(toJson(*status));
        FUZZ_CHECK(again && again->handle == status->handle && again->state == status->state
                   && again->entryName == status->entryName && again->dnsServers == status->dnsServers
                   && again->bytesSent == status->bytesSent && again->bytesReceived == status->bytesReceived);
    }
    if (const auto handle = handleFromJson(value))
        FUZZ_CHECK(*handle >= 1);
}

void readFrameRecords(const QJsonObject &frame, const QByteArray &attachment)
{
    readRecords(frame);
    for (const QJsonValue &v : frame)
        readRecords(v);
    for (const char16_t *key : {u"args", u"result", u"status"}) {
        const QJsonValue inner = frame.value(QString::fromUtf16(key));
        for (const QJsonValue &v : inner.toObject())
            readRecords(v);
        for (const QJsonValue &v : inner.toArray())
            readRecords(v);
    }
    unpackAttachment(attachment, frame.value(u"args"_s).toObject().value(u"rowCount"_s));
    unpackAttachment(attachment, QJsonValue(qint64(attachment.size() / PackedRouteBytes)));
    unpackHosts(attachment, frame.value(u"args"_s).toObject().value(u"hostCount"_s));
    unpackHosts(attachment, QJsonValue(qint64(attachment.size() / 4)));

    const net::OpResult op = opResultFromJson(frame);
    FUZZ_CHECK(op.ok || op.errnum != 0);
    const net::BatchResult batch = batchResultFromJson(frame, 7);
    if (!frame.value(u"ok"_s).toBool())
        FUZZ_CHECK(batch.failed == 7 && batch.succeeded == 0);
}

// A frame written out reads back the same.
void checkRewrite(const QJsonObject &frame, const QByteArray &attachment)
{
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        fuzz::failed("socketpair", __FILE__, __LINE__);
    FUZZ_CHECK(writeFrame(fds[0], frame, 0, attachment));
    ::close(fds[0]);
    QJsonObject again;
    QByteArray againAttachment;
    FUZZ_CHECK(readFrame(fds[1], &again, ReadTimeoutMs, &againAttachment));
    FUZZ_CHECK(again == frame);
    FUZZ_CHECK(againAttachment == attachment);
    ::close(fds[1]);
}

void readStream(const QByteArray &bytes, bool withAttachments)
{
    const int fd = streamOf(bytes);
    for (int i = 0; i < MaxFrames; ++i) {
        QJsonObject frame;
        QByteArray attachment;
        if (!readFrame(fd, &frame, ReadTimeoutMs, withAttachments ? &attachment : nullptr))
            break;
        readFrameRecords(frame, attachment);
        checkRewrite(frame, attachment);
    }
    ::close(fd);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray bytes = fuzz::bytesOf(data, size);
    bytes.truncate(feedable(bytes));
    readStream(bytes, true);
    readStream(bytes, false);
    return 0;
}
