// SPDX-License-Identifier: MIT
#include "helper_echo.h"

#include "echo_program.h"
#include "helper_client.h"

#include <QLoggingCategory>

#include <chrono>

// Carries latency echoes from worker threads to the root helper, and picks the means of echoing
// for the process. echo() takes a ticket, posts the request to this object's thread and blocks;
// settle() matches the outcome to its waiter by token, whether it comes from the client's listener
// or from the posted call when nothing could be sent. chooseEcho() probes once and returns a
// function that keeps that choice.
Q_LOGGING_CATEGORY(lcEcho, "nivora.echo")

using namespace Qt::StringLiterals;

namespace nivora::helper {

HelperEcho::HelperEcho(HelperClient &client)
    : m_client(client)
{
    m_client.setEchoListener([this](quint32 token, bool replied, double ms) {
        net::EchoResult r;
        r.replied = replied;
        r.roundTripMs = ms;
        settle(token, r);
    });
}

HelperEcho::~HelperEcho()
{
    // Cleared first, since the listener holds `this`; a posted request not yet run is dropped with
    // this object, so its waiter must be failed here.
    m_client.setEchoListener({});
    m_waiters.failAll(u"the echo service went away"_s);
}

void HelperEcho::settle(quint32 token, const net::EchoResult &result) { m_waiters.settle(token, result); }

net::EchoResult HelperEcho::echo(quint32 address, int timeoutMs, const std::atomic<bool> *cancel)
{
    net::EchoWaiters::Ticket ticket = m_waiters.add();
    // Queued, so the client is touched only on its own thread. With a time-out of 1000 ms the
    // worker waits up to 3000 ms, which includes the time this call spends in the queue.
    QMetaObject::invokeMethod(
        this,
        [this, token = ticket.token, address, timeoutMs] {
            // Only this case is marked unavailable; a refusal below counts as a plain failed echo.
            if (m_client.state() != HelperClient::State::Ready)
                settle(token, net::EchoResult{false, 0, u"the helper is not running"_s, true});
            else if (!m_client.startEcho(address, timeoutMs, token))
                settle(token, net::EchoResult{false, 0, u"the helper refused the echo"_s});
        },
        Qt::QueuedConnection);
    // The helper answers within its time-out; a little more for the way there.
    return m_waiters.wait(ticket, std::chrono::milliseconds(timeoutMs + 2000), cancel);
}

net::EchoFunction HelperEcho::function()
{
    return [this](quint32 address, int, int, int timeoutMs, const std::atomic<bool> *cancel) {
        return echo(address, timeoutMs, cancel);
    };
}

net::EchoFunction chooseEcho(HelperEcho *helperEcho, echo::EchoProgram *program)
{
    if (net::canOpenEchoSocket(net::EchoSocket::Datagram)) {
        qCInfo(lcEcho) << "latency tests use ICMP datagram sockets";
        return net::socketEcho(net::EchoSocket::Datagram);
    }
    if (net::canOpenEchoSocket(net::EchoSocket::Raw)) {
        qCInfo(lcEcho) << "latency tests use raw ICMP sockets";
        return net::socketEcho(net::EchoSocket::Raw);
    }
    if (program) {
        qCInfo(lcEcho) << "latency tests use the echo program, the helper's echoes while it runs when that fails";
        // Holds plain pointers: the program and the helper echo must outlive the returned
        // function.
        return [program, helperEcho](quint32 address, int payloadBytes, int ttl, int timeoutMs,
                                     const std::atomic<bool> *cancel) {
            net::EchoResult r = program->echo(address, payloadBytes, ttl, timeoutMs, cancel);
            // A refusal by the helper replaces the program's result; if the helper is unavailable
            // too, the result stays unavailable and carries both reasons.
            if (r.unavailable && helperEcho) {
                net::EchoResult viaHelper = helperEcho->echo(address, timeoutMs, cancel);
                if (!viaHelper.unavailable)
                    return viaHelper;
                r.error += u"; "_s + viaHelper.error;
            }
            return r;
        };
    }
    if (helperEcho) {
        qCInfo(lcEcho) << "latency tests go through the helper while it runs (no ICMP socket is allowed here)";
        return helperEcho->function();
    }
    return [](quint32, int, int, int, const std::atomic<bool> *) {
        return net::EchoResult{false, 0, u"no ICMP socket is allowed here and the helper is not running"_s, true};
    };
}

} // namespace nivora::helper
