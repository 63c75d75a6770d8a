// SPDX-License-Identifier: MIT
#include "protocol.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QtEndian>

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace nivora::helper {

namespace {

// Waits until `fd` is ready for `events` or the deadline passes.
bool waitFor(int fd, short events, qint64 deadlineMs, QElapsedTimer &clock)
{
    // The deadline counts from when the caller started the clock, so repeated calls with the same
    // clock share one allowance. Each poll lasts at most a second, after which the time left is
    // worked out again; an interrupted poll goes round the same way.
    for (;;) {
        const qint64 left = deadlineMs - clock.elapsed();
        if (left <= 0)
            return false;
        pollfd p {fd, events, 0};
        const int rc = ::poll(&p, 1, int(qMin<qint64>(left, 1000)));
        if (rc < 0 && errno != EINTR)
            return false;
        // Zero means that this slice ran out, not the deadline. A hangup or socket error counts as
        // ready, so that the caller's next send or recv meets the condition itself and ends the
        // transfer.
        if (rc > 0)
            return (p.revents & (events | POLLHUP | POLLERR)) != 0;
    }
}

// One clock covers the whole buffer, however many sends it takes. After a false return part of the
// data may already be out, so the stream can't carry another frame: the reader would take its
// first bytes for the rest of this one.
bool writeAll(int fd, const char *data, qint64 size, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (size > 0) {
        // MSG_NOSIGNAL turns a vanished peer into an EPIPE error instead of a SIGPIPE, whose
        // default action ends the process. MSG_DONTWAIT keeps a full socket buffer from blocking
        // here, outside the reach of the deadline.
        const ssize_t n = ::send(fd, data, size_t(size), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            data += n;
            size -= n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!waitFor(fd, POLLOUT, timeoutMs, clock))
                return false;
            continue;
        }
        return false;
    }
    return true;
}

// The clock belongs to the caller, so the length and the body of a frame are read against one
// deadline. It is looked at only when no data is waiting; bytes already taken are not put back on
// failure.
bool readAll(int fd, char *data, qint64 size, int timeoutMs, QElapsedTimer &clock)
{
    while (size > 0) {
        const ssize_t n = ::recv(fd, data, size_t(size), MSG_DONTWAIT);
        if (n > 0) {
            data += n;
            size -= n;
            continue;
        }
        // The loop never asks for zero bytes, so a zero return is the end of the stream, even
        // halfway through a frame.
        if (n == 0)
            return false; // peer closed
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!waitFor(fd, POLLIN, timeoutMs, clock))
                return false;
            continue;
        }
        return false;
    }
    return true;
}

// A missing key or a value that is not a string gives an empty string.
QString text(const QJsonObject &o, const char *key) { return o.value(QLatin1StringView(key)).toString(); }

} // namespace

// A frame is a four-byte big-endian length, the compact JSON and, with an attachment, a zero byte
// followed by the raw bytes. The length leaves out its own four bytes: 20 bytes of JSON with an
// 8-byte attachment announce 20 + 1 + 8 = 29, and 33 bytes are sent.
bool writeFrame(int fd, const QJsonObject &object, int timeoutMs, const QByteArray &attachment)
{
    const QByteArray body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    const qint64 size = body.size() + (attachment.isEmpty() ? 0 : 1 + attachment.size());
    // Refused before anything is sent, so the stream stays usable, and before the size is narrowed
    // to 32 bits.
    if (size > MaxFrameBytes)
        return false;
    const quint32 length = qToBigEndian(quint32(size));
    QByteArray frame;
    frame.reserve(4 + size);
    frame.append(reinterpret_cast<const char *>(&length), 4);
    frame.append(body);
    if (!attachment.isEmpty()) {
        // A zero byte can mark the end of the JSON because the writer escapes control characters
        // inside strings, so the text never holds a raw one.
        frame.append('\0');
        frame.append(attachment);
    }
    return writeAll(fd, frame.constData(), frame.size(), timeoutMs);
}

// The timeout includes the wait for the first byte. On failure `object` is left as it was, but
// `attachment` may already have been replaced, since it is split off before the JSON is parsed.
bool readFrame(int fd, QJsonObject *object, int timeoutMs, QByteArray *attachment)
{
    QElapsedTimer clock;
    clock.start();
    quint32 be = 0;
    if (!readAll(fd, reinterpret_cast<char *>(&be), 4, timeoutMs, clock))
        return false;
    const quint32 length = qFromBigEndian(be);
    // The length comes from the peer, so it is bounded before a buffer of that size is allocated.
    if (length == 0 || length > MaxFrameBytes)
        return false;
    QByteArray body(qsizetype(length), '\0');
    if (!readAll(fd, body.data(), length, timeoutMs, clock))
        return false;
    // Only the first zero byte separates, so the attachment may hold zeros of its own. A caller
    // that passes no place for an attachment refuses a frame that carries one.
    if (const qsizetype nul = body.indexOf('\0'); nul >= 0) {
        if (!attachment)
            return false;
        *attachment = body.mid(nul + 1);
        // Cut after the attachment has been copied out; the parser would reject the leftover bytes
        // as garbage after the document.
        body.truncate(nul);
    } else if (attachment) {
        // Keeps a buffer reused between frames from showing the previous frame's attachment.
        attachment->clear();
    }
    QJsonParseError error {};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    *object = doc.object();
    return true;
}

