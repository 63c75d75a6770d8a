// SPDX-License-Identifier: MIT
#include "quality_meter.h"

#include "session_state.h"


#include <chrono>

namespace nivora {

namespace {
// Sends echoes from one worker thread and posts each sample to the meter's own thread, the one
// place where samples enter m_series. stop sets the shared cancel flag, wakes the wait between
// rounds and joins, and start calls it first, so two workers never run together. A generation
// number ties each posted sample to its start.
qint64 nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

QualityMeter::QualityMeter(net::EchoFunction echo, QObject *parent)
    : QObject(parent)
    , m_echo(std::move(echo))
{
}

QualityMeter::~QualityMeter() { stop(); }

void QualityMeter::start(const QList<quint32> &targets)
{
    stop();
    m_series = QList<QualitySeries>(targets.size());
    ++m_generation;
    m_cancel = std::make_shared<std::atomic<bool>>(false);
    m_worker = std::thread([this, targets, cancel = m_cancel] { run(targets, cancel); });
}

void QualityMeter::stop()
{
    if (!m_worker.joinable())
        return;
    {
        // Set under the lock, so that the flag cannot change between the worker's test of it and
        // its going to sleep; the wake-up would be missed and the join held until the round's end.
        std::lock_guard guard(m_lock);
        *m_cancel = true;
    }
    m_wake.notify_all();
    m_worker.join();
    ++m_generation;
}

void QualityMeter::setPaused(bool paused)
{
    m_paused = paused;
    m_wake.notify_all();
}

void QualityMeter::run(QList<quint32> targets, std::shared_ptr<std::atomic<bool>> cancel)
{
    // Read without a lock: start raises the number before this thread exists, and stop only after
    // joining it.
    const quint64 generation = m_generation;
    auto next = std::chrono::steady_clock::now();
    while (!*cancel) {
        // The user's own batch test has the network to itself.
        if (!m_paused && !SessionState::instance().speedtesting) {
            const int interval = m_intervalMs;
            for (int i = 0; i < targets.size() && !*cancel; ++i) {
                const qint64 at = nowMs();
                const net::EchoResult r = m_echo(targets[i], PayloadBytes, 64, interval, cancel.get());
                // The result of an echo cut short by stop is dropped, not recorded as a loss.
                if (*cancel)
                    break;
                // An echo that could not be sent says nothing of the path.
                if (!r.error.isEmpty())
                    continue;
                const QualitySample sample{at, r.replied ? std::optional<double>(r.roundTripMs) : std::nullopt};
                QMetaObject::invokeMethod(
                    this,
                    [this, generation, i, sample] {
                        // A sample queued before a stop can arrive after it, when the series may
                        // belong to other targets.
                        if (generation != m_generation || i >= m_series.size())
                            return;
                        m_series[i].add(sample);
                        emit sampled(i);
                    },
                    Qt::QueuedConnection);
            }
        }
        // Counted from the planned time, not the round's end: at 1000 ms, a round that took 300 ms
        // is followed by a wait of 700.
        next += std::chrono::milliseconds(int(m_intervalMs));
        // A late round (a slow echo) starts the next one at once, never two.
        if (next < std::chrono::steady_clock::now())
            next = std::chrono::steady_clock::now();
        std::unique_lock lock(m_lock);
        m_wake.wait_until(lock, next, [&] { return cancel->load(); });
    }
}

} // namespace nivora
