// SPDX-License-Identifier: MIT
// Worker threads waiting for echo answers that another thread delivers (an
// echo program's reader, the helper's client): each waiter holds a token,
// the deliverer settles the token, and a waiter that gives up (its time-out,
// its cancel flag) takes its token back so a late answer finds no one.
#pragma once

#include "icmp_echo.h"

#include <chrono>
#include <future>
#include <map>
#include <mutex>

namespace nivora::net {

class EchoWaiters
{
public:
    ~EchoWaiters();

    struct Ticket
    {
        quint32 token = 0;
        std::future<EchoResult> outcome;
    };

    // A new waiter; tokens are never 0.
    Ticket add();
    // Delivers the answer for `token`, if anyone still waits for it.
    void settle(quint32 token, const EchoResult &result);
    // Every waiter gets `why` as its error.
    void failAll(const QString &why);
    // Waits for the ticket's answer until `limit` passes or `cancel` is set
    // (checked every tenth of a second); then gives the token up and
    // answers a plain time-out.
    EchoResult wait(Ticket &ticket, std::chrono::milliseconds limit, const std::atomic<bool> *cancel);
    // Gives the token up without waiting.
    void drop(quint32 token);

private:
    std::mutex m_lock;
    std::map<quint32, std::promise<EchoResult>> m_waiting;
    quint32 m_nextToken = 0;
};

} // namespace nivora::net
