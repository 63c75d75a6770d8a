// SPDX-License-Identifier: MIT
// What tests read of a file: its whole content, and its mode as lstat(2)
// sees it (a link's own, never its target's).
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <sys/stat.h>

namespace nivora::test {

// Empty when the file cannot be read.
inline QByteArray contentOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The permission bits, set-ID and sticky bits included; 0 when not there.
inline mode_t modeOf(const QString &path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

} // namespace nivora::test
