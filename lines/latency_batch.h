// SPDX-License-Identifier: MIT
// The batch latency test: a producer thread walks the lines of the view and
// queues one echo task every 50 ms into a pool of worker threads, pass after
// pass, until the test is paused or a tunnel comes up; each result is
// written into its line's row on the user-interface thread, and the view is
// sorted by latency after every pass and every 2 s.
//
// A task names its line by a LineRef: a result for a view filled again since
// is dropped. No task is queued for a line that already has one waiting or
// running, so the queue never holds more tasks than there are lines.
#pragma once

#include "icmp_echo.h"
#include "session_state.h"

#include <QObject>
#include <QThreadPool>

#include <atomic>
#include <memory>

class QThread;
class QTimer;

namespace nivora {

class LatencyView;
class LineListModel;

class LatencyBatch : public QObject
{
    Q_OBJECT
public:
    static constexpr int MinThreads = 10;
    static constexpr int MaxThreads = 40;
    static constexpr int PayloadBytes = 56;
    static constexpr int Ttl = 64;
    static constexpr int TimeoutMs = 4000;

    LatencyBatch(LatencyView &view, LineListModel &lines, net::EchoFunction echo, QObject *parent = nullptr);
    ~LatencyBatch() override;
    LatencyBatch(const LatencyBatch &) = delete;
    LatencyBatch &operator=(const LatencyBatch &) = delete;

    // Starts the test, or pauses it when it runs.
    void btn_speedClick();
    // The test ends without sorting: a tunnel came up, or the window closes.
    void stop();
    // Every 2 s while the test runs: the view sorted, the pool's figures shown.
    void Timer1Timer();
    // lbl_info: tasks waiting in the pool, "/", the pool's threads.
    void showpoolinfo();

    bool producerRunning() const;
    int waitingTasks() const;
    int threadCount() const;
    // Tasks queued or running: at most one per line.
    int tasksInFlight() const;

    QTimer *Timer1 = nullptr;

    // Tests and benchmarks: the producer's pace (50 ms) and the echo's
    // time-out (4000 ms).
    void setPacing(int ms);
    void setTimeout(int ms);
    // Benchmarks: tasks handed to the pool so far.
    qint64 tasksQueued() const;

signals:
    // The test started (true), or was paused or ended (false).
    void runningChanged(bool running);
    // A result reached its row (tests and benchmarks).
    void resultShown(int row);
    // A line's result, for its history: none when the echo was lost.
    void measured(const QString &area, const QString &name, const QString &address,
                  std::optional<double> roundTripMs);

private:
    struct Target
    {
        LineRef line;
        QString ip;
    };
    struct Shared;
    class Producer;

    // On the user-interface thread.
    QList<Target> snapshot(bool endOfPass);
    void apply(const LineRef &line, const QString &address, const net::EchoResult &result);
    void echoUnavailable(const QString &why);
    QString runningCaption() const;
    QString idleCaption() const;
    // From the producer thread.
    void enqueue(const Target &target);

    LatencyView &m_view;
    LineListModel &m_lines;
    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<Producer> m_producer;
    QThreadPool m_pool;
};

// A latency result as the row shows it: the round trip in whole
// milliseconds × 0.9, truncated toward zero (1 ms shows 0, 10 shows 9, 111
// shows 99, also when measured as 111.9).
QString delayText(double roundTripMs);

} // namespace nivora
