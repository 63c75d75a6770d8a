// SPDX-License-Identifier: MIT
#include "data_dir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace nivora {

QString dataFile(const QString &relative)
{
    QStringList roots;
    const QString env = qEnvironmentVariable("NIVORA_DATA_DIR");
    // An unset or empty variable adds no root, so the search starts with the next one.
    if (!env.isEmpty())
        roots << env;
    // The program directory is known only once the application object exists; before that this
    // root is left out.
    if (QCoreApplication::instance())
        roots << QCoreApplication::applicationDirPath() + QStringLiteral("/../share/nivora");
    roots << QStringLiteral(NIVORA_INSTALL_DATADIR "/nivora");
    for (const QString &root : std::as_const(roots)) {
        const QFileInfo info(QDir(root).filePath(relative));
        // A directory of that name does not count.
        if (info.isFile())
            return info.canonicalFilePath();
    }
    return {};
}

} // namespace nivora
