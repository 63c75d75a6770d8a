// SPDX-License-Identifier: MIT
// Directories and files a privileged process keeps for itself (the root
// helper's /run and /var/lib directories, its journal, lock and dial
// entries), used without following anything someone planted there: a
// symbolic link in place of a directory or a file, a hard link to a file
// elsewhere, a directory of another owner or open to others.
//
// Every function returns an error text, empty on success.
#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace nivora {

// Makes `path` a directory of this process's user with `mode` (0700, or
// 0755 for one others read), creating it (and missing parents, 0755) when
// it is not there. A path that is a symbolic link or not a directory, or a
// directory of another owner, is refused; one of ours with a wider mode is
// narrowed to `mode`.
QString ensurePrivateDir(const QString &path, mode_t mode = 0700);

// Opens `path` with `flags` (as open(2); O_NOFOLLOW and O_CLOEXEC are
// added) in a directory checked as above, refusing a symbolic link, a file
// with more than one link, one of another owner or anything but a regular
// file. A file it creates gets `mode`. Gives the descriptor, or -1 with the
// reason in `error`.
int openPrivateFile(const QString &path, int flags, mode_t mode, QString *error);

// Whether `path` may be replaced or written: not there, or a regular file
// of ours with one link (a symbolic or hard link someone planted is not).
QString checkPrivateFile(const QString &path);

// Writes all of `data` to `fd`, again after an interruption. Empty on
// success, else why (a full disk: "No space left on device").
QString writeAll(int fd, const QByteArray &data);

// Writes `data` as the whole of `path`: into a new file beside it (O_EXCL,
// `mode`), synced, then renamed over it, so nothing is written through a
// link and a failed write leaves the old file as it was.
QString replacePrivateFile(const QString &path, const QByteArray &data, mode_t mode = 0600);

} // namespace nivora
