// SPDX-License-Identifier: MIT
#include "process_table.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

#include <csignal>
#include <unistd.h>

using namespace nivora;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Checks process listing, command-line lookup, termination and service-host matching, using real
// child processes where one is needed and a hand-built table for the matching. A test that needs a
// child calls startChild(), which returns true only once /proc shows the new program with its
// arguments, then passes the child's pid to the function under test. This lookup searches a
// snapshot for such a pid and gives nullopt when it is absent. The data-driven tests run once for
// each row their _data slot adds.
std::optional<ProcessInfo> find(const QList<ProcessInfo> &table, pid_t pid)
{
    for (const ProcessInfo &p : table)
        if (p.pid == pid)
            return p;
    return std::nullopt;
}

// Starts `program` and waits until it runs. waitForStarted() returns as
// the exec begins; the new executable and its arguments show in /proc a
// moment later.
bool startChild(QProcess &child, const QString &program, const QStringList &args)
{
    // The absolute path found here also becomes the child's argv[0], which commandLine() relies on
    // when it compares against child.program().
    child.setProgram(QStandardPaths::findExecutable(program));
    child.setArguments(args);
    child.start();
    if (!child.waitForStarted(5000))
        return false;
    const QString proc = u"/proc/"_s + QString::number(child.processId());
    // The exe link in /proc names the resolved file, so the path is canonicalised first. Where sh
    // is a symlink to another shell, the plain path would never match and the wait would time out.
    const QString executable = QFileInfo(child.program()).canonicalFilePath();
    QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        QFile cmdline(proc + u"/cmdline"_s);
        // Until the exec the child still shows this test's own executable and arguments, so a
        // filled command line alone proves nothing. The link has to match as well.
        if (QFileInfo(proc + u"/exe"_s).symLinkTarget() == executable && cmdline.open(QIODevice::ReadOnly)
            && !cmdline.readAll().isEmpty())
            return true;
        QThread::msleep(5);
    }
    return false;
}

} // namespace

class TestProcessTable : public QObject
{
    Q_OBJECT
private slots:
    void snapshotListsProcessesInPidOrder();
    void commandLine();
    void terminateEndsAChild();
    void terminateKillsWhatIgnoresTerm();
    void terminateRefuses_data();
    void terminateRefuses();
    void serviceHostMatching_data();
    void serviceHostMatching();
};