QJsonArray toJson(const net::RouteRow &row)
{
    return {qint64(row.destination), qint64(row.mask),  qint64(row.gateway), row.ifindex,
            int(row.type),           int(row.protocol), qint64(row.metric),  qint64(row.table)};
}

std::optional<net::RouteRow> routeFromJson(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    const QJsonArray a = value.toArray();
    if (a.size() != 8)
        return std::nullopt;
    quint64 v[8];
    for (int i = 0; i < 8; ++i) {
        const QJsonValue item = a[i];
        if (!item.isDouble())
            return std::nullopt;
        // The range is tested before the cast because converting a double that doesn't fit is
        // undefined. Casting back then exposes fractions: 1.5 becomes 1, which differs from 1.5,
        // and the row is refused.
        const double d = item.toDouble();
        // Whole numbers within 32 bits; the ranges of each field are checked below.
        if (d < 0 || d > 4294967295.0 || d != double(quint64(d)))
            return std::nullopt;
        v[i] = quint64(d);
    }
    return net::routeFromNumbers(v);
}

QJsonArray toJson(const QList<net::RouteRow> &rows)
{
    QJsonArray array;
    for (const net::RouteRow &row : rows)
        array.append(toJson(row));
    return array;
}

// One bad row refuses the whole list, so a caller never acts on part of a batch. An empty array is
// valid and gives an empty list.
std::optional<QList<net::RouteRow>> routesFromJson(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    const QJsonArray array = value.toArray();
    if (array.size() > MaxBatchRows)
        return std::nullopt;
    QList<net::RouteRow> rows;
    rows.reserve(array.size());
    for (const QJsonValue &v : array) {
        const auto row = routeFromJson(v);
        if (!row)
            return std::nullopt;
        rows.append(*row);
    }
    return rows;
}

// Each row takes bytes 0 to 25: destination, mask, gateway and interface index at 0, 4, 8 and 12,
// type and protocol as single bytes at 16 and 17, metric at 18 and table at 22. The buffer starts
// uninitialised, so PackedRouteBytes must agree with this layout, as must unpackRoutes.
QByteArray packRoutes(const QList<net::RouteRow> &rows)
{
    QByteArray packed(rows.size() * PackedRouteBytes, Qt::Uninitialized);
    uchar *p = reinterpret_cast<uchar *>(packed.data());
    for (const net::RouteRow &r : rows) {
        qToBigEndian(r.destination, p);
        qToBigEndian(r.mask, p + 4);
        qToBigEndian(r.gateway, p + 8);
        qToBigEndian(quint32(r.ifindex), p + 12);
        p[16] = r.type;
        p[17] = r.protocol;
        qToBigEndian(r.metric, p + 18);
        qToBigEndian(r.table, p + 22);
        p += PackedRouteBytes;
    }
    return packed;
}

std::optional<QList<net::RouteRow>> unpackRoutes(const QByteArray &packed, const QJsonValue &rowCount)
{
    if (!rowCount.isDouble())
        return std::nullopt;
    const double count = rowCount.toDouble();
    // The count is bounded first, which keeps the casts and the product in range. The size must
    // then match exactly, so the loop below can't read past the data and no trailing bytes go
    // unnoticed.
    if (count < 0 || count > MaxBatchRows || count != double(qint64(count))
        || packed.size() != qint64(count) * PackedRouteBytes)
        return std::nullopt;
    QList<net::RouteRow> rows(static_cast<qsizetype>(count));
    const uchar *p = reinterpret_cast<const uchar *>(packed.constData());
    for (net::RouteRow &row : rows) {
        // Puts the numbers in the same order as the JSON form, so both forms pass through the same
        // check of their fields.
        const quint64 v[8] = {qFromBigEndian<quint32>(p),      qFromBigEndian<quint32>(p + 4),
                              qFromBigEndian<quint32>(p + 8),  qFromBigEndian<quint32>(p + 12),
                              p[16],                           p[17],
                              qFromBigEndian<quint32>(p + 18), qFromBigEndian<quint32>(p + 22)};
        const auto read = net::routeFromNumbers(v);
        if (!read)
            return std::nullopt;
        row = *read;
        p += PackedRouteBytes;
    }
    return rows;
}

