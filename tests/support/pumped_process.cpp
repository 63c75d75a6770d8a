// SPDX-License-Identifier: MIT
#include "pumped_process.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSignalSpy>

namespace nivora::test {

// Runs a child process to its end and collects its exit code and output, waiting in QSignalSpy's
// nested event loop so that objects in this thread keep handling events. On a timeout the child is
// killed and a default Finished is returned, without the output so far.
Finished runPumped(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment,
                   int timeoutMs)
{
    QProcess p;
    p.setProgram(program);
    p.setArguments(arguments);
    p.setProcessEnvironment(environment);
    QSignalSpy finished(&p, &QProcess::finished);
    p.start();
    if (!finished.wait(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    // A crashed child gets -1 but keeps its output.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

Finished runNivora(const QStringList &arguments, const QString &bus, int timeoutMs)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus);
    return runPumped(QCoreApplication::applicationDirPath() + QStringLiteral("/nivora"), arguments, env, timeoutMs);
}

} // namespace nivora::test
