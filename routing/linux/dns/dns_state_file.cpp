// SPDX-License-Identifier: MIT
#include "dns_state_file.h"

#include "private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nivora::net::statefile {

namespace {

// Stores, reads and removes small files so that a reader finds either the old bytes or the new
// ones. A write makes the directory, fills a temporary file beside the target, syncs it and
// renames it into place. A read separates a file that is absent, which is a success without data,
// from one that is refused or cannot be opened.
OpResult sysFailure(const QString &what, const QString &path, int err)
{
    return OpResult::failure(err, what + u' ' + path + u": " + QString::fromLocal8Bit(std::strerror(err)));
}

// Carries on after a short write and retries one interrupted by a signal; a false result leaves
// the cause in errno.
bool writeAll(int fd, const char *data, qsizetype size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

// Walks down from the root, so `dir` must be absolute. Levels that exist keep their mode. A plain
// file in the way also gives EEXIST here and makes the next step fail instead.
OpResult makeDirectory(const QString &dir)
{
    // mkpath leaves the mode to the umask; the directory must be readable by
    // nobody's guess, so each level made here is 0755 explicitly.
    const QStringList parts = dir.split(u'/', Qt::SkipEmptyParts);
    QString path;
    for (const QString &part : parts) {
        path += u'/' + part;
        const QByteArray p = QFile::encodeName(path);
        if (::mkdir(p.constData(), 0755) == 0) {
            ::chmod(p.constData(), 0755);
        } else if (errno != EEXIST) {
            return sysFailure(QStringLiteral("cannot create"), path, errno);
        }
    }
    return OpResult::success();
}

} // namespace

OpResult write(const QString &path, const QByteArray &data)
{
    const QString dir = QFileInfo(path).absolutePath();
    // Made as before, then checked: root's own, and no link someone planted.
    if (OpResult made = makeDirectory(dir); !made.ok)
        return made;
    if (const QString problem = ensurePrivateDir(dir, 0755); !problem.isEmpty())
        return OpResult::failure(EACCES, problem);

    QByteArray tmp = QFile::encodeName(path) + ".tmp-XXXXXX";
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0)
        return sysFailure(QStringLiteral("cannot create a file in"), dir, errno);
    int err = 0;
    errno = 0;
    if (::fchmod(fd, 0600) != 0 || !writeAll(fd, data.constData(), data.size()) || ::fsync(fd) != 0)
        err = errno ? errno : EIO;
    if (::close(fd) != 0 && !err)
        err = errno;
    if (!err && ::rename(tmp.constData(), QFile::encodeName(path).constData()) != 0)
        err = errno;
    if (err) {
        ::unlink(tmp.constData());
        return sysFailure(QStringLiteral("cannot write"), path, err);
    }
    // The rename itself must reach the disk before anything it protects changes.
    const int dirFd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return OpResult::success();
}

ReadResult read(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // Callers rely on this distinction: no file means nothing was saved, while other errors
        // must stop them.
        if (errno == ENOENT)
            return {std::nullopt, OpResult::success()};
        return {std::nullopt, sysFailure(QStringLiteral("cannot open"), path, errno)};
    }
    struct stat st {};
    ReadResult out;
    // The checks use the open descriptor, not the path, so they apply to the very file that is
    // read below.
    if (::fstat(fd, &st) != 0) {
        out.result = sysFailure(QStringLiteral("cannot inspect"), path, errno);
    } else if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_size > MaxSize) {
        out.result = OpResult::failure(EPERM,
            QStringLiteral("refused state file %1: not a regular file of "
                           "this user within the size limit")
                .arg(path));
    } else {
        QByteArray data;
        data.resize(st.st_size);
        qsizetype got = 0;
        while (got < data.size()) {
            const ssize_t n = ::read(fd, data.data() + got, static_cast<size_t>(data.size() - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += n;
        }
        data.truncate(got);
        out.data = data;
        out.result = OpResult::success();
    }
    ::close(fd);
    return out;
}

OpResult remove(const QString &path)
{
    if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
        return sysFailure(QStringLiteral("cannot remove"), path, errno);
    return OpResult::success();
}

// A rename replaces an earlier ".damaged" file, so just the latest is kept.
void setAside(const QString &path)
{
    const QByteArray from = QFile::encodeName(path);
    const QByteArray to = from + ".damaged";
    ::rename(from.constData(), to.constData());
}

} // namespace nivora::net::statefile
