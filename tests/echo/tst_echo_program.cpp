// SPDX-License-Identifier: MIT
// nivora-echo as an ordinary user runs it: a copy carrying cap_net_raw,
// started through the client's end as user nobody, against the test's own
// responder in a private network namespace. Without the capability the
// client learns why; with it, the program has given up every capability
// once it serves; malformed lines end it; answers reach the worker that
// asked, whichever answer comes first.
#include "echo_program.h"
#include "echo_responder.h"
#include "net_types.h"
#include "netns_sandbox.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/statvfs.h>
#include <thread>

using namespace nivora;
using namespace Qt::StringLiterals;

namespace {

const QString Nobody = u"65534"_s;

QString builtProgram() { return QCoreApplication::applicationDirPath() + u"/nivora-echo"_s; }

// The program run as user nobody, with no groups.
QStringList asNobody(const QString &program)
{
    return {u"/usr/bin/setpriv"_s, u"--reuid="_s + Nobody, u"--regid="_s + Nobody, u"--clear-groups"_s, program};
}

quint32 quad(const QString &text) { return *net::parseDottedQuad(text); }

// A line of /proc/PID/status, say "CapEff".
QByteArray statusField(pid_t pid, const QByteArray &name)
{
    QFile f(u"/proc/"_s + QString::number(pid) + u"/status"_s);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(QByteArray(name + ':')))
            return line.mid(name.size() + 1).trimmed();
    return {};
}

} // namespace

