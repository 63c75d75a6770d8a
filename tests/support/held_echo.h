// SPDX-License-Identifier: MIT
// An echo that makes a single test's series end in a known order: the first
// request answers at once (10 ms), the second waits until the series is
// cancelled and answers nothing, every later one answers 20 ms. A test
// waits for `secondAsked` before it ends the series, so the first reply is
// queued by then and the second is still out.
#pragma once

#include "icmp_echo.h"

#include <atomic>
#include <future>
#include <thread>

namespace nivora::test {

struct HeldSecondEcho
{
    std::atomic<int> calls {0};
    std::promise<void> asked;

    bool secondAsked(int seconds = 30)
    {
        return asked.get_future().wait_for(std::chrono::seconds(seconds)) == std::future_status::ready;
    }

    net::EchoFunction function()
    {
        return [this](quint32, int, int, int, const std::atomic<bool> *cancel) {
            const int call = ++calls;
            if (call == 1)
                return net::EchoResult {true, 10.0, {}};
            if (call == 2) {
                asked.set_value();
                while (!*cancel)
                    std::this_thread::yield();
                return net::EchoResult {};
            }
            return net::EchoResult {true, 20.0, {}};
        };
    }
};

} // namespace nivora::test
