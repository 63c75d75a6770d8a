// SPDX-License-Identifier: MIT
#include "line_history_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QSaveFile>
#include <QThreadPool>

#include <future>

Q_LOGGING_CATEGORY(lcHistory, "nivora.lines")

namespace nivora {

namespace {

constexpr int SaveAfterMs = 5000;
// A file this large is not a history of ours.
constexpr qint64 MaxFileBytes = 64 << 20;

// One writer at a time, in order: the pool's single thread.
QThreadPool &writerPool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(1);
        return p;
    }();
    return *pool;
}

bool writeFile(const QString &file, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(file).absolutePath());
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(data) != data.size() || !out.commit()) {
        qCWarning(lcHistory).noquote() << "cannot write" << file << "-" << out.errorString();
        return false;
    }
    return true;
}

} // namespace

QString LineHistoryStore::defaultFile()
{
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/razuvudivir/line_history.json");
}

LineHistoryStore::LineHistoryStore(const QString &file, QObject *parent)
    : QObject(parent)
    , m_file(file.isEmpty() ? defaultFile() : file)
{
    m_saveLater.setSingleShot(true);
    m_saveLater.setInterval(SaveAfterMs);
    connect(&m_saveLater, &QTimer::timeout, this, [this] { save(false); });
    QPointer<LineHistoryStore> self(this);
    writerPool().start([self, file = m_file] {
        LineHistory read;
        QFile in(file);
        if (in.size() <= MaxFileBytes && in.open(QIODevice::ReadOnly))
            read = LineHistory::parse(in.readAll());
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, read] {
                // flush() may have read the file itself already.
                if (!self || self->m_loaded)
                    return;
                self->m_history.mergeOlder(read);
                self->m_loaded = true;
                emit self->loadedFromFile();
            },
            Qt::QueuedConnection);
    });
}

LineHistoryStore::~LineHistoryStore() { flush(); }

void LineHistoryStore::record(const QString &area, const QString &name, const QString &address,
                              std::optional<double> roundTripMs)
{
    m_history.record(area, name, address, roundTripMs);
    m_dirty = true;
    if (!m_saveLater.isActive())
        m_saveLater.start();
}

void LineHistoryStore::flush()
{
    m_saveLater.stop();
    save(true);
}

void LineHistoryStore::save(bool wait)
{
    if (!m_dirty)
        return;
    // Before the file is read, writing would lose what it holds: read later,
    // or now when this is the last chance (the close).
    if (!m_loaded) {
        if (!wait) {
            m_saveLater.start();
            return;
        }
        QFile in(m_file);
        if (in.size() <= MaxFileBytes && in.open(QIODevice::ReadOnly))
            m_history.mergeOlder(LineHistory::parse(in.readAll()));
        m_loaded = true;
    }
    m_dirty = false;
    // A copy (shared until changed) is serialised on the writer.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    writerPool().start([history = m_history, file = m_file, done] {
        writeFile(file, history.serialise());
        done->set_value();
    });
    if (wait)
        finished.wait();
}

} // namespace nivora
