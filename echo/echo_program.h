// SPDX-License-Identifier: MIT
// The client's end of nivora-echo: starts the program on the first echo,
// speaks its line protocol, and hands each worker thread its own answer.
// Any thread may call echo(); it blocks that thread (never the
// user-interface thread's business) until the answer, the time-out or the
// cancel flag. One reader thread takes the program's answers.
#pragma once

#include "echo_waiters.h"
#include "icmp_echo.h"

#include <QStringList>

#include <sys/types.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace nivora::echo {

class EchoProgram
{
public:
    // `command`: the program and its arguments.
    explicit EchoProgram(QStringList command);
    ~EchoProgram();
    EchoProgram(const EchoProgram &) = delete;
    EchoProgram &operator=(const EchoProgram &) = delete;

    net::EchoResult echo(quint32 address, int payloadBytes, int ttl, int timeoutMs, const std::atomic<bool> *cancel);
    net::EchoFunction function();

    // Whether the program said it cannot open its socket (then it is not
    // started again); `reason` is its word for why.
    bool unavailable(QString *reason = nullptr) const;

    // The running program's process (tests), or -1.
    pid_t processId() const;

    // nivora-echo beside the running program (a build tree), else where
    // the package installs it.
    static QString installedPath();
    // Whether `path` is a regular file carrying file capabilities.
    static bool hasFileCapabilities(const QString &path);

private:
    enum class Phase { Stopped, Starting, Ready, Unavailable };

    bool startLocked(std::unique_lock<std::mutex> &lock, QString *why);
    void readAnswers(int fd, pid_t pid);

    const QStringList m_command;
    mutable std::mutex m_lock;
    std::condition_variable m_phaseChanged;
    Phase m_phase = Phase::Stopped;
    QString m_unavailableWord;
    int m_starts = 0;
    pid_t m_pid = -1;
    int m_socket = -1; // the program's input and output; the reader closes it
    std::thread m_reader;
    net::EchoWaiters m_waiters;
};

} // namespace nivora::echo
