// SPDX-License-Identifier: MIT
#include "dial_fixture.h"

#include "netns_sandbox.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

using namespace Qt::StringLiterals;

namespace nivora::test {

// These paths come from the running application's directory, so a QCoreApplication must exist
// before they are called.
QString standinProgram() { return QCoreApplication::applicationDirPath() + u"/nivora-pppd-standin"_s; }
QString hookProgram() { return QCoreApplication::applicationDirPath() + u"/nivora-ppp-hook"_s; }
QString helperProgram() { return QCoreApplication::applicationDirPath() + u"/nivora-helper"_s; }

// Truncating means each call replaces the whole rule set instead of adding to it.
void writeStandinRules(const QByteArray &rules)
{
    QDir().mkpath(u"/run/nivora-standin"_s);
    QFile f(u"/run/nivora-standin/behaviour"_s);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(rules);
}

// A log that does not exist yet reads as empty, which callers see as no calls so far.
QByteArray standinCalls()
{
    QFile f(u"/run/nivora-standin/calls.log"_s);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList standinCallField(const QString &field)
{
    QStringList values;
    // Each log line is a JSON object. The empty piece after the final newline parses to an empty
    // object, has no linkname, and so drops out through the same test as the server side.
    for (const QByteArray &line : standinCalls().split('\n')) {
        const QJsonObject call = QJsonDocument::fromJson(line).object();
        // The server side of an L2TP pair runs the stand-in too, without a link name.
        if (!call.value(u"linkname"_s).toString().isEmpty())
            values.append(call.value(field).toString());
    }
    return values;
}

// The filter matches standinCallField, so index i in both lists refers to the same call. A field
// that is missing or not a boolean reads as false.
QList<bool> standinCallFlag(const QString &field)
{
    QList<bool> values;
    for (const QByteArray &line : standinCalls().split('\n')) {
        const QJsonObject call = QJsonDocument::fromJson(line).object();
        if (!call.value(u"linkname"_s).toString().isEmpty())
            values.append(call.value(field).toBool());
    }
    return values;
}

QString bindStandinOverPppd()
{
    // A bind mount needs an existing target, so /usr/sbin/pppd must already be there as a file. It
    // also needs mount rights in the current namespace.
    if (::mount(QFile::encodeName(standinProgram()).constData(), "/usr/sbin/pppd", nullptr, MS_BIND, nullptr) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    return {};
}

void makeLan()
{
    // A veth end has carrier only while its peer is up too, which is why lan1 is raised although
    // it gets no address.
    ip({u"link"_s, u"add"_s, u"lan0"_s, u"type"_s, u"veth"_s, u"peer"_s, u"name"_s, u"lan1"_s});
    ip({u"addr"_s, u"add"_s, u"192.0.2.10/24"_s, u"dev"_s, u"lan0"_s});
    ip({u"link"_s, u"set"_s, u"lan0"_s, u"up"_s});
    ip({u"link"_s, u"set"_s, u"lan1"_s, u"up"_s});
}

bool startL2tpServer(QProcess &lns)
{
    const QString dir = u"/run/nivora-test/lns"_s;
    QDir().mkpath(dir);
    QFile conf(dir + u"/xl2tpd.conf"_s);
    QFile opts(dir + u"/options"_s);
    if (!conf.open(QIODevice::WriteOnly | QIODevice::Truncate) || !opts.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // The pppoptfile path is spelled out in full and must stay in step with dir above, or xl2tpd
    // would hand pppd a different options file.
    conf.write("[global]\nport = 1701\naccess control = no\n\n[lns default]\nip range = 10.64.0.2-10.64.0.20\n"
               "local ip = 10.64.0.1\nrequire authentication = no\nlength bit = yes\n"
               "pppoptfile = /run/nivora-test/lns/options\n");
    opts.write("noauth\n");
    // Closing flushes both files to disk before xl2tpd starts and reads them.
    conf.close();
    opts.close();
    lns.setStandardOutputFile(QProcess::nullDevice());
    lns.setStandardErrorFile(QProcess::nullDevice());
    // -D keeps xl2tpd in the foreground, so the QProcess tracks the daemon itself and
    // stopL2tpServer can end it.
    lns.start(u"/usr/sbin/xl2tpd"_s, {u"-D"_s, u"-c"_s, dir + u"/xl2tpd.conf"_s, u"-C"_s, dir + u"/control"_s,
                                      u"-p"_s, dir + u"/pid"_s});
    if (!lns.waitForStarted())
        return false;
    // A started process is not yet a listening one, so the control file serves as the sign of
    // readiness. The wait is at most 100 rounds of 50 ms, about 5 seconds.
    for (int i = 0; i < 100 && !QFile::exists(dir + u"/control"_s); ++i)
        QThread::msleep(50);
    return QFile::exists(dir + u"/control"_s);
}

void stopL2tpServer(QProcess &lns)
{
    // This makes the call harmless after a failed start or a second stop.
    if (lns.state() == QProcess::NotRunning)
        return;
    lns.terminate();
    // The server gets 3 seconds to exit on its own before it is killed.
    if (!lns.waitForFinished(3000)) {
        lns.kill();
        lns.waitForFinished(1000);
    }
}

QList<pid_t> processesWith(const QByteArray &needle)
{
    QList<pid_t> found;
    const QStringList pids = QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &name : pids) {
        bool ok = false;
        const pid_t pid = name.toInt(&ok);
        // Names such as "sys" fail the number conversion. The test's own process is left out
        // because its command line could contain the needle as well.
        if (!ok || pid == ::getpid())
            continue;
        QFile stat(u"/proc/"_s + name + u"/stat"_s);
        if (stat.open(QIODevice::ReadOnly)) {
            const QByteArray s = stat.readAll();
            // The process name sits in parentheses and may itself contain spaces or ')', so the
            // state is located from the last one. In "42 (a) b) Z 1" that leads to 'Z', two
            // characters further on.
            const qsizetype close = s.lastIndexOf(')');
            if (close > 0 && close + 2 < s.size() && s[close + 2] == 'Z')
                continue;
        }
        QFile cmd(u"/proc/"_s + name + u"/cmdline"_s);
        // Arguments in cmdline are separated by NUL bytes. Turning them into spaces lets a needle
        // span several arguments.
        if (cmd.open(QIODevice::ReadOnly) && cmd.readAll().replace('\0', ' ').contains(needle))
            found.append(pid);
    }
    return found;
}

QList<pid_t> dialProcesses() { return processesWith("razuvudivir/entries/"); }

} // namespace nivora::test
