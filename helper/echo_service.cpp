// SPDX-License-Identifier: MIT
#include "echo_service.h"

#include "icmp_echo.h"
#include "net_types.h"
#include "protocol.h"

#include <QJsonObject>

#include <cerrno>

using namespace Qt::StringLiterals;

namespace nivora::helper {

namespace {

// Checks echo requests, limits their rate and runs each accepted one on a pool thread. request()
// answers at once; the worker later queues finished() back to the service's own thread, which
// passes the outcome to the sink. The counters and the sink are therefore touched by that one
// thread and need no lock.
QJsonObject refuse(int errnum, const QString &why)
{
    return {{u"ok"_s, false}, {u"errnum"_s, errnum}, {u"error"_s, why}};
}

// One host: not the unspecified address, not broadcast, multicast or the
// reserved class E.
bool isUnicast(quint32 a) { return a != 0 && (a >> 28) < 0xe; }

} // namespace

EchoService::EchoService(QObject *parent)
    : QObject(parent)
{
    // Each echo holds its thread until it is answered or times out, so with a thread for every
    // permitted echo none waits in the pool's queue.
    m_pool.setMaxThreadCount(MaxInFlight);
    m_pool.setExpiryTimeout(10000);
}

EchoService::~EchoService()
{
    // The workers use `this`, so they must all end before the members go.
    m_sink = nullptr;
    m_pool.waitForDone();
}

QJsonObject EchoService::request(const QJsonObject &args)
{
    const QJsonValue addressValue = args.value(u"address"_s);
    const auto address = addressValue.isString() ? net::parseDottedQuad(addressValue.toString()) : std::nullopt;
    if (!address || !isUnicast(*address))
        return refuse(EINVAL, u"not a unicast IPv4 address"_s);
    const QJsonValue timeoutValue = args.value(u"timeoutMs"_s);
    const double timeout = timeoutValue.toDouble(-1);
    if (!timeoutValue.isDouble() || timeout != double(int(timeout)) || timeout < 1 || timeout > MaxTimeoutMs)
        return refuse(EINVAL, u"the time-out is out of range"_s);
    const QJsonValue tokenValue = args.value(u"token"_s);
    const double token = tokenValue.toDouble(-1);
    if (!tokenValue.isDouble() || token != double(qint64(token)) || token < 1 || token > 4294967295.0)
        return refuse(EINVAL, u"malformed token"_s);
    // The three known fields were found above, so any other count means extra ones.
    if (args.size() != 3)
        return refuse(EINVAL, u"unexpected fields"_s);

    const auto now = std::chrono::steady_clock::now();
    // With 10 left and half a second gone, 10 + 40 * 0.5 gives 30; after a long pause the cap
    // holds it at 40. Malformed requests returned earlier and cost nothing.
    m_allowance = std::min<double>(MaxPerSecond, m_allowance
                                                     + MaxPerSecond
                                                         * std::chrono::duration<double>(now - m_lastRefill).count());
    m_lastRefill = now;
    if (m_allowance < 1 || m_inFlight >= MaxInFlight)
        return refuse(EAGAIN, u"too many echo requests"_s);
    m_allowance -= 1;
    ++m_inFlight;

    const quint32 target = *address;
    const int wait = int(timeout);
    const qint64 id = qint64(token);
    m_pool.start([this, target, wait, id] {
        const net::EchoResult r = net::icmpEcho(net::EchoSocket::Raw, target, PayloadBytes, 64, wait);
        QMetaObject::invokeMethod(this, [this, id, r] { finished(id, r.replied, r.roundTripMs); },
                                  Qt::QueuedConnection);
    });
    return {{u"ok"_s, true}};
}

void EchoService::finished(qint64 token, bool replied, double ms)
{
    // Counted down before the sink is looked at, so the place is freed even when nobody listens.
    --m_inFlight;
    if (!m_sink)
        return;
    QJsonObject event{{u"event"_s, QString::fromUtf16(EchoEvent)}, {u"token"_s, token}, {u"replied"_s, replied}};
    if (replied)
        event.insert(u"ms"_s, ms);
    m_sink(event);
}

} // namespace nivora::helper
