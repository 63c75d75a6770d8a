// SPDX-License-Identifier: MIT
#include "echo_waiters.h"

using namespace Qt::StringLiterals;

namespace nivora::net {

EchoWaiters::~EchoWaiters() { failAll(u"the echo service went away"_s); }

EchoWaiters::Ticket EchoWaiters::add()
{
    std::lock_guard guard(m_lock);
    Ticket t;
    t.token = ++m_nextToken;
    if (t.token == 0)
        t.token = ++m_nextToken;
    t.outcome = m_waiting[t.token].get_future();
    return t;
}

void EchoWaiters::settle(quint32 token, const EchoResult &result)
{
    std::lock_guard guard(m_lock);
    const auto it = m_waiting.find(token);
    if (it == m_waiting.end())
        return; // the worker gave up waiting
    it->second.set_value(result);
    m_waiting.erase(it);
}

void EchoWaiters::failAll(const QString &why)
{
    std::lock_guard guard(m_lock);
    for (auto &[token, promise] : m_waiting)
        promise.set_value(EchoResult{false, 0, why});
    m_waiting.clear();
}

void EchoWaiters::drop(quint32 token)
{
    std::lock_guard guard(m_lock);
    m_waiting.erase(token);
}

EchoResult EchoWaiters::wait(Ticket &ticket, std::chrono::milliseconds limit, const std::atomic<bool> *cancel)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline && !(cancel && cancel->load())) {
        if (ticket.outcome.wait_for(std::chrono::milliseconds(100)) == std::future_status::ready)
            return ticket.outcome.get();
    }
    drop(ticket.token);
    return {};
}

} // namespace nivora::net
