// SPDX-License-Identifier: MIT
#include "helper_echo.h"

#include "echo_program.h"
#include "helper_client.h"

#include <QLoggingCategory>

#include <chrono>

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
    m_client.setEchoListener({});
    std::lock_guard guard(m_lock);
    for (auto &[token, promise] : m_waiting)
        promise.set_value(net::EchoResult{false, 0, u"the echo service went away"_s});
    m_waiting.clear();
}

void HelperEcho::settle(quint32 token, const net::EchoResult &result)
{
    std::lock_guard guard(m_lock);
    const auto it = m_waiting.find(token);
    if (it == m_waiting.end())
        return; // the worker gave up waiting
    it->second.set_value(result);
    m_waiting.erase(it);
}

net::EchoResult HelperEcho::echo(quint32 address, int timeoutMs, const std::atomic<bool> *cancel)
{
    std::future<net::EchoResult> outcome;
    quint32 token = 0;
    {
        std::lock_guard guard(m_lock);
        token = ++m_nextToken;
        if (token == 0)
            token = ++m_nextToken;
        outcome = m_waiting[token].get_future();
    }
    QMetaObject::invokeMethod(
        this,
        [this, token, address, timeoutMs] {
            if (m_client.state() != HelperClient::State::Ready)
                settle(token, net::EchoResult{false, 0, u"the helper is not running"_s, true});
            else if (!m_client.startEcho(address, timeoutMs, token))
                settle(token, net::EchoResult{false, 0, u"the helper refused the echo"_s});
        },
        Qt::QueuedConnection);
    // The helper answers within its time-out; a little more for the way there.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs + 2000);
    while (std::chrono::steady_clock::now() < deadline && !(cancel && cancel->load())) {
        if (outcome.wait_for(std::chrono::milliseconds(100)) == std::future_status::ready)
            return outcome.get();
    }
    std::lock_guard guard(m_lock);
    m_waiting.erase(token);
    return {};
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
        return [program, helperEcho](quint32 address, int payloadBytes, int ttl, int timeoutMs,
                                     const std::atomic<bool> *cancel) {
            net::EchoResult r = program->echo(address, payloadBytes, ttl, timeoutMs, cancel);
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
