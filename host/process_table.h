// SPDX-License-Identifier: MIT
// Running processes: a snapshot with pids and image names, another
// process's command line, and ending a process.
#pragma once

#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <sys/types.h>

namespace nivora {

struct ProcessInfo
{
    pid_t pid = 0;
    QString name; // the executable's file name, else the kernel's short name
};

// Every process visible in `procRoot`, in its listing order (ascending pid
// on Linux). A process that ends while the snapshot is taken is left out.
QList<ProcessInfo> processSnapshot(const QString &procRoot = QStringLiteral("/proc"));

// The process's arguments joined by blanks; empty when it cannot be read
// (no such process, no permission, a kernel thread, a zombie).
QString processCommandLine(pid_t pid);

// The first process of `snapshot`, in its order, whose image name equals
// `image` (ignoring case) and whose command line, as `commandLine` reads it,
// contains `needle` (a plain substring test).
std::optional<pid_t> firstProcessWithCommandLine(const QList<ProcessInfo> &snapshot, const QString &image,
                                                 const QString &needle,
                                                 const std::function<QString(pid_t)> &commandLine = processCommandLine);

// Asks the process to end (SIGTERM) and kills it (SIGKILL) if it is still
// there after `grace`. True when it has ended; false when it could not be
// signalled or outlived the kill. Refuses pid 1 and below and this process.
// Blocks for at most `grace` plus a second.
bool terminateProcess(pid_t pid, std::chrono::milliseconds grace = std::chrono::milliseconds(2000));

} // namespace nivora
