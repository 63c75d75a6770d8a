// SPDX-License-Identifier: MIT
#include "process_table.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace nivora {

namespace {

// Reads process names and command lines from Linux's /proc and ends processes by signal. A
// snapshot turns each numeric directory into a pid and a name, and the search walks such a
// snapshot, reading a command line only where the name already matches. Ending a process goes
// through a pidfd where the kernel has them, else through kill() and repeated looks at /proc.
// Nothing is kept between calls, so a pid from a snapshot may be stale by the time it is used.
constexpr qint64 maxCommandLine = 1 << 20;

// A file that cannot be opened and an empty one both give an empty array. Files in /proc report
// size 0, so the read is bounded by `limit` instead of the file's size.
QByteArray readSmallFile(const QByteArray &path, qint64 limit)
{
    QFile f(QFile::decodeName(path));
    if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return {};
    return f.read(limit);
}

QString imageName(const QByteArray &dir)
{
    QByteArray target(4096, '\0');
    const ssize_t n
        = ::readlink(QByteArray(dir + "/exe").constData(), target.data(), static_cast<size_t>(target.size()));
    // readlink() adds no terminator and does not report truncation, so a result that fills the
    // whole buffer may be cut short and is not used.
    if (n > 0 && n < target.size()) {
        target.truncate(n);
        // The kernel adds this suffix when the file was removed or replaced while running:
        // "/usr/bin/foo (deleted)" gives "foo".
        if (target.endsWith(" (deleted)"))
            target.chop(10);
        return QFile::decodeName(target.mid(target.lastIndexOf('/') + 1));
    }
    // Kernel threads have no executable, and another user's may not be
    // readable: the kernel's short name (at most 15 bytes) stands in.
    QByteArray comm = readSmallFile(dir + "/comm", 64);
    if (comm.endsWith('\n'))
        comm.chop(1);
    return QString::fromUtf8(comm);
}

// Without pidfds (kernels before 5.3): whether the pid is gone or a zombie.
bool endedByProc(pid_t pid)
{
    const QByteArray stat = readSmallFile("/proc/" + QByteArray::number(pid) + "/stat", 1024);
    if (stat.isEmpty())
        return true;
    // The name in parentheses may itself hold blanks and parentheses, so the last ')' is the one
    // that ends it. In "42 (a) b) Z 1" it is at index 8, and the state letter is at 10.
    const qsizetype close = stat.lastIndexOf(')');
    return close >= 0 && close + 2 < stat.size() && (stat[close + 2] == 'Z' || stat[close + 2] == 'X');
}

bool waitEndedByProc(pid_t pid, std::chrono::milliseconds wait)
{
    const auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
        // Looking before checking the clock gives even a zero wait one look.
        if (endedByProc(pid))
            return true;
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Called through syscall(): glibc 2.36's <sys/pidfd.h> lacks C linkage.
int pidfdOpen(pid_t pid)
{
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}
bool pidfdSignal(int fd, int sig)
{
    return ::syscall(SYS_pidfd_send_signal, fd, sig, nullptr, 0) == 0;
}

// A pidfd becomes readable when its process ends. The deadline is fixed once, so a wait
// interrupted by a signal resumes with only the time left.
bool waitReadable(int fd, std::chrono::milliseconds wait)
{
    const auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        // poll() takes a negative timeout as "wait forever", so a deadline already passed is
        // raised to 0.
        const int r = ::poll(&p, 1, static_cast<int>(std::max<qint64>(0, left.count())));
        if (r > 0)
            return true;
        if (r == 0 || errno != EINTR)
            return false;
    }
}

} // namespace

QList<ProcessInfo> processSnapshot(const QString &procRoot)
{
    QList<ProcessInfo> out;
    const QByteArray root = QFile::encodeName(procRoot);
    DIR *dir = ::opendir(root.constData());
    if (!dir)
        return out;
    while (const dirent *entry = ::readdir(dir)) {
        char *end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        // Skips entries that are not pids: "self" parses as 0, and "12ab" stops at 'a' instead of
        // the end.
        if (pid <= 0 || *end != '\0')
            continue;
        const QString name = imageName(root + '/' + entry->d_name);
        if (name.isEmpty())
            continue; // ended meanwhile
        out.append({static_cast<pid_t>(pid), name});
    }
    ::closedir(dir);
    return out;
}

QString processCommandLine(pid_t pid)
{
    if (pid <= 0)
        return {};
    QByteArray args = readSmallFile("/proc/" + QByteArray::number(pid) + "/cmdline", maxCommandLine);
    // Each argument ends in a NUL, so the last ones go first to leave no blank at the end:
    // "sh\0-c\0" becomes "sh -c". Blanks inside an argument look the same as separators
    // afterwards.
    while (args.endsWith('\0'))
        args.chop(1);
    args.replace('\0', ' ');
    return QString::fromLocal8Bit(args);
}

bool terminateProcess(pid_t pid, std::chrono::milliseconds grace)
{
    // kill() takes 0 and negative numbers as process groups or every process, so they must never
    // get that far.
    if (pid <= 1 || pid == ::getpid())
        return false;

    // A pidfd keeps naming this process even if it ends and its pid is
    // handed to a new one while we wait.
    const int fd = pidfdOpen(pid);
    if (fd < 0) {
        // Only ENOSYS, a kernel without the call, leads to the fallback. Other errors, such as a
        // pid that no longer exists, return false.
        if (errno != ENOSYS)
            return false;
        if (::kill(pid, SIGTERM) != 0)
            return false;
        if (waitEndedByProc(pid, grace))
            return true;
        ::kill(pid, SIGKILL);
        return waitEndedByProc(pid, std::chrono::milliseconds(1000));
    }
    bool ended = false;
    if (pidfdSignal(fd, SIGTERM)) {
        ended = waitReadable(fd, grace);
        if (!ended && pidfdSignal(fd, SIGKILL))
            ended = waitReadable(fd, std::chrono::milliseconds(1000));
    }
    ::close(fd);
    return ended;
}

std::optional<pid_t> firstProcessWithCommandLine(const QList<ProcessInfo> &snapshot, const QString &image,
                                                 const QString &needle,
                                                 const std::function<QString(pid_t)> &commandLine)
{
    for (const ProcessInfo &p : snapshot) {
        if (p.name.compare(image, Qt::CaseInsensitive) != 0)
            continue;
        if (commandLine(p.pid).contains(needle))
            return p.pid;
    }
    return std::nullopt;
}

} // namespace nivora
