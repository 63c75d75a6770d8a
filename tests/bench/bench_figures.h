// SPDX-License-Identifier: MIT
// What the client's benchmarks share: a monotonic clock, figures kept as a
// median with their spread, the process's resident memory, a pumped wait,
// and the UI thread's lateness as a short timer sees it.
#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QList>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <functional>

namespace nivora::bench {

inline int64_t nowNs()
{
    timespec ts {};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

inline double msSince(int64_t startNs) { return double(nowNs() - startNs) / 1e6; }

// Several runs of one figure: the median and the smallest and largest.
struct Figure
{
    QList<double> values;
    void add(double v) { values << v; }
    bool isEmpty() const { return values.isEmpty(); }
    double median() const
    {
        QList<double> v = values;
        std::sort(v.begin(), v.end());
        return v.isEmpty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    }
    double min() const { return values.isEmpty() ? 0 : *std::min_element(values.begin(), values.end()); }
    double max() const { return values.isEmpty() ? 0 : *std::max_element(values.begin(), values.end()); }
    // "12.3 (11.0-14.2)"
    QString text(int decimals = 1) const
    {
        if (values.isEmpty())
            return QStringLiteral("-");
        return QStringLiteral("%1 (%2-%3)")
            .arg(median(), 0, 'f', decimals)
            .arg(min(), 0, 'f', decimals)
            .arg(max(), 0, 'f', decimals);
    }
};

// The ratio of two figures' medians, and its spread over the runs taken in
// pairs (run i of `of` against run i of `to`).
inline QString ratioText(const Figure &of, const Figure &to)
{
    Figure r;
    for (qsizetype i = 0; i < std::min(of.values.size(), to.values.size()); ++i)
        if (to.values[i] > 0)
            r.add(of.values[i] / to.values[i]);
    if (to.median() <= 0 || r.isEmpty())
        return QStringLiteral("-");
    return QStringLiteral("%1x (pairs %2-%3)")
        .arg(of.median() / to.median(), 0, 'f', 2)
        .arg(r.min(), 0, 'f', 2)
        .arg(r.max(), 0, 'f', 2);
}

// Resident memory of this process, in bytes (0 when it cannot be read).
inline qint64 residentBytes()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * 4096 : 0;
}

// Processes events until `done` or `ms` have passed; false on the time-out.
inline bool pumpUntil(const std::function<bool()> &done, int ms)
{
    const int64_t end = nowNs() + int64_t(ms) * 1000000;
    while (!done()) {
        if (nowNs() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

inline void pumpFor(int ms)
{
    pumpUntil([] { return false; }, ms);
}

// A 5 ms timer on the UI thread: the largest time between two of its ticks
// is the longest the thread could not take an event.
class Lateness
{
public:
    Lateness()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const int64_t now = nowNs();
            m_largest = std::max(m_largest, now - m_last);
            m_last = now;
        });
    }
    void start()
    {
        m_largest = 0;
        m_last = nowNs();
        m_timer.start();
    }
    // The largest gap so far, the stretch since the last tick included.
    double largestMs() const { return double(std::max(m_largest, nowNs() - m_last)) / 1e6; }
    void stop() { m_timer.stop(); }

private:
    QTimer m_timer;
    int64_t m_last = 0;
    int64_t m_largest = 0;
};

} // namespace nivora::bench
