// SPDX-License-Identifier: MIT
// Echoes the root helper sends on behalf of worker threads of the GUI, for
// systems where the GUI may not open an ICMP socket itself and the echo
// program cannot either. Only a helper that already runs is asked: a latency
// test never brings up the administrator prompt. The helper's client lives
// on the user-interface thread: a worker's request is handed to it there,
// and the worker waits for the outcome event.
#pragma once

#include "echo_waiters.h"
#include "icmp_echo.h"

namespace nivora::echo {
class EchoProgram;
}

#include <QObject>

#include <memory>

namespace nivora::helper {

class HelperClient;

class HelperEcho : public QObject
{
    Q_OBJECT
public:
    // Lives on the thread of `client`; takes the client's echo listener.
    explicit HelperEcho(HelperClient &client);
    ~HelperEcho() override;

    // Blocks the calling thread, which must not be the client's. The helper
    // chooses payload and TTL; `payloadBytes` and `ttl` are not sent.
    net::EchoResult echo(quint32 address, int timeoutMs, const std::atomic<bool> *cancel);
    net::EchoFunction function();

private:
    void settle(quint32 token, const net::EchoResult &result);

    HelperClient &m_client;
    net::EchoWaiters m_waiters;
};

// The echo this process can use: its own datagram socket where the system
// allows one, a raw socket when it runs as root, otherwise the echo program
// when it carries its capability, and the helper's when the helper runs
// (either may be null). With none of them, echoes fail with the reason.
net::EchoFunction chooseEcho(HelperEcho *helperEcho, echo::EchoProgram *program);

} // namespace nivora::helper
