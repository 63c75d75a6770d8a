// SPDX-License-Identifier: MIT
// Measures the tunnel's round trip while it is up: one echo about every
// second to each target (the tunnel's peer, and in single-game mode one
// address of the game's ranges), on a thread of its own, the results kept
// in a QualitySeries per target on the user-interface thread. Paused while
// the user's own batch test runs (or setPaused says so); stopped at
// disconnect.
#pragma once

#include "icmp_echo.h"
#include "quality_series.h"

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace nivora {

class QualityMeter : public QObject
{
    Q_OBJECT
public:
    static constexpr int PayloadBytes = 56;

    explicit QualityMeter(net::EchoFunction echo, QObject *parent = nullptr);
    ~QualityMeter() override;

    // Starts measuring `targets` (host byte order; the first is the peer),
    // from fresh series; a measuring already running is ended first.
    void start(const QList<quint32> &targets);
    void stop();
    bool isRunning() const { return m_worker.joinable(); }
    // While paused no echo is sent (the batch test has the network).
    void setPaused(bool paused);

    // Tests: the pace (1000 ms) and the echo's time-out (at most the pace).
    void setIntervalMs(int ms) { m_intervalMs = ms; }

    const QList<QualitySeries> &series() const { return m_series; }

signals:
    // A sample of target `index` reached its series.
    void sampled(int index);

private:
    void run(QList<quint32> targets, std::shared_ptr<std::atomic<bool>> cancel);

    net::EchoFunction m_echo;
    std::atomic<int> m_intervalMs{1000};
    std::atomic<bool> m_paused{false};
    std::shared_ptr<std::atomic<bool>> m_cancel;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::thread m_worker;
    QList<QualitySeries> m_series;
    quint64 m_generation = 0; // samples of an earlier start are dropped
};

} // namespace nivora
