// SPDX-License-Identifier: MIT
// The dialer's xl2tpd instance against a stand-in daemon that behaves as
// xl2tpd does with its control pipe: closed after every command and opened
// again only a moment later. Commands sent back to back (add, then
// connect) must reach it however long that moment lasts. Then the same
// against the real xl2tpd, in namespaces of the test's own (root).
#include "netns_sandbox.h"
#include "ppp_options.h"
#include "xl2tpd_instance.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTest>
#include <QThread>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace nivora::dial;
using namespace Qt::StringLiterals;

namespace {

// Arguments as the instance passes them: -D -c CONF -C CONTROL -p PIDFILE.
// The pause before the pipe opens again is far longer than xl2tpd's own,
// as a busy machine can make it.
const QByteArray SlowDaemon = R"(#!/bin/bash
control=$5
echo $$ > "$7"
rm -f "$control"
mkfifo -m 600 "$control"
while true; do
  exec 3<"$control"
  read -r line <&3
  exec 3<&-
  result=${line%% *}
  echo "00 OK" > "${result#@}"
  sleep 0.3
done
)";

// A daemon that only makes its control pipe: the test reads it itself.
const QByteArray SilentDaemon = R"(#!/bin/bash
mkfifo -m 600 "$5"
exec sleep 600
)";

QString writeScript(const QTemporaryDir &dir, const QString &name, const QByteArray &text)
{
    const QString program = dir.filePath(name);
    QFile script(program);
    if (!script.open(QIODevice::WriteOnly) || script.write(text) != text.size())
        return {};
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    return program;
}

bool onFirstCpu(pthread_t thread)
{
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(0, &one);
    return pthread_setaffinity_np(thread, sizeof one, &one) == 0;
}

} // namespace

class TestXl2tpdInstance : public QObject
{
    Q_OBJECT
private slots:
    void commandsBackToBack()
    {
        QTemporaryDir dir;
        const QString program = writeScript(dir, u"slow-xl2tpd"_s, SlowDaemon);
        QVERIFY(!program.isEmpty());

        Xl2tpdInstance daemon(program, dir.filePath(u"run"_s));
        const auto started = daemon.start();
        QVERIFY2(started.ok, qPrintable(started.error));
        for (const char kind : {'c', 'd', 'r'}) {
            QString said;
            const auto r = daemon.command(lacCommand(daemon.resultFifo(), kind, u"l2"_s), &said);
            QVERIFY2(r.ok, qPrintable(r.error));
            QCOMPARE(said, u"00 OK"_s);
        }
        daemon.stop(500);
    }

    // The reader goes away between the instance's open and its write, as
    // xl2tpd does when it closes its pipe to open it again: the write
    // fails (EPIPE) and the command must go again once a reader is back.
    // The reader runs first on the same processor as the writer, so it
    // closes the pipe as soon as the writer's open wakes it, every time.
    void commandSentAgainWhenTheReaderLeavesBeforeTheWrite()
    {
        ::signal(SIGPIPE, SIG_IGN);
        QTemporaryDir dir;
        const QString program = writeScript(dir, u"silent-xl2tpd"_s, SilentDaemon);
        QVERIFY(!program.isEmpty());
        Xl2tpdInstance daemon(program, dir.filePath(u"run"_s));
        const auto started = daemon.start();
        QVERIFY2(started.ok, qPrintable(started.error));

        const QByteArray control = QFile::encodeName(daemon.controlFifo());
        QByteArray received;
        std::atomic_bool done = false;
        std::thread reader([&] {
            const auto leave = qScopeGuard([&] { done = true; });
            onFirstCpu(pthread_self());
            sched_param high {};
            high.sched_priority = 10;
            pthread_setschedparam(pthread_self(), SCHED_FIFO, &high);
            // Opened, then gone before the writer can use it, and back a
            // moment later.
            ::close(::open(control.constData(), O_RDONLY | O_CLOEXEC));
            QThread::msleep(20);
            const int fd = ::open(control.constData(), O_RDONLY | O_CLOEXEC);
            char buf[512];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            ::close(fd);
            if (n <= 0)
                return;
            received = QByteArray(buf, n);
            const QByteArray result = received.mid(1, received.indexOf(' ') - 1);
            const int out = ::open(result.constData(), O_WRONLY | O_CLOEXEC);
            [[maybe_unused]] const auto written = ::write(out, "00 OK\n", 6);
            ::close(out);
        });
        cpu_set_t before;
        const bool pinned = pthread_getaffinity_np(pthread_self(), sizeof before, &before) == 0
                            && onFirstCpu(pthread_self());
        const QByteArray line = lacCommand(daemon.resultFifo(), 'c', u"l2"_s);
        const auto r = daemon.command(line);
        if (pinned)
            pthread_setaffinity_np(pthread_self(), sizeof before, &before);
        // A reader still waiting (the command failed) is let go by writers
        // of our own.
        while (!done) {
            ::close(::open(control.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
            QThread::msleep(1);
        }
        reader.join();
        QVERIFY(pinned);
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(received, line);
        daemon.stop(500);
    }

    // The real xl2tpd closes its control pipe after every command and
    // opens it again: hundreds of commands back to back, each sent right
    // after the answer to the one before, are every one answered.
    void realDaemonTakesEveryCommand()
    {
        const QString xl2tpd = u"/usr/sbin/xl2tpd"_s;
        QVERIFY2(QFileInfo(xl2tpd).isExecutable(), "xl2tpd is not installed");
        // As in the helper: a lost reader is an error to handle, not a signal.
        ::signal(SIGPIPE, SIG_IGN);
        QTemporaryDir dir(u"/run/tst_xl2tpd_instance-XXXXXX"_s);
        QVERIFY(dir.isValid());
        const QString options = dir.filePath(u"options"_s);
        QFile file(options);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("noauth\n");
        file.close();

        Xl2tpdInstance daemon(xl2tpd, dir.filePath(u"run"_s));
        const auto started = daemon.start();
        QVERIFY2(started.ok, qPrintable(started.error));
        for (int i = 0; i < 300; ++i) {
            const GeneratedFile add = lacAddCommand(daemon.resultFifo(), u"l2"_s, u"127.0.0.1"_s, options);
            QVERIFY2(add.error.isEmpty(), qPrintable(add.error));
            for (const QByteArray &line : {add.text, lacCommand(daemon.resultFifo(), 'r', u"l2"_s)}) {
                QString said;
                const auto r = daemon.command(line, &said);
                QVERIFY2(r.ok, qPrintable(u"command %1: %2 (%3)"_s.arg(i).arg(r.error, said)));
            }
        }
        daemon.stop(2000);
    }
};

NIVORA_NAMESPACE_TEST_MAIN(TestXl2tpdInstance)
#include "tst_xl2tpd_instance.moc"
