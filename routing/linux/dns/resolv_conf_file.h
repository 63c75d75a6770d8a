// SPDX-License-Identifier: MIT
// What /etc/resolv.conf is on disk, and the few ways it is changed. The file
// may be a bind mount (network namespaces, containers), which rename cannot
// replace, so a regular file is always rewritten in place.
#pragma once

#include "net_types.h"

#include <QByteArray>
#include <QString>

namespace nivora::net::resolvconf {

struct FileState
{
    enum Kind { Missing, Regular, Symlink };
    Kind kind = Missing;
    QByteArray target; // the link's target, as stored in the link
    QByteArray content; // the bytes read through the path (empty for a dangling link)
    bool contentReadable = false;
};

inline constexpr qint64 MaxFileSize = 1 << 20;

// What the path is and holds. Fails when it exists but cannot be read, is
// something other than a regular file or a link, or is larger than
// MaxFileSize.
OpResult inspect(const QString &path, FileState &out);

// Rewrites the regular file at `path` in place with `content`, keeping its
// owner, mode and inode (and with it any bind mount on it). A link is not
// followed: ELOOP.
OpResult rewriteInPlace(const QString &path, const QByteArray &content);

// Puts a new regular file (0644) with `content` at `path` in one rename,
// replacing a link or creating the file.
OpResult replaceWithFile(const QString &path, const QByteArray &content);

// Puts a link to `target` at `path` in one rename.
OpResult replaceWithSymlink(const QString &path, const QByteArray &target);

OpResult removeFile(const QString &path);

} // namespace nivora::net::resolvconf
