// SPDX-License-Identifier: MIT
#include "summary_file.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSaveFile>
#include <QThreadPool>

namespace nivora {

// Writes the text on a pool thread and queues the outcome to the application's thread. QSaveFile
// fills a temporary file that takes the real name only at commit, so a failed step leaves an
// earlier file untouched, and the permissions are narrowed before that name appears.
void saveSummaryFile(const QString &path, const QString &text, QObject *context,
                     std::function<void(const QString &error)> done)
{
    QPointer<QObject> guard(context);
    QThreadPool::globalInstance()->start([path, text, guard, done = std::move(done)] {
        QSaveFile file(path);
        QString error;
        if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0
            || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) || !file.commit())
            error = file.errorString();
        // Back on the application's thread; the context is looked at there.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, done, error] {
                if (guard)
                    done(error);
            },
            Qt::QueuedConnection);
    });
}

} // namespace nivora
