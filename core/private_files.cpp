// SPDX-License-Identifier: MIT
#include "private_files.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace nivora {

namespace {

QString failure(const char *what, const QString &path, int err = errno)
{
    return u"%1 %2: %3"_s.arg(QString::fromLatin1(what), path, QString::fromLocal8Bit(std::strerror(err)));
}

// What makes a file unfit to be ours; empty when it is fit.
QString unfitFile(const QString &path, const struct stat &st)
{
    if (!S_ISREG(st.st_mode))
        return path + u" is not a regular file"_s;
    if (st.st_nlink != 1)
        return path + u" has other names (a hard link)"_s;
    if (st.st_uid != ::geteuid())
        return path + u" belongs to another user"_s;
    return {};
}

} // namespace

QString ensurePrivateDir(const QString &path, mode_t mode)
{
    const QByteArray p = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(p.constData(), &st) != 0) {
        if (errno != ENOENT)
            return failure("cannot look at", path);
        const QString parent = QFileInfo(path).absolutePath();
        if (parent != path && !QFileInfo::exists(parent))
            if (const QString e = ensurePrivateDir(parent, 0755); !e.isEmpty())
                return e;
        if (::mkdir(p.constData(), mode) != 0 && errno != EEXIST)
            return failure("cannot make", path);
        if (::lstat(p.constData(), &st) != 0)
            return failure("cannot look at", path);
    }
    if (S_ISLNK(st.st_mode))
        return path + u" is a symbolic link"_s;
    if (!S_ISDIR(st.st_mode))
        return path + u" is not a directory"_s;
    if (st.st_uid != ::geteuid())
        return path + u" belongs to another user"_s;
    if ((st.st_mode & 07777) != mode) {
        // Narrowed through the directory itself, not its name.
        const int fd = ::open(p.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const bool narrowed = fd >= 0 && ::fchmod(fd, mode) == 0;
        if (fd >= 0)
            ::close(fd);
        if (!narrowed)
            return failure("cannot set the mode of", path);
    }
    return {};
}

int openPrivateFile(const QString &path, int flags, mode_t mode, QString *error)
{
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
        *error = errno == ELOOP ? path + u" is a symbolic link"_s : failure("cannot open", path);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        *error = failure("cannot look at", path);
        ::close(fd);
        return -1;
    }
    if (const QString unfit = unfitFile(path, st); !unfit.isEmpty()) {
        *error = unfit;
        ::close(fd);
        return -1;
    }
    return fd;
}

QString checkPrivateFile(const QString &path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return errno == ENOENT ? QString() : failure("cannot look at", path);
    if (S_ISLNK(st.st_mode))
        return path + u" is a symbolic link"_s;
    return unfitFile(path, st);
}

QString writeAll(int fd, const QByteArray &data)
{
    const char *at = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, at, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return QString::fromLocal8Bit(std::strerror(n < 0 ? errno : ENOSPC));
        at += n;
        left -= n;
    }
    return {};
}

QString replacePrivateFile(const QString &path, const QByteArray &data, mode_t mode)
{
    if (const QString unfit = checkPrivateFile(path); !unfit.isEmpty())
        return unfit;
    const QString temporary = path + u".new-"_s + QString::number(QRandomGenerator::system()->generate(), 36);
    const QByteArray t = QFile::encodeName(temporary);
    const int fd = ::open(t.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0)
        return failure("cannot make", temporary);
    if (const QString e = writeAll(fd, data); !e.isEmpty()) {
        ::close(fd);
        ::unlink(t.constData());
        return u"cannot write %1: %2"_s.arg(path, e);
    }
    const bool synced = ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    const int syncErr = errno;
    ::close(fd);
    if (!synced) {
        ::unlink(t.constData());
        return failure("cannot write", path, syncErr);
    }
    if (::rename(t.constData(), QFile::encodeName(path).constData()) != 0) {
        const QString e = failure("cannot replace", path);
        ::unlink(t.constData());
        return e;
    }
    return {};
}

} // namespace nivora