void TestProcessTable::snapshotListsProcessesInPidOrder()
{
    QProcess child;
    QVERIFY(startChild(child, u"sleep"_s, {u"60"_s}));
    const auto childPid = static_cast<pid_t>(child.processId());
    // Taken while the child is alive. The checks below work on this list, so the child can be
    // ended before any of them returns early.
    const QList<ProcessInfo> table = processSnapshot();
    child.kill();
    child.waitForFinished();

    const auto self = find(table, ::getpid());
    QVERIFY(self);
    // The executable's full name, not the kernel's 15-byte short name.
    QCOMPARE(self->name, QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    const auto sleeper = find(table, childPid);
    QVERIFY(sleeper);
    QCOMPARE(sleeper->name, u"sleep"_s);
    // Strictly less, so a pid listed twice fails just as a wrong order does.
    for (qsizetype i = 1; i < table.size(); ++i)
        QVERIFY(table[i - 1].pid < table[i].pid);
}

void TestProcessTable::commandLine()
{
    QProcess child;
    QVERIFY(startChild(child, u"sleep"_s, {u"30"_s, u"30"_s}));
    // Must be read before the kill, because a dead process has no arguments left in /proc.
    const QString cmdline = processCommandLine(static_cast<pid_t>(child.processId()));
    child.kill();
    child.waitForFinished();
    QCOMPARE(cmdline, child.program() + u" 30 30"_s);

    QCOMPARE(processCommandLine(::getpid()), QCoreApplication::arguments().join(u' '));
    QCOMPARE(processCommandLine(0), QString());
    QCOMPARE(processCommandLine(-1), QString());
    // Past the largest pid the kernel hands out: nobody.
    QCOMPARE(processCommandLine(4194304 + 1), QString());
}

void TestProcessTable::terminateEndsAChild()
{
    QProcess child;
    QVERIFY(startChild(child, u"sleep"_s, {u"60"_s}));
    QVERIFY(terminateProcess(static_cast<pid_t>(child.processId())));
    QVERIFY(child.waitForFinished(5000));
    // QProcess reports death by a signal as CrashExit; a sleep that ran to its end would give
    // NormalExit.
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
}

void TestProcessTable::terminateKillsWhatIgnoresTerm()
{
    QProcess child;
    // The trap is set before "ready" is printed, so that output proves TERM is already ignored.
    // The endless loop keeps the shell itself alive as the process to be ended.
    QVERIFY(startChild(child, u"sh"_s, {u"-c"_s, u"trap '' TERM; echo ready; while :; do sleep 0.05; done"_s}));
    QVERIFY(child.waitForReadyRead(5000)); // the trap is in place
    QVERIFY(terminateProcess(static_cast<pid_t>(child.processId()), 200ms));
    QVERIFY(child.waitForFinished(5000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
}

void TestProcessTable::terminateRefuses_data()
{
    QTest::addColumn<int>("pid");
    // Not tried here: 1, 0 and negative pids. Should their refusal ever
    // break, the test would signal init or its whole process group as root.
    QTest::newRow("this process") << int(::getpid());
    QTest::newRow("no such process") << 4194304 + 1;
}

void TestProcessTable::terminateRefuses()
{
    QFETCH(int, pid);
    QVERIFY(!terminateProcess(pid, 100ms));
}

// Finding the service host: the image name without regard to case, then a
// plain substring of the command line, first match in snapshot order.
void TestProcessTable::serviceHostMatching_data()
{
    QTest::addColumn<QStringList>("processes"); // "pid name command line"
    QTest::addColumn<int>("expected");          // 0: none
    QTest::newRow("ours") << QStringList{u"10 xl2tpd xl2tpd -D -c /run/razuvudivir/xl2tpd/xl2tpd.conf -C x"_s} << 10;
    QTest::newRow("image name ignores case")
        << QStringList{u"11 XL2TPD xl2tpd -c /run/razuvudivir/xl2tpd/xl2tpd.conf"_s} << 11;
    // Pid 12 has the right image name but not the searched text, so the search has to go on to 13.
    QTest::newRow("the system's daemon is not ours")
        << QStringList{u"12 xl2tpd /usr/sbin/xl2tpd -D"_s, u"13 xl2tpd xl2tpd -c /run/razuvudivir/xl2tpd/xl2tpd.conf"_s}
        << 13;
    QTest::newRow("another program naming the file")
        << QStringList{u"14 cat cat -c /run/razuvudivir/xl2tpd/xl2tpd.conf"_s} << 0;
    QTest::newRow("a longer name that begins the same matches")
        << QStringList{u"15 xl2tpd xl2tpd -c /run/razuvudivir/xl2tpd/xl2tpd.conf.old"_s} << 15;
    // Pid 20 is listed before 16 and is expected, so list order decides and not the lower pid.
    QTest::newRow("first in snapshot order")
        << QStringList{u"20 xl2tpd xl2tpd -c /run/razuvudivir/xl2tpd/xl2tpd.conf"_s,
                       u"16 xl2tpd xl2tpd -c /run/razuvudivir/xl2tpd/xl2tpd.conf"_s}
        << 20;
    // With only a pid and a name, parts.mid(2) is empty and the command line becomes an empty
    // string, which cannot contain the searched text.
    QTest::newRow("unreadable command line") << QStringList{u"17 xl2tpd"_s} << 0;
    QTest::newRow("nothing running") << QStringList{} << 0;
}

void TestProcessTable::serviceHostMatching()
{
    QFETCH(QStringList, processes);
    QFETCH(int, expected);
    QList<ProcessInfo> snapshot;
    QHash<pid_t, QString> lines;
    for (const QString &p : processes) {
        const QStringList parts = p.split(u' ');
        snapshot.append({pid_t(parts[0].toInt()), parts[1]});
        lines.insert(pid_t(parts[0].toInt()), parts.mid(2).join(u' '));
    }
    // The callback takes the place of reading /proc: it looks the pid up in the hash filled above
    // and gives an empty string for a pid without an entry.
    const auto found = firstProcessWithCommandLine(snapshot, u"xl2tpd"_s,
                                                   u"-c /run/razuvudivir/xl2tpd/xl2tpd.conf"_s,
                                                   [&](pid_t pid) { return lines.value(pid); });
    // No match becomes 0, the table's mark for "none"; this works as long as no row uses pid 0.
    QCOMPARE(found.value_or(0), pid_t(expected));
}

QTEST_GUILESS_MAIN(TestProcessTable)
#include "tst_process_table.moc"
