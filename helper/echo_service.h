// SPDX-License-Identifier: MIT
// ICMP echoes the helper sends for a client that may not open an ICMP
// socket itself. A request names one unicast IPv4 address, a time-out of at
// most 4 s and a token; the helper chooses the payload. Requests are
// answered at once (accepted or refused) and the outcome follows later as an
// event, so the helper never waits on an echo. A client gets at most 40
// requests a second and 64 in flight.
#pragma once

#include <QJsonObject>
#include <QObject>
#include <QThreadPool>

#include <chrono>
#include <functional>

namespace nivora::helper {

class EchoService : public QObject
{
    Q_OBJECT
public:
    static constexpr int MaxTimeoutMs = 4000;
    static constexpr int MaxPerSecond = 40;
    static constexpr int MaxInFlight = 64;
    static constexpr int PayloadBytes = 56;

    explicit EchoService(QObject *parent = nullptr);
    ~EchoService() override;

    // Where the outcome events go (the helper's peer).
    void setEventSink(std::function<void(const QJsonObject &)> sink) { m_sink = std::move(sink); }

    // The answer to an echo request.
    QJsonObject request(const QJsonObject &args);

private:
    void finished(qint64 token, bool replied, double ms);

    QThreadPool m_pool;
    std::function<void(const QJsonObject &)> m_sink;
    int m_inFlight = 0;
    // A bucket of one second's requests, refilled as time passes.
    double m_allowance = MaxPerSecond;
    std::chrono::steady_clock::time_point m_lastRefill = std::chrono::steady_clock::now();
};

} // namespace nivora::helper
