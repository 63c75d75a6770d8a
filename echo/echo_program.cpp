// SPDX-License-Identifier: MIT
#include "echo_program.h"

#include "echo_request.h"
#include "net_types.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

// Runs the echo program as a child process and offers a blocking echo call on top of it. echo
// starts the child if needed, registers a waiter and sends one request line; the reader thread in
// readAnswers settles the waiter whose token comes back. m_lock guards the phase, socket and
// process id, and m_phaseChanged wakes those waiting for a start. When the child ends, the reader
// reaps it and fails the remaining waiters, and a later echo may start it again.
extern char **environ;

using namespace Qt::StringLiterals;

namespace nivora::echo {

namespace {

// A program that keeps ending is not started again without end.
constexpr int MaxStarts = 3;
// How long a start waits for the child's first word before killing it.
constexpr auto ReadyWait = std::chrono::seconds(5);

net::EchoResult failed(const QString &why) { return net::EchoResult{false, 0, why}; }

} // namespace

EchoProgram::EchoProgram(QStringList command)
    : m_command(std::move(command))
{
}

// The shutdown ends both the child's input and the reader's recv. The join is made without m_lock,
// which the reader needs to record the end, and must come before the members go, as the reader
// uses them.
EchoProgram::~EchoProgram()
{
    pid_t pid = -1;
    {
        std::lock_guard guard(m_lock);
        if (m_socket >= 0)
            ::shutdown(m_socket, SHUT_RDWR); // the program ends when its input does; the reader sees the end
        pid = m_pid;
    }
    if (pid > 0)
        ::kill(pid, SIGTERM);
    if (m_reader.joinable())
        m_reader.join();
}

QString EchoProgram::installedPath()
{
    if (QCoreApplication::instance()) {
        const QString beside = QCoreApplication::applicationDirPath() + u"/nivora-echo"_s;
        if (QFileInfo(beside).isExecutable())
            return beside;
    }
    return QStringLiteral(NIVORA_INSTALL_LIBEXECDIR "/nivora-echo");
}

// A size of 0 asks getxattr for the attribute's length only. This tells that capabilities are
// present, not which ones.
bool EchoProgram::hasFileCapabilities(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st{};
    if (::stat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    return ::getxattr(name.constData(), "security.capability", nullptr, 0) > 0;
}

pid_t EchoProgram::processId() const
{
    std::lock_guard guard(m_lock);
    return m_pid;
}

// The reason is written whatever the result.
bool EchoProgram::unavailable(QString *reason) const
{
    std::lock_guard guard(m_lock);
    if (reason)
        *reason = m_unavailableWord;
    return m_phase == Phase::Unavailable;
}

// The caller holds the lock, which is released while waiting or joining and held again on return.
// True means the phase is Ready and m_socket can be used until the lock is let go; why is set only
// on false.
bool EchoProgram::startLocked(std::unique_lock<std::mutex> &lock, QString *why)
{
    // Another caller's start is awaited instead of making a second one. If it ended in Stopped,
    // this caller goes on to try for itself.
    while (m_phase == Phase::Starting)
        m_phaseChanged.wait(lock);
    if (m_phase == Phase::Ready)
        return true;
    // Final for this object: the reader keeps this phase after the child exits, so no new start is
    // made.
    if (m_phase == Phase::Unavailable) {
        *why = u"the echo program cannot open an ICMP socket ("_s + m_unavailableWord + u')';
        return false;
    }
    if (m_command.isEmpty() || m_starts >= MaxStarts) {
        *why = u"the echo program keeps ending"_s;
        return false;
    }
    // The reader of the program that ended has finished with its state.
    if (m_reader.joinable()) {
        lock.unlock();
        m_reader.join();
        lock.lock();
    }
    ++m_starts;

    // One socket pair is the program's input and output.
    int ends[2];
    // Close-on-exec keeps both original ends out of the child; the copies made on its standard
    // input and output do not inherit the flag.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    QList<QByteArray> words;
    for (const QString &word : m_command)
        words.append(QFile::encodeName(word));
    // These pointers lead into words, which must stay unchanged until the spawn returns.
    std::vector<char *> argv;
    for (QByteArray &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // Returns the error number itself instead of setting errno. The parent then closes its copy of
    // ends[1]; with it open, the reader would not see the end of the stream when the child exits.
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    if (spawned != 0) {
        ::close(ends[0]);
        *why = u"the echo program cannot be started: "_s + QString::fromLocal8Bit(std::strerror(spawned));
        return false;
    }
    m_pid = pid;
    m_socket = ends[0];
    m_phase = Phase::Starting;
    // The reader blocks at its first phase change until the wait below releases the lock, so it
    // cannot report before this caller is listening.
    m_reader = std::thread([this, fd = ends[0], pid] { readAnswers(fd, pid); });
    if (!m_phaseChanged.wait_for(lock, ReadyWait, [this] { return m_phase != Phase::Starting; })) {
        // A program that never says whether it can serve is ended.
        ::kill(pid, SIGKILL);
        // The kill closes the child's end, the reader leaves its loop and sets Stopped, and that
        // ends this wait.
        m_phaseChanged.wait(lock, [this] { return m_phase != Phase::Starting; });
    }
    if (m_phase == Phase::Ready)
        return true;
    *why = m_phase == Phase::Unavailable
             ? u"the echo program cannot open an ICMP socket ("_s + m_unavailableWord + u')'
             : u"the echo program ended before it was ready"_s;
    return false;
}

// Runs on m_reader for one child's lifetime and owns the closing of fd. Waiters are settled
// without m_lock, so answers do not wait for a caller that is sending.
void EchoProgram::readAnswers(int fd, pid_t pid)
{
    std::string buffer;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        buffer.append(chunk, std::size_t(n));
        // One read may hold several lines or part of one. Each line is a view into buffer and is
        // valid only until the erase in the loop's step.
        for (std::size_t end; (end = buffer.find('\n')) != std::string::npos; buffer.erase(0, end + 1)) {
            const std::string_view line = std::string_view(buffer).substr(0, end);
            if (line == "ready") {
                std::lock_guard guard(m_lock);
                m_phase = Phase::Ready;
                m_phaseChanged.notify_all();
            } else if (line.starts_with("unavailable ")) {
                std::lock_guard guard(m_lock);
                m_phase = Phase::Unavailable;
                // The prefix is 12 characters long, so "unavailable permission" leaves
                // "permission".
                m_unavailableWord = QString::fromLatin1(line.substr(12).data(), qsizetype(line.size() - 12)).left(32);
                m_phaseChanged.notify_all();
            } else if (const auto a = parseAnswer(line)) {
                switch (a->kind) {
                case Answer::Kind::Reply:
                    // Microseconds become milliseconds: 12345 gives 12.345.
                    m_waiters.settle(a->token, net::EchoResult{true, double(a->microseconds) / 1000.0, {}});
                    break;
                case Answer::Kind::Lost:
                    m_waiters.settle(a->token, net::EchoResult{});
                    break;
                case Answer::Kind::Refused:
                    m_waiters.settle(a->token, failed(u"the echo program refused the request ("_s
                                            + QString::fromLatin1(a->word.data(), qsizetype(a->word.size())) + u')'));
                    break;
                }
            }
        }
    }
    // Reaping can block, so it is done before the lock is taken.
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    std::lock_guard guard(m_lock);
    ::close(fd);
    m_socket = -1;
    m_pid = -1;
    if (m_phase != Phase::Unavailable)
        m_phase = Phase::Stopped;
    m_phaseChanged.notify_all();
    // Still under m_lock, which echo holds from its phase check to its write. A waiter is
    // therefore either registered by now and failed here, or its caller finds the phase no longer
    // Ready.
    m_waiters.failAll(u"the echo program ended"_s);
}

net::EchoResult EchoProgram::echo(quint32 address, int payloadBytes, int ttl, int timeoutMs,
                                  const std::atomic<bool> *cancel)
{
    // The timeout is clamped, so 0 becomes 1 ms, while the other parameters are refused when out
    // of range.
    Request request{0, address, payloadBytes, ttl, std::clamp(timeoutMs, 1, MaxTimeoutMs)};
    if (payloadBytes < 0 || payloadBytes > MaxPayloadBytes || ttl < 1 || ttl > 255)
        return failed(u"echo parameters out of range"_s);
    net::EchoWaiters::Ticket ticket;
    {
        // Held until the line is written: the reader cannot close the socket meanwhile, and lines
        // from several threads do not mix. It is released before the wait, so many requests can be
        // in flight together.
        std::unique_lock lock(m_lock);
        QString why;
        if (!startLocked(lock, &why)) {
            net::EchoResult r = failed(why);
            r.unavailable = true;
            return r;
        }
        ticket = m_waiters.add();
        request.token = ticket.token;
        // One short line: a single write the program reads whole.
        if (!writeWhole(m_socket, requestLine(request) + '\n', WriteVia::Socket)) {
            // No answer will come for an unsent request, so its waiter is taken back.
            m_waiters.drop(ticket.token);
            return failed(u"the echo program ended"_s);
        }
    }
    // The program answers by its own deadline; a little more for the way.
    return m_waiters.wait(ticket, std::chrono::milliseconds(request.timeoutMs + 1000), cancel);
}

// The returned function holds a bare pointer to this object and must not be called after it is
// gone.
net::EchoFunction EchoProgram::function()
{
    return [this](quint32 address, int payloadBytes, int ttl, int timeoutMs, const std::atomic<bool> *cancel) {
        return echo(address, payloadBytes, ttl, timeoutMs, cancel);
    };
}

} // namespace nivora::echo
