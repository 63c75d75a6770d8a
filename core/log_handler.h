// SPDX-License-Identifier: MIT
// The program's log as Qt's message handler: every qDebug, qInfo, qWarning
// and qCritical of any thread is scrubbed of secrets (log_scrubber.h), time
// stamped with its category (log_file.h's line), written to the log file,
// kept among the recent lines of this run, and handed on to the handler
// that was there before, which prints it on standard error as it always did.
//
//   installLog(std::make_unique<LogFile>(LogFileOptions{clientLogPath()}));
//   ...
//   recentLogLines(100);   // for the diagnostic summary
#pragma once

#include "log_file.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace nivora {

// $XDG_STATE_HOME/nivora/nivora.log, by default ~/.local/state/nivora/nivora.log.
QString clientLogPath();

// Installs the handler; `file` may be null (recent lines and standard error
// only). A second call replaces the file.
void installLog(std::unique_ptr<LogFile> file);
// Puts the handler that was there before back, writes what is queued and
// closes the file. The recent lines stay.
void uninstallLog();
// The file in use, or null.
LogFile *logFile();

// The last `count` lines of this run as written, oldest first; only those
// logged after the first `since` (a mark taken from loggedEntries()). A line
// of a message that spans lines carries its continuations, indented.
QStringList recentLogLines(int count, quint64 since = 0);
// How many lines this run has logged so far.
quint64 loggedEntries();
// The most lines and bytes kept among the recent ones.
inline constexpr int RecentLinesKept = 500;
inline constexpr qsizetype RecentBytesKept = 256 * 1024;

} // namespace nivora
