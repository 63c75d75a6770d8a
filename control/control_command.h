// SPDX-License-Identifier: MIT
// The command line's control commands (nivora status, connect, disconnect,
// lines, latency, rotate): each talks to the running client over
// org.nivora.Nivora, starts no window and no helper, prints its answer and
// ends with one of the exit statuses below (nivora(1)).
#pragma once

#include "command_line.h"

#include <QDBusConnection>
#include <QTextStream>

namespace nivora::control {

enum class ControlExit {
    Done = 0,
    Failed = 1,   // --wait: the connect failed, or the latency test stopped short
    BadInput = 2, // usage, an unknown area or line, a mode the line does not accept
    NoClient = 3, // no client runs in this session (or there is no session bus)
    Refused = 4,  // the client would not do it now; the reason is printed
    TimedOut = 5, // --wait: the state was not reached in time
};

// Runs `request` against the client on `bus`; what it prints goes to `out`,
// its complaints (one line each) to `err`.
ControlExit runControlCommand(const ControlRequest &request, const QDBusConnection &bus, QTextStream &out,
                              QTextStream &err);
// The same on the session bus, printing to standard output and error.
ControlExit runControlCommand(const ControlRequest &request);

} // namespace nivora::control
