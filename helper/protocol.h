// SPDX-License-Identifier: MIT
// The wire between the GUI and the root helper: a connected stream socket
// carrying frames of a 4-byte big-endian length and a compact JSON object,
// optionally followed by a NUL byte and a binary attachment (compact JSON
// never contains a raw NUL, so the first one ends the object).
//   request:  {"id": N, "op": "...", "args": {...}}
//   response: {"id": N, "ok": true, "result": ...} or {"id": N, "ok": false, "errnum": N, "error": "..."}
// The helper answers requests in order and echoes each one's id.
// The helper speaks first with {"hello": "nivora-helper", "version": 2}.
#pragma once

#include "dial_types.h"
#include "net_types.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace nivora::helper {

inline constexpr int ProtocolVersion = 2;
inline constexpr qint64 MaxFrameBytes = 32 * 1024 * 1024;
inline constexpr int MaxBatchRows = 100000;

// Operation names.
namespace op {
inline constexpr char16_t Ping[] = u"ping";
inline constexpr char16_t CreateRoute[] = u"createRoute";
inline constexpr char16_t DeleteRoute[] = u"deleteRoute";
// {"rowCount": N} with N packed routes as the frame's attachment (see
// packRoutes), or {"rows": [[...], ...]} as JSON. With "progress": true
// the helper sends progress events for the request before its answer.
inline constexpr char16_t CreateRoutes[] = u"createRoutes";
inline constexpr char16_t DeleteRoutes[] = u"deleteRoutes";
inline constexpr char16_t SetAdapterDns[] = u"setAdapterDns";
inline constexpr char16_t RestoreAdapterDns[] = u"restoreAdapterDns";
inline constexpr char16_t WriteMachineSettings[] = u"writeMachineSettings";
inline constexpr char16_t PutEntry[] = u"putEntry";
inline constexpr char16_t PutCredentials[] = u"putCredentials";
inline constexpr char16_t HasCredentials[] = u"hasCredentials";
inline constexpr char16_t EntryProperties[] = u"entryProperties";
inline constexpr char16_t EntryNames[] = u"entryNames";
inline constexpr char16_t DeleteEntry[] = u"deleteEntry";
inline constexpr char16_t Dial[] = u"dial";
inline constexpr char16_t LinkStatus[] = u"linkStatus";
inline constexpr char16_t HangUp[] = u"hangUp";
inline constexpr char16_t ActiveLinks[] = u"activeLinks";
inline constexpr char16_t TunnelService[] = u"tunnelService";
inline constexpr char16_t ProhibitIpsec[] = u"prohibitIpsec";
inline constexpr char16_t StopTunnelService[] = u"stopTunnelService";
inline constexpr char16_t StartTunnelService[] = u"startTunnelService";
// {"address": "A.B.C.D", "timeoutMs": N, "token": T}: one ICMP echo sent by
// the helper; answered at once, the outcome follows as an echo event.
inline constexpr char16_t Echo[] = u"echo";
// {"on": true|false, "hostCount": N} with N packed addresses as the frame's
// attachment (see packAddresses): stop-local's block in the packet filter,
// with those hosts reachable, or lifted. Answered {"inForce": bool}.
inline constexpr char16_t SetLocalBlock[] = u"setLocalBlock";
// {"lines": N}: the last N lines (1 to MaxLogTailLines) the helper logged
// while serving this client, without secrets; nothing of an earlier
// helper's or client's. Answered with an array of lines, oldest first.
inline constexpr char16_t LogTail[] = u"logTail";
// The log pppd (and xl2tpd) wrote for the latest dial, running or ended,
// without secrets: {"entry": NAME, "text": "...", "live": bool}.
inline constexpr char16_t LastDialLog[] = u"lastDialLog";
}
inline constexpr int MaxLogTailLines = 500;

// Frames the helper sends unasked carry "event" instead of "ok":
//   {"event": "link", "status": {...}}
//   {"event": "echo", "token": T, "replied": true, "ms": 12.3}
//   {"event": "block", "error": "..."}: the packet filter could not be made,
//       changed or follow the network; without "error": that is over
//   {"event": "network", "gateway": "A.B.C.D", "interface": "eth1", "moved": N}:
//       the host routes kept on the uplink moved to its new gateway
inline constexpr char16_t LinkEvent[] = u"link";
inline constexpr char16_t EchoEvent[] = u"echo";
inline constexpr char16_t BlockEvent[] = u"block";
inline constexpr char16_t UplinkEvent[] = u"network";
//   {"event": "journal", "error": "..."}: the journal cannot be written, so
//       changes are refused; without "error": it can again
inline constexpr char16_t JournalEvent[] = u"journal";
//   {"event": "progress", "id": N, "done": K}: K rows of request N have
//       their outcome, as the kernel answered them; the answer follows
inline constexpr char16_t ProgressEvent[] = u"progress";

// Frames over a blocking or non-blocking descriptor. Both return false on
// any failure: closed peer, time-out, oversized or malformed frame. A frame
// with an attachment is malformed to a reader that passes no `attachment`.
bool writeFrame(int fd, const QJsonObject &object, int timeoutMs, const QByteArray &attachment = {});
bool readFrame(int fd, QJsonObject *object, int timeoutMs, QByteArray *attachment = nullptr);

// Records to and from JSON. A route travels as an array of eight integers:
// destination, mask, gateway (addresses as 32-bit numbers), interface index,
// type, protocol, metric, table. Reading validates every field and gives
// nullopt for anything malformed (a wrong type, a number out of range).
QJsonArray toJson(const net::RouteRow &row);
std::optional<net::RouteRow> routeFromJson(const QJsonValue &value);
QJsonArray toJson(const QList<net::RouteRow> &rows);
std::optional<QList<net::RouteRow>> routesFromJson(const QJsonValue &value);

// Routes packed for an attachment: fixed rows of 26 bytes, big-endian, the
// same eight fields in the same order (destination, mask, gateway, interface
// index, metric and table as 32 bits; type and protocol as 8). Unpacking
// takes the row count the JSON header announced, and gives nullopt unless
// the attachment holds exactly that many rows, every field in its range.
inline constexpr int PackedRouteBytes = 26;
QByteArray packRoutes(const QList<net::RouteRow> &rows);
std::optional<QList<net::RouteRow>> unpackRoutes(const QByteArray &packed, const QJsonValue &rowCount);

// IPv4 addresses packed for an attachment: 4 bytes each, big-endian.
// Unpacking takes the count the JSON header announced (at most
// MaxBlockHosts) and gives nullopt unless the attachment holds exactly that
// many.
inline constexpr int MaxBlockHosts = 262144;
QByteArray packAddresses(const QList<quint32> &addresses);
std::optional<QList<quint32>> unpackAddresses(const QByteArray &packed, const QJsonValue &count);

// Dial records. Reading checks types and lengths and gives nullopt for
// anything malformed.
QJsonObject toJson(const dial::EntryProperties &props);
std::optional<dial::EntryProperties> entryPropertiesFromJson(const QJsonValue &value);
QJsonObject toJson(const dial::LinkStatus &status);
std::optional<dial::LinkStatus> linkStatusFromJson(const QJsonValue &value);
// A handle: a whole number from 1 to 2^32-1.
std::optional<quint32> handleFromJson(const QJsonValue &value);

QJsonObject toJson(const net::OpResult &result);
net::OpResult opResultFromJson(const QJsonObject &response);
QJsonObject toJson(const net::BatchResult &result);
// A refused request counts every row as failed.
net::BatchResult batchResultFromJson(const QJsonObject &response, int rowCount);

} // namespace nivora::helper
