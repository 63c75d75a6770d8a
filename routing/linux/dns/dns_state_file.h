// SPDX-License-Identifier: MIT
// Small state files that must survive a crash of the process that wrote
// them: what a DNS backend replaced, kept until it is put back.
#pragma once

#include "net_types.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace nivora::net::statefile {

// Largest state file accepted; real ones are a few kilobytes.
inline constexpr qint64 MaxSize = 1 << 20;

// Replaces `path` with `data` atomically: a 0600 temporary file in the same
// directory, flushed to disk, then renamed over it. The directory is created
// (0755) when missing.
OpResult write(const QString &path, const QByteArray &data);

struct ReadResult
{
    std::optional<QByteArray> data; // nullopt: no file, or refused
    OpResult result; // ok with no data: there is no file
};

// Reads a state file without following a link. A file that is not a regular
// file owned by this process's user, or is larger than MaxSize, is refused:
// it did not come from here.
ReadResult read(const QString &path);

// Removes the file; one that is already gone counts as removed.
OpResult remove(const QString &path);

// Moves an unusable file aside (to `path` + ".damaged") so it can be looked
// at but no longer stands in the way.
void setAside(const QString &path);

} // namespace nivora::net::statefile
