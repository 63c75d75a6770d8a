// SPDX-License-Identifier: MIT
// The loop of nivora-echo: requests read from one descriptor, echo requests
// sent on a raw ICMP socket opened before the program gave up its
// capability, answers written to another descriptor. One thread, one poll:
// every request in flight waits in a table with its deadline, and replies
// are matched by the program's identifier, the sequence number and the
// source address (a raw socket sees every echo reply the machine gets).
#pragma once

#include "echo_request.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <string>

namespace nivora::echo {

class EchoEngine
{
public:
    using Clock = std::chrono::steady_clock;

    // `socket`: a raw IPPROTO_ICMP socket, non-blocking. `identifier`: the
    // ICMP identifier of this program's requests.
    EchoEngine(int socket, std::uint16_t identifier);

    // Serves until `in` ends (0), a malformed line arrives (3) or `out`
    // fails (1).
    int run(int in, int out);

private:
    struct Pending
    {
        std::uint32_t token = 0;
        std::uint32_t address = 0;
        Clock::time_point sent;
        Clock::time_point deadline;
    };

    bool take(const Request &request);
    void readReplies();
    void expire();
    bool allowedNow();
    void answer(const std::string &line);

    int m_socket;
    std::uint16_t m_identifier;
    std::uint16_t m_sequence = 0;
    std::map<std::uint16_t, Pending> m_pending; // by sequence number
    std::string m_out;
    double m_allowance = MaxPerSecond;
    Clock::time_point m_lastRefill = Clock::now();
};

} // namespace nivora::echo
