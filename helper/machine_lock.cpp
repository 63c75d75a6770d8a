// SPDX-License-Identifier: MIT
#include "machine_lock.h"

#include "private_files.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace nivora::helper {

namespace {

constexpr int PollMs = 50;

// The text names the process only when the file holds a positive number. The holder takes the lock
// before it writes its pid, so an empty file is possible here and gives the message without one.
QString holderOf(int fd)
{
    char buffer[32] = {};
    const ssize_t n = ::pread(fd, buffer, sizeof buffer - 1, 0);
    bool ok = false;
    const qint64 pid = QByteArray(buffer, n > 0 ? n : 0).trimmed().toLongLong(&ok);
    return ok && pid > 0 ? u"another helper (process %1) serves a client on this machine"_s.arg(pid)
                         : u"another helper serves a client on this machine"_s;
}

} // namespace

MachineLock::MachineLock(const QString &path, int waitMs)
{
    // The lock lives in root's own directory, and is no link to a file
    // elsewhere (the holder's pid is written into it).
    m_why = ensurePrivateDir(QFileInfo(path).absolutePath());
    if (!m_why.isEmpty())
        return;
    const int fd = openPrivateFile(path, O_RDWR | O_CREAT, 0600, &m_why);
    if (fd < 0)
        return;
    QElapsedTimer clock;
    clock.start();
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) {
            m_why = u"cannot lock %1: %2"_s.arg(path, QString::fromLocal8Bit(std::strerror(errno)));
            ::close(fd);
            return;
        }
        if (clock.elapsed() >= waitMs) {
            m_why = holderOf(fd);
            ::close(fd);
            return;
        }
        ::usleep(PollMs * 1000);
    }
    // The holder's pid, for a later helper's refusal; the lock holds without it.
    const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
    [[maybe_unused]] const bool named
        = ::ftruncate(fd, 0) == 0 && ::pwrite(fd, pid.constData(), size_t(pid.size()), 0) == pid.size();
    m_fd = fd;
}

MachineLock::~MachineLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

} // namespace nivora::helper
