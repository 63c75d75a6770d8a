// SPDX-License-Identifier: MIT
// Programs the client's benchmarks start on their private X server: the
// built client and the bare programs beside the benchmark, each with a home
// of its own; and the context switches of a program with every process it
// started (WebEngine's), read from /proc.
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <functional>

#include <sys/types.h>

namespace nivora::bench {

inline QString besideMe(const QString &program) { return QCoreApplication::applicationDirPath() + u'/' + program; }

// This process's environment with XDG homes and a 0700 runtime directory
// under `home`.
inline QProcessEnvironment environmentIn(const QTemporaryDir &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *dir : {"config", "data", "state", "runtime"})
        QDir().mkpath(home.filePath(QString::fromLatin1(dir)));
    QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_STATE_HOME"), home.filePath(QStringLiteral("state")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
    env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    return env;
}

// Sets `p` up to run in `home` (environmentIn), its errors on ours and
// its output dropped.
inline void runIn(QProcess &p, const QTemporaryDir &home)
{
    p.setProcessEnvironment(environmentIn(home));
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
}

// Ends a program: asked first, killed when it does not go.
inline void stopProgram(QProcess &p)
{
    p.terminate();
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished(5000);
    }
}

// `root` and every process below it.
inline QList<pid_t> processTree(pid_t root)
{
    QHash<pid_t, pid_t> parentOf;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // pid (comm) state ppid ...: the name may hold blanks and brackets.
        const QList<QByteArray> rest = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (rest.size() > 1)
            parentOf.insert(pid, pid_t(rest[1].toInt()));
    }
    QList<pid_t> tree{root};
    for (qsizetype i = 0; i < tree.size(); ++i)
        for (auto it = parentOf.cbegin(); it != parentOf.cend(); ++it)
            if (it.value() == tree[i])
                tree.append(it.key());
    return tree;
}

// Calls `f` with the thread id and the /proc directory of every thread of
// the processes.
inline void forEachThread(const QList<pid_t> &processes, const std::function<void(pid_t, pid_t, const QString &)> &f)
{
    for (pid_t pid : processes) {
        const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
        for (const QString &tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            f(pid, pid_t(tid.toInt()), tasks + u'/' + tid);
    }
}

// Voluntary and involuntary context switches so far of every thread of the
// processes, by thread id.
inline QHash<pid_t, qint64> contextSwitches(const QList<pid_t> &processes)
{
    QHash<pid_t, qint64> out;
    forEachThread(processes, [&out](pid_t, pid_t tid, const QString &dir) {
        QFile status(dir + QStringLiteral("/status"));
        if (!status.open(QIODevice::ReadOnly))
            return;
        qint64 n = 0;
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
                n += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
        out.insert(tid, n);
    });
    return out;
}

// Each thread's name ("comm"), by thread id: "pid/name".
inline QHash<pid_t, QString> threadNames(const QList<pid_t> &processes)
{
    QHash<pid_t, QString> out;
    forEachThread(processes, [&out](pid_t pid, pid_t tid, const QString &dir) {
        QFile comm(dir + QStringLiteral("/comm"));
        if (comm.open(QIODevice::ReadOnly))
            out.insert(tid, QString::number(pid) + u'/' + QString::fromLocal8Bit(comm.readAll().trimmed()));
    });
    return out;
}

// Switches between two readings; a thread that began meanwhile counts whole.
inline qint64 switchesBetween(const QHash<pid_t, qint64> &before, const QHash<pid_t, qint64> &after,
                              const std::function<bool(pid_t)> &counted)
{
    qint64 n = 0;
    for (auto it = after.cbegin(); it != after.cend(); ++it)
        if (counted(it.key()))
            n += it.value() - before.value(it.key(), 0);
    return n;
}

} // namespace nivora::bench