// Four big-endian bytes each, with no count inside: 0x0A000001 becomes 0A 00 00 01. The reader
// needs the count separately.
QByteArray packAddresses(const QList<quint32> &addresses)
{
    QByteArray packed(addresses.size() * 4, Qt::Uninitialized);
    uchar *p = reinterpret_cast<uchar *>(packed.data());
    for (quint32 a : addresses) {
        qToBigEndian(a, p);
        p += 4;
    }
    return packed;
}

// The count must agree with the bytes, so three addresses need exactly 12. The addresses
// themselves are not judged; each 32-bit value is accepted.
std::optional<QList<quint32>> unpackAddresses(const QByteArray &packed, const QJsonValue &count)
{
    if (!count.isDouble())
        return std::nullopt;
    const double n = count.toDouble();
    if (n < 0 || n > MaxBlockHosts || n != double(qint64(n)) || packed.size() != qint64(n) * 4)
        return std::nullopt;
    QList<quint32> addresses;
    addresses.reserve(qsizetype(n));
    const uchar *p = reinterpret_cast<const uchar *>(packed.constData());
    for (qint64 i = 0; i < qint64(n); ++i, p += 4)
        addresses.append(qFromBigEndian<quint32>(p));
    return addresses;
}

QJsonObject toJson(const net::OpResult &result)
{
    if (result.ok)
        return {{u"ok"_s, true}};
    return {{u"ok"_s, false}, {u"errnum"_s, result.errnum}, {u"error"_s, result.error}};
}

net::OpResult opResultFromJson(const QJsonObject &response)
{
    if (response.value(u"ok"_s).toBool())
        return net::OpResult::success();
    // A failure must not carry error number 0, so a missing, non-integer or zero number becomes
    // EIO.
    const int errnum = response.value(u"errnum"_s).toInt(EIO);
    return net::OpResult::failure(errnum ? errnum : EIO, text(response, "error"));
}

// Here `ok` says that the batch was carried out, not that its rows succeeded; failed rows show
// only in the counts.
QJsonObject toJson(const net::BatchResult &result)
{
    return {{u"ok"_s, true},
            {u"result"_s,
             QJsonObject{{u"succeeded"_s, result.succeeded},
                         {u"failed"_s, result.failed},
                         {u"firstError"_s, result.firstError}}}};
}

net::BatchResult batchResultFromJson(const QJsonObject &response, int rowCount)
{
    net::BatchResult b;
    // An answer without a true `ok` refuses the batch as a whole, so all its rows count as failed:
    // with 500 rows, `failed` is 500 and the answer's error becomes the first error.
    if (!response.value(u"ok"_s).toBool()) {
        b.failed = rowCount;
        b.firstError = text(response, "error");
        return b;
    }
    const QJsonObject r = response.value(u"result"_s).toObject();
    b.succeeded = r.value(u"succeeded"_s).toInt();
    b.failed = r.value(u"failed"_s).toInt();
    b.firstError = r.value(u"firstError"_s).toString();
    return b;
}

} // namespace nivora::helper

