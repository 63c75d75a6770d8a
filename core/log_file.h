// SPDX-License-Identifier: MIT
// A log file of bounded size: `path` grows to `maxBytes`, then becomes
// `path.1` (the older ones move up to `path.<keep>`, and the oldest goes),
// and a new `path` starts. The directory and the files are the process's
// own, made with `dirMode` and `fileMode`; a link planted at any of them is
// refused, never followed.
//
// Lines are handed over at once and written by a thread of the log's own,
// so a slow or stalled disk (a home on NFS, writeback throttling) never
// holds up the thread that logs, the window's above all. The queue is
// bounded: what a stalled disk cannot take is dropped and counted, and the
// count is written once the disk takes lines again. A file that cannot be
// written (a full disk, a link in the way) stops the log, not the program:
// lines are dropped, standard error hears why once, and the log tries again
// a little later.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <memory>
#include <thread>

#include <sys/types.h>

namespace nivora {

struct LogFileOptions
{
    QString path;                   // the current file; its directory is made
    qint64 maxBytes = 1024 * 1024;  // of one file
    int keep = 3;                   // older files: path.1 .. path.<keep>
    mode_t dirMode = 0700;
    mode_t fileMode = 0600;
    gid_t group = gid_t(-1);        // the directory's and the files' group; -1 leaves it
    qint64 queueBytes = 256 * 1024; // what may wait for the disk before lines are dropped
    int retryMs = 10000;            // after a failure, how soon the file is tried again
};

// One line as every log of the program writes it: the local time with its
// offset from UTC, the level, the category, the text.
//   2026-03-01T14:05:09.250+08:00 warning nivora.http: GET ... failed
QByteArray formatLogLine(const QDateTime &when, QStringView level, QStringView category, QStringView text);

class LogFile
{
public:
    explicit LogFile(LogFileOptions options);
    // Writes what is queued (waiting at most a second for the disk), then
    // ends the thread; a thread stuck in a stalled write is left to finish
    // on its own.
    ~LogFile();
    LogFile(const LogFile &) = delete;
    LogFile &operator=(const LogFile &) = delete;

    // Queues one line (a newline is added); never waits for the disk.
    void append(const QByteArray &line);
    // Waits until the queue is written or `timeoutMs` passed; true when written.
    bool flush(int timeoutMs);

    const LogFileOptions &options() const;
    // Lines dropped so far: the queue full, or the file not writable.
    qint64 dropped() const;
    // Why the file cannot be written now; empty while it can.
    QString problem() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
    std::thread m_thread;
};

} // namespace nivora
