// SPDX-License-Identifier: MIT
// The program's command line: what a user of a desktop program expects
// (--help, --version, --minimized), read before anything starts, so asking
// for help starts neither the windows nor the helper.
#pragma once

#include <QString>
#include <QStringList>

namespace nivora {

struct CommandLine
{
    enum class Action { Run, ShowHelp, ShowVersion, Refuse };
    Action action = Action::Run;
    bool minimized = false; // start in the tray (minimised where there is none)
    QString text;           // what to print for help, version or a refusal
};

// `arguments` as argv gives them, the program's name first.
CommandLine readCommandLine(const QStringList &arguments, const QString &version);

} // namespace nivora