class TestEchoProgram : public QObject
{
    Q_OBJECT
    test::EchoResponder m_responder;
    QTemporaryDir m_dir;
    QString m_withCapability;
    QString m_without;

private slots:
    void initTestCase()
    {
        QVERIFY(m_responder.start());
        m_responder.answer(u"10.99.0.10"_s, 20);
        m_responder.answer(u"10.99.0.11"_s, 5);
        m_responder.answer(u"10.99.0.12"_s, 60);
        QVERIFY(m_dir.isValid());
        struct statvfs fs{};
        QVERIFY(::statvfs(QFile::encodeName(m_dir.path()).constData(), &fs) == 0);
        if (fs.f_flag & ST_NOSUID)
            QSKIP("the temporary directory is mounted nosuid: file capabilities do not apply there");
        QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                                | QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup);
        m_withCapability = m_dir.filePath(u"with/nivora-echo"_s);
        m_without = m_dir.filePath(u"without/nivora-echo"_s);
        for (const QString &copy : {m_withCapability, m_without}) {
            const QString folder = QFileInfo(copy).path();
            QVERIFY(QDir().mkpath(folder));
            QFile::setPermissions(folder, QFile::permissions(m_dir.path()));
            QVERIFY(QFile::copy(builtProgram(), copy));
        }
        QCOMPARE(QProcess::execute(u"setcap"_s, {u"cap_net_raw+ep"_s, m_withCapability}), 0);
        QVERIFY(echo::EchoProgram::hasFileCapabilities(m_withCapability));
        QVERIFY(!echo::EchoProgram::hasFileCapabilities(m_without));
    }

    void ordinaryUserMeasuresThroughTheCapability()
    {
        echo::EchoProgram program(asNobody(m_withCapability));
        const net::EchoResult r = program.echo(quad(u"10.99.0.10"_s), 56, 64, 2000, nullptr);
        QVERIFY2(r.replied, qPrintable(r.error));
        // The responder waits 20 ms before it answers.
        QVERIFY2(r.roundTripMs >= 20, qPrintable(QString::number(r.roundTripMs)));
        const net::EchoResult silent = program.echo(quad(u"10.99.0.200"_s), 56, 64, 300, nullptr);
        QVERIFY(!silent.replied);
        QVERIFY2(silent.error.isEmpty(), qPrintable(silent.error));

        // Serving, the program is nobody and holds no capability at all.
        const pid_t pid = program.processId();
        QVERIFY(pid > 0);
        QVERIFY2(statusField(pid, "Uid").startsWith(Nobody.toLatin1()), statusField(pid, "Uid").constData());
        QCOMPARE(statusField(pid, "CapPrm"), QByteArray("0000000000000000"));
        QCOMPARE(statusField(pid, "CapEff"), QByteArray("0000000000000000"));
        QCOMPARE(statusField(pid, "NoNewPrivs"), QByteArray("1"));
    }

    void withoutTheCapabilityItSaysWhy()
    {
        echo::EchoProgram program(asNobody(m_without));
        const net::EchoResult r = program.echo(quad(u"10.99.0.10"_s), 56, 64, 1000, nullptr);
        QVERIFY(!r.replied);
        QVERIFY(r.unavailable);
        QVERIFY2(r.error.contains(u"permission"_s), qPrintable(r.error));
        QString word;
        QVERIFY(program.unavailable(&word));
        QCOMPARE(word, u"permission"_s);
        // Not started again for every echo.
        QTRY_COMPARE(program.processId(), -1);
        QVERIFY(program.echo(quad(u"10.99.0.10"_s), 56, 64, 1000, nullptr).unavailable);
        QCOMPARE(program.processId(), -1);
    }

    // Workers asking at once each get the answer to their own request:
    // an answer matched to the wrong request would show a round trip
    // shorter than its address's delay.
    void everyWorkerGetsItsOwnAnswer()
    {
        echo::EchoProgram program(asNobody(m_withCapability));
        const QList<QPair<QString, int>> targets{{u"10.99.0.10"_s, 20}, {u"10.99.0.11"_s, 5}, {u"10.99.0.12"_s, 60}};
        std::vector<std::thread> workers;
        std::mutex lock;
        QStringList faults;
        int replies = 0;
        for (int w = 0; w < 9; ++w)
            workers.emplace_back([&, w] {
                const auto &[address, delay] = targets[w % 3];
                for (int i = 0; i < 4; ++i) {
                    const net::EchoResult r = program.echo(quad(address), 56, 64, 2000, nullptr);
                    std::lock_guard guard(lock);
                    if (!r.replied)
                        faults << address + u": "_s + (r.error.isEmpty() ? u"lost"_s : r.error);
                    else if (r.roundTripMs < delay)
                        faults << address + u" answered in "_s + QString::number(r.roundTripMs) + u" ms"_s;
                    else
                        ++replies;
                }
            });
        for (auto &t : workers)
            t.join();
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u"; "_s)));
        QCOMPARE(replies, 36);
    }

    // A program that ends fails the echo it was asked for, and the next
    // echo starts it again; a cancelled wait returns at once.
    void endedProgramIsStartedAgain()
    {
        echo::EchoProgram program(asNobody(m_withCapability));
        QVERIFY(program.echo(quad(u"10.99.0.11"_s), 56, 64, 2000, nullptr).replied);
        const pid_t first = program.processId();
        std::thread killer([first] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            ::kill(first, SIGKILL);
        });
        const net::EchoResult r = program.echo(quad(u"10.99.0.200"_s), 56, 64, 3000, nullptr);
        killer.join();
        QVERIFY(!r.replied);
        QVERIFY2(r.error.contains(u"ended"_s), qPrintable(r.error));
        QVERIFY(program.echo(quad(u"10.99.0.11"_s), 56, 64, 2000, nullptr).replied);
        QVERIFY(program.processId() != first);

        std::atomic<bool> cancel{true};
        QVERIFY(!program.echo(quad(u"10.99.0.200"_s), 56, 64, 4000, &cancel).replied);
    }

    // The program read directly: refusals, the rate bound, and a malformed
    // line ending it.
    void programRefusesAndEnds()
    {
        QProcess p;
        p.start(builtProgram(), {});
        QVERIFY(p.waitForStarted());
        QByteArray requests = "echo 1 224.0.0.1 56 64 500\necho 2 0.0.0.1 56 64 500\n";
        for (int i = 0; i < 50; ++i)
            requests += "echo " + QByteArray::number(100 + i) + " 10.99.0.11 56 64 1000\n";
        p.write(requests);
        QByteArray out;
        // ready, two refusals, fifty answers.
        while (out.count('\n') < 53 && p.waitForReadyRead(3000))
            out += p.readAll();
        QVERIFY2(out.startsWith("ready\n"), out.constData());
        QVERIFY(out.contains("\n1 refused address\n"));
        QVERIFY(out.contains("\n2 refused address\n"));
        const int rate = int(out.count(" refused rate\n"));
        const int replies = int(out.count(" reply "));
        QVERIFY2(replies >= 40 && rate >= 1, out.constData());
        QCOMPARE(replies + rate, 50);

        p.write("echo 3 10.99.0.11 56 64 99999\n");
        QVERIFY(p.waitForFinished(3000));
        QVERIFY(p.readAll().endsWith("error protocol\n"));
        QCOMPARE(p.exitCode(), 3);
    }

    // A line that never ends is not read without bound.
    void endlessLineEndsTheProgram()
    {
        QProcess p;
        p.start(builtProgram(), {});
        QVERIFY(p.waitForStarted());
        p.write(QByteArray(4096, '1'));
        QVERIFY(p.waitForFinished(3000));
        QCOMPARE(p.exitCode(), 3);
    }
};

NIVORA_NAMESPACE_TEST_MAIN(TestEchoProgram)
#include "tst_echo_program.moc"
