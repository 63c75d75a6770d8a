// SPDX-License-Identifier: MIT
#include "resolv_conf_file.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nivora::net::resolvconf {

namespace {

// Examines the resolver file and changes it by one of two routes. A regular file is overwritten
// through its own inode, while a new file or link is prepared under a temporary name and renamed
// over the path. Inspection reports the path itself separately from the bytes it leads to, and
// callers choose the route from that. Helpers leave the cause of a failure in errno, which is
// copied before cleanup calls can change it.
OpResult sysFailure(const QString &what, const QString &path, int err)
{
    return OpResult::failure(err, what + u' ' + path + u": " + QString::fromLocal8Bit(std::strerror(err)));
}

// Reads to the end instead of relying on a reported size. The limit is tested before appending, so
// exactly MaxFileSize bytes pass and one more gives EFBIG.
bool readAll(int fd, QByteArray &out)
{
    char buf[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (out.size() + n > MaxFileSize) {
            errno = EFBIG;
            return false;
        }
        out.append(buf, n);
    }
}

// Writes from offset 0 whatever the descriptor's position, and leaves any bytes beyond the new
// data for the caller to cut.
bool pwriteAll(int fd, const QByteArray &data)
{
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::pwrite(fd, data.constData() + done, static_cast<size_t>(data.size() - done), done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        done += n;
    }
    return true;
}

// Makes a rename or removal in the directory durable. It is best effort: the change has already
// been made, so a failure here is not reported.
void syncDirectoryOf(const QString &path)
{
    const int fd
        = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// A temporary name beside `path`, for a rename over it.
QByteArray siblingTemplate(const QString &path)
{
    // For /etc/resolv.conf this gives "/etc/.resolv.conf.nivora-XXXXXX"; mkostemp fills in the X
    // characters.
    const QFileInfo info(path);
    return QFile::encodeName(info.absolutePath() + u"/." + info.fileName() + u".nivora-XXXXXX");
}

} // namespace

OpResult inspect(const QString &path, FileState &out)
{
    out = FileState{};
    const QByteArray p = QFile::encodeName(path);
    struct stat st {};
    // lstat describes the link itself, where stat would follow it and hide that the path is one. A
    // path that does not exist is a success with kind Missing.
    if (::lstat(p.constData(), &st) != 0) {
        if (errno == ENOENT)
            return OpResult::success();
        return sysFailure(QStringLiteral("cannot inspect"), path, errno);
    }
    if (S_ISLNK(st.st_mode)) {
        out.kind = FileState::Symlink;
        QByteArray target(4096, '\0');
        const ssize_t n = ::readlink(p.constData(), target.data(), static_cast<size_t>(target.size()));
        // readlink cuts a long target without an error, so a result that fills all 4096 bytes may
        // be incomplete and is refused.
        if (n < 0 || n >= target.size())
            return sysFailure(QStringLiteral("cannot read the link"), path, n < 0 ? errno : ENAMETOOLONG);
        target.truncate(n);
        out.target = target;
    } else if (S_ISREG(st.st_mode)) {
        out.kind = FileState::Regular;
    } else {
        return OpResult::failure(EINVAL, path + u" is neither a file nor a link");
    }

    // This open follows the link, so `content` is what a resolver would read through the path.
    const int fd = ::open(p.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A link into a directory that is not there (a manager that is not
        // running) has no content; that is a state like any other.
        if (errno == ENOENT && out.kind == FileState::Symlink)
            return OpResult::success();
        return sysFailure(QStringLiteral("cannot open"), path, errno);
    }
    struct stat target {};
    bool ok = ::fstat(fd, &target) == 0;
    if (ok && !S_ISREG(target.st_mode)) {
        ::close(fd);
        return OpResult::failure(EINVAL, path + u" does not lead to a regular file");
    }
    ok = ok && readAll(fd, out.content);
    const int err = errno;
    ::close(fd);
    if (!ok)
        return sysFailure(QStringLiteral("cannot read"), path, err);
    out.contentReadable = true;
    return OpResult::success();
}

// With 100 old bytes and 60 new ones, bytes 0 to 59 are overwritten and the file is then cut to
// 60. The file must exist, since the open does not create it.
OpResult rewriteInPlace(const QString &path, const QByteArray &content)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return sysFailure(QStringLiteral("cannot open for writing"), path, errno);
    // New bytes first, then the cut: a resolver that reads in between sees
    // the new servers followed by a leftover tail, never an empty file.
    bool ok = pwriteAll(fd, content) && ::ftruncate(fd, content.size()) == 0 && ::fsync(fd) == 0;
    const int err = errno;
    ::close(fd);
    if (!ok)
        return sysFailure(QStringLiteral("cannot write"), path, err);
    return OpResult::success();
}

// Readers of the path see the old entry or the complete new file. A link at `path` is itself
// replaced, and its target is left alone.
OpResult replaceWithFile(const QString &path, const QByteArray &content)
{
    QByteArray tmp = siblingTemplate(path);
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0)
        return sysFailure(QStringLiteral("cannot create a file beside"), path, errno);
    // mkostemp creates the file as 0600; without the wider mode, processes of other users could
    // not read the resolver settings.
    bool ok = ::fchmod(fd, 0644) == 0 && pwriteAll(fd, content) && ::fsync(fd) == 0;
    int err = errno;
    // An error from close counts only if nothing failed before, so the first cause is the one
    // reported.
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && ::rename(tmp.constData(), QFile::encodeName(path).constData()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ::unlink(tmp.constData());
        return sysFailure(QStringLiteral("cannot replace"), path, err);
    }
    syncDirectoryOf(path);
    return OpResult::success();
}

OpResult replaceWithSymlink(const QString &path, const QByteArray &target)
{
    // mkostemp reserves a free name; the link then takes its place.
    QByteArray tmp = siblingTemplate(path);
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0)
        return sysFailure(QStringLiteral("cannot create a link beside"), path, errno);
    ::close(fd);
    ::unlink(tmp.constData());
    // If another process takes the freed name first, symlink fails with EEXIST and `path` is
    // unchanged.
    if (::symlink(target.constData(), tmp.constData()) != 0)
        return sysFailure(QStringLiteral("cannot create a link beside"), path, errno);
    if (::rename(tmp.constData(), QFile::encodeName(path).constData()) != 0) {
        const int err = errno;
        ::unlink(tmp.constData());
        return sysFailure(QStringLiteral("cannot replace"), path, err);
    }
    syncDirectoryOf(path);
    return OpResult::success();
}

OpResult removeFile(const QString &path)
{
    // A file that is already gone is the wanted outcome, so ENOENT is not a failure.
    if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
        return sysFailure(QStringLiteral("cannot remove"), path, errno);
    syncDirectoryOf(path);
    return OpResult::success();
}

} // namespace nivora::net::resolvconf
