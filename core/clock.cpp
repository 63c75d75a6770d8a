// SPDX-License-Identifier: MIT
#include "clock.h"

namespace nivora::clock {

namespace {
std::function<QDateTime()> &source()
{
    // A function-local static is built on first use, whatever the initialisation order of other
    // files.
    static std::function<QDateTime()> fn;
    return fn;
}
} // namespace

QDateTime now()
{
    const auto &fn = source();
    return fn ? fn() : QDateTime::currentDateTime();
}

void setSource(std::function<QDateTime()> fn) { source() = std::move(fn); }

ManualClock::ManualClock(const QDateTime &start)
    : m_now(start)
{
    // The lambda keeps `this`, so the clock must not move while installed.
    setSource([this] { return m_now; });
}

ManualClock::~ManualClock() { setSource({}); }

} // namespace nivora::clock