namespace nivora::helper {

namespace {

// Counted in UTF-16 units, as QString measures its size, not in bytes.
constexpr qsizetype MaxTextChars = 255;

// Ties a JSON key to the member it fills, so that writing and reading run over one table and can't
// disagree about a flag.
struct BoolField
{
    const char16_t *key;
    bool dial::EntryProperties::*member;
};

// The reader requires each key listed here, so adding one makes it refuse objects from a writer
// that doesn't know the key yet.
constexpr BoolField boolFields[] = {
    {u"previewUserPw", &dial::EntryProperties::previewUserPw},
    {u"previewPhoneNumber", &dial::EntryProperties::previewPhoneNumber},
    {u"requireDataEncryption", &dial::EntryProperties::requireDataEncryption},
    {u"encryptionOptional", &dial::EntryProperties::encryptionOptional},
    {u"promoteAlternates", &dial::EntryProperties::promoteAlternates},
    {u"headerCompression", &dial::EntryProperties::headerCompression},
    {u"softwareCompression", &dial::EntryProperties::softwareCompression},
    {u"requirePap", &dial::EntryProperties::requirePap},
    {u"requireEncryptedPassword", &dial::EntryProperties::requireEncryptedPassword},
    {u"requireChap", &dial::EntryProperties::requireChap},
    {u"requireMsChap", &dial::EntryProperties::requireMsChap},
    {u"requireMsChap2", &dial::EntryProperties::requireMsChap2},
    {u"custom", &dial::EntryProperties::custom},
    {u"remoteDefaultGateway", &dial::EntryProperties::remoteDefaultGateway},
    {u"vpnType", &dial::EntryProperties::vpnType},
};

// A missing key is refused like a wrong type, while an empty string passes.
std::optional<QString> boundedText(const QJsonObject &o, const char16_t *key)
{
    const QJsonValue v = o.value(QString::fromUtf16(key));
    if (!v.isString() || v.toString().size() > MaxTextChars)
        return std::nullopt;
    return v.toString();
}

} // namespace

// Lengths are not checked on this side: a text longer than MaxTextChars is written, but
// entryPropertiesFromJson refuses it.
QJsonObject toJson(const dial::EntryProperties &props)
{
    QJsonObject o{{u"deviceName"_s, props.deviceName},
                  {u"strategy"_s, int(props.strategy)},
                  {u"deviceType"_s, props.deviceType},
                  {u"localPhoneNumber"_s, props.localPhoneNumber}};
    for (const BoolField &f : boolFields)
        o.insert(QString::fromUtf16(f.key), props.*f.member);
    return o;
}

std::optional<dial::EntryProperties> entryPropertiesFromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    dial::EntryProperties props;
    const auto deviceName = boundedText(o, u"deviceName");
    const auto deviceType = boundedText(o, u"deviceType");
    const auto phone = boundedText(o, u"localPhoneNumber");
    const QJsonValue strategy = o.value(u"strategy"_s);
    if (!deviceName || !deviceType || !phone || !strategy.isDouble())
        return std::nullopt;
    // Compared as a double so that 1.5 is refused instead of being cut to 1.
    if (strategy.toDouble() == 1)
        props.strategy = dial::Strategy::PptpFirst;
    else if (strategy.toDouble() == 2)
        props.strategy = dial::Strategy::L2tpOnly;
    else
        return std::nullopt;
    props.deviceName = *deviceName;
    props.deviceType = *deviceType;
    props.localPhoneNumber = *phone;
    for (const BoolField &f : boolFields) {
        const QJsonValue v = o.value(QString::fromUtf16(f.key));
        if (!v.isBool())
            return std::nullopt;
        props.*f.member = v.toBool();
    }
    return props;
}

QJsonObject toJson(const dial::LinkStatus &s)
{
    return {{u"handle"_s, qint64(s.handle)},
            {u"entryName"_s, s.entryName},
            {u"state"_s, s.state},
            {u"interfaceName"_s, s.interfaceName},
            {u"clientAddress"_s, s.clientAddress},
            {u"peerAddress"_s, s.peerAddress},
            {u"serverAddress"_s, s.serverAddress},
            {u"dnsServers"_s, QJsonArray::fromStringList(s.dnsServers)},
            // Counters travel as decimal text: JSON numbers lose precision above 2^53.
            {u"bytesSent"_s, QString::number(s.bytesSent)},
            {u"bytesReceived"_s, QString::number(s.bytesReceived)},
            {u"detail"_s, s.detail}};
}

// Only the handle and the state must be present as numbers. Other fields that are missing or of
// the wrong type read as empty or zero.
std::optional<dial::LinkStatus> linkStatusFromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    dial::LinkStatus s;
    const QJsonValue handle = o.value(u"handle"_s);
    const QJsonValue state = o.value(u"state"_s);
    if (!handle.isDouble() || !state.isDouble())
        return std::nullopt;
    const double h = handle.toDouble();
    // Zero is accepted here, unlike in handleFromJson.
    if (h < 0 || h > 4294967295.0 || h != double(quint64(h)))
        return std::nullopt;
    s.handle = quint32(h);
    s.state = state.toInt();
    s.entryName = o.value(u"entryName"_s).toString();
    s.interfaceName = o.value(u"interfaceName"_s).toString();
    s.clientAddress = o.value(u"clientAddress"_s).toString();
    s.peerAddress = o.value(u"peerAddress"_s).toString();
    s.serverAddress = o.value(u"serverAddress"_s).toString();
    for (const QJsonValue &v : o.value(u"dnsServers"_s).toArray())
        s.dnsServers.append(v.toString());
    // The counters are read back from text; a JSON number in their place, or malformed text, gives
    // 0.
    s.bytesSent = o.value(u"bytesSent"_s).toString().toULongLong();
    s.bytesReceived = o.value(u"bytesReceived"_s).toString().toULongLong();
    s.detail = o.value(u"detail"_s).toString();
    return s;
}

// For a handle that must name a dial: zero is refused along with fractions and values beyond 32
// bits.
std::optional<quint32> handleFromJson(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    if (d < 1 || d > 4294967295.0 || d != double(quint64(d)))
        return std::nullopt;
    return quint32(d);
}

} // namespace nivora::helper
