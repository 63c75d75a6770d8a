// SPDX-License-Identifier: MIT
// The program's command line: what a user of a desktop program expects
// (--help, --version, --minimized), read before anything starts, so asking
// for help starts neither the windows nor the helper; and the commands that
// control the running client from scripts (nivora status, connect, ...),
// which start no window either.
#pragma once

#include <QString>
#include <QStringList>

namespace nivora {

// A command for the running client: `nivora <command> [options]`.
struct ControlRequest
{
    enum class Command { Status, Connect, Disconnect, Lines, Latency, Rotate };
    Command command = Command::Status;
    QString area;         // connect --area; empty: the window's
    QString line;         // connect --line; empty: the window's
    unsigned mode = 0;    // connect --mode; 0: the window's
    bool wait = false;    // --wait: until the state is reached or a failure is known
    bool json = false;    // --json: the answer as JSON
    bool stop = false;    // latency --stop: pause the batch test
    int timeoutSeconds = 60; // --timeout: how long --wait waits
};

struct CommandLine
{
    enum class Action { Run, ShowHelp, ShowVersion, Refuse, Control };
    Action action = Action::Run;
    bool minimized = false; // start in the tray (minimised where there is none)
    QString text;           // what to print for help, version or a refusal
    ControlRequest control; // Action::Control
};

// `arguments` as argv gives them, the program's name first.
CommandLine readCommandLine(const QStringList &arguments, const QString &version);

} // namespace nivora
