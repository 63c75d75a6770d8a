// SPDX-License-Identifier: MIT
// One ICMP echo request and its reply (RFC 792), over an ICMP datagram
// socket (no privilege needed where net.ipv4.ping_group_range admits the
// caller's group) or a raw socket (root). The call blocks its thread until
// the reply or the time-out: it is meant for worker threads and the helper's
// echo workers, never the user-interface thread. The round trip is measured
// with a monotonic clock around the socket calls, never read from the
// payload.
#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>

namespace nivora::net {

enum class EchoSocket { Datagram, Raw };

struct EchoResult
{
    bool replied = false;  // a matching echo reply arrived in time
    double roundTripMs = 0; // when replied
    QString error;          // why no request could be sent (empty on a plain time-out)
    bool unavailable = false; // no echo can be sent by this means at all, to any address
};

// `address` in host byte order; `payloadBytes` of a fixed pattern (at most
// 1400); `ttl` 1-255; `timeoutMs` 1-60000. A set `cancel` ends the wait
// within a tenth of a second, without a reply.
EchoResult icmpEcho(EchoSocket kind, quint32 address, int payloadBytes, int ttl, int timeoutMs,
                    const std::atomic<bool> *cancel = nullptr);

// One echo by whatever means this process has (a socket of its own or the
// root helper); the same arguments as icmpEcho.
using EchoFunction = std::function<EchoResult(quint32 address, int payloadBytes, int ttl, int timeoutMs,
                                              const std::atomic<bool> *cancel)>;

// The echo of a socket kind as an EchoFunction.
EchoFunction socketEcho(EchoSocket kind);

// Whether this process may open an ICMP socket of that kind.
bool canOpenEchoSocket(EchoSocket kind);

// The first IPv4 address of a dotted quad or a host name, looked up with the
// system resolver (blocking: call it off the user-interface thread).
std::optional<quint32> resolveEchoTarget(const QString &host);

} // namespace nivora::net
