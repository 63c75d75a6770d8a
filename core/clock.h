// SPDX-License-Identifier: MIT
// The one source of the current date and time. Everything that stamps,
// formats or compares times asks here, so tests can set the time.
#pragma once

#include <QDateTime>

#include <functional>

namespace nivora::clock {

QDateTime now();

// Tests: make now() return what `source` returns; an empty function restores
// the system clock.
void setSource(std::function<QDateTime()> source);

// Tests: a clock that stands still at a set time until advanced.
class ManualClock
{
public:
    explicit ManualClock(const QDateTime &start);
    ~ManualClock();
    ManualClock(const ManualClock &) = delete;
    ManualClock &operator=(const ManualClock &) = delete;

    void set(const QDateTime &t) { m_now = t; }
    void advanceMs(qint64 ms) { m_now = m_now.addMSecs(ms); }
    QDateTime current() const { return m_now; }

private:
    QDateTime m_now;
};

} // namespace nivora::clock
