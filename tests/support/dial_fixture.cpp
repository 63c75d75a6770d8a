#include "dial_fixture.h"

#include "netns_sandbox.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

using namespace Qt::StringLiterals;

namespace nivora::test {

QString standinProgram() { return QCoreApplication::applicationDirPath() + u"/nivora-pppd-standin"_s; }
QString hookProgram() { return QCoreApplication::applicationDirPath() + u"/nivora-ppp-hook"_s; }
QString helperProgram() { return QCoreApplication::applicationDirPath() + u"/nivora-helper"_s; }

void writeStandinRules(const QByteArray &rules)
{
    QDir().mkpath(u"/run/nivora-standin"_s);
    QFile f(u"/run/nivora-standin/behaviour"_s);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(rules);
}

QByteArray standinCalls()
{
    QFile f(u"/run/nivora-standin/calls.log"_s);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList standinCallField(const QString &field)
{
    QStringList values;
    for (const QByteArray &line : standinCalls().split('\n'))
        if (!line.trimmed().isEmpty())
            values.append(QJsonDocument::fromJson(line).object().value(field).toString());
    return values;
}

QString bindStandinOverPppd()
{
    if (::mount(QFile::encodeName(standinProgram()).constData(), "/usr/sbin/pppd", nullptr, MS_BIND, nullptr) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    return {};
}

void makeLan()
{
    ip({u"link"_s, u"add"_s, u"lan0"_s, u"type"_s, u"veth"_s, u"peer"_s, u"name"_s, u"lan1"_s});
    ip({u"addr"_s, u"add"_s, u"192.0.2.10/24"_s, u"dev"_s, u"lan0"_s});
    ip({u"link"_s, u"set"_s, u"lan0"_s, u"up"_s});
    ip({u"link"_s, u"set"_s, u"lan1"_s, u"up"_s});
}

QList<pid_t> processesWith(const QByteArray &needle)
{
    QList<pid_t> found;
    const QStringList pids = QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &name : pids) {
        bool ok = false;
        const pid_t pid = name.toInt(&ok);
        if (!ok || pid == ::getpid())
            continue;
        QFile stat(u"/proc/"_s + name + u"/stat"_s);
        if (stat.open(QIODevice::ReadOnly)) {
            const QByteArray s = stat.readAll();
            const qsizetype close = s.lastIndexOf(')');
            if (close > 0 && close + 2 < s.size() && s[close + 2] == 'Z')
                continue;
        }
        QFile cmd(u"/proc/"_s + name + u"/cmdline"_s);
        if (cmd.open(QIODevice::ReadOnly) && cmd.readAll().replace('\0', ' ').contains(needle))
            found.append(pid);
    }
    return found;
}

QList<pid_t> dialProcesses() { return processesWith("razuvudivir/entries/"); }

} // namespace nivora::test
