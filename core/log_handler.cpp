// SPDX-License-Identifier: MIT
#include "log_handler.h"

#include "log_scrubber.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <deque>
#include <mutex>

using namespace Qt::StringLiterals;

namespace nivora {

namespace {

// A message longer than this is cut: one runaway text never fills the log.
constexpr qsizetype MaxMessageChars = 16 * 1024;
constexpr int FatalFlushMs = 1000;

struct Log
{
    std::mutex mutex;
    std::unique_ptr<LogFile> file;
    QtMessageHandler previous = nullptr;
    bool installed = false;
    std::deque<std::pair<quint64, QString>> recent; // by the number of the entry
    qsizetype recentChars = 0;
    quint64 entries = 0;
};

Log &theLog()
{
    static Log log;
    return log;
}

// A message logged while a message is being handled (by the scrubber, say)
// goes straight on, not round again.
thread_local bool handling = false;

QStringView levelName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return u"debug";
    case QtInfoMsg:
        return u"info";
    case QtWarningMsg:
        return u"warning";
    case QtCriticalMsg:
        return u"critical";
    case QtFatalMsg:
        return u"fatal";
    }
    return u"message";
}

// One line per message: the lines after the first are indented, so a
// message can never pass for lines of its own.
QString oneEntry(const QString &text)
{
    QString out = text.left(MaxMessageChars);
    if (out.endsWith(u'\n'))
        out.chop(1);
    out.replace(u"\r\n"_s, u"\n"_s).replace(u'\r', u'\n');
    out.replace(u"\n"_s, u"\n    "_s);
    return out;
}

void passOn(QtMessageHandler previous, QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (previous) {
        previous(type, context, text);
        return;
    }
    std::fputs(qPrintable(qFormatLogMessage(type, context, text) + u'\n'), stderr);
}

void handleMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    Log &log = theLog();
    if (handling) {
        passOn(log.previous, type, context, message);
        return;
    }
    handling = true;
    const QString clean = scrubLogText(message);
    const QString category = QString::fromUtf8(context.category ? context.category : "default");
    const QByteArray line = formatLogLine(QDateTime::currentDateTime(), levelName(type), category, oneEntry(clean));
    QtMessageHandler previous = nullptr;
    {
        std::lock_guard lock(log.mutex);
        previous = log.previous;
        if (log.file)
            log.file->append(line);
        log.recent.emplace_back(log.entries++, QString::fromUtf8(line));
        log.recentChars += log.recent.back().second.size();
        while (log.recent.size() > size_t(RecentLinesKept) || log.recentChars > RecentBytesKept) {
            log.recentChars -= log.recent.front().second.size();
            log.recent.pop_front();
        }
        // What a fatal message says is on the disk before the program ends.
        if (type == QtFatalMsg && log.file)
            log.file->flush(FatalFlushMs);
    }
    handling = false;
    passOn(previous, type, context, clean);
}

} // namespace

QString clientLogPath()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // The base directory specification ignores a relative path.
    if (state.isEmpty() || QFileInfo(state).isRelative())
        state = QDir::homePath() + u"/.local/state"_s;
    return state + u"/nivora/nivora.log"_s;
}

void installLog(std::unique_ptr<LogFile> file)
{
    Log &log = theLog();
    std::unique_ptr<LogFile> old;
    {
        std::lock_guard lock(log.mutex);
        old = std::exchange(log.file, std::move(file));
        if (log.installed)
            return;
        log.installed = true;
    }
    const QtMessageHandler previous = qInstallMessageHandler(handleMessage);
    std::lock_guard lock(log.mutex);
    log.previous = previous;
}

void uninstallLog()
{
    Log &log = theLog();
    std::unique_ptr<LogFile> old;
    {
        std::lock_guard lock(log.mutex);
        if (!log.installed)
            return;
        log.installed = false;
        qInstallMessageHandler(log.previous);
        log.previous = nullptr;
        old = std::move(log.file);
    }
    // The file writes its queue as it goes, outside the lock.
}

LogFile *logFile()
{
    Log &log = theLog();
    std::lock_guard lock(log.mutex);
    return log.file.get();
}

QStringList recentLogLines(int count, quint64 since)
{
    Log &log = theLog();
    std::lock_guard lock(log.mutex);
    QStringList lines;
    for (auto it = log.recent.rbegin(); it != log.recent.rend() && lines.size() < count && it->first >= since; ++it)
        lines.prepend(it->second);
    return lines;
}

quint64 loggedEntries()
{
    Log &log = theLog();
    std::lock_guard lock(log.mutex);
    return log.entries;
}

} // namespace nivora
