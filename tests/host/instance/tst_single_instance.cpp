// SPDX-License-Identifier: MIT
// One client per user session, with real processes: a second start finds
// the first, asks it to show its window and leaves; a client that died
// leaves nothing that keeps the next one out.
#include "single_instance.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <cstring>

using namespace Qt::StringLiterals;
using nivora::SingleInstance;

namespace {

// This program plays a later client in a child process.
QProcess *startChild(const QString &role, const QString &dir)
{
    auto *child = new QProcess;
    child->setProgram(QCoreApplication::applicationFilePath());
    child->setArguments({role, dir});
    child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child->start();
    return child;
}

} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT

private slots:
    void secondStartShowsTheFirst()
    {
        QTemporaryDir dir;
        SingleInstance first(dir.path());
        QVERIFY(first.claim());
        QSignalSpy shown(&first, &SingleInstance::showRequested);

        std::unique_ptr<QProcess> second(startChild(u"--second"_s, dir.path()));
        QTRY_VERIFY_WITH_TIMEOUT(second->state() == QProcess::NotRunning, 10000);
        QCOMPARE(second->exitCode(), 0); // it found the first, which answered
        QCOMPARE(shown.count(), 1);
    }

    void diedHolderLeavesTheWayFree()
    {
        QTemporaryDir dir;
        std::unique_ptr<QProcess> holder(startChild(u"--hold"_s, dir.path()));
        QVERIFY(holder->waitForReadyRead(10000));
        QCOMPARE(holder->readLine().trimmed(), "held");
        {
            SingleInstance later(dir.path());
            QVERIFY(!later.claim()); // the holder lives
        }
        ::kill(pid_t(holder->processId()), SIGKILL);
        QVERIFY(holder->waitForFinished(5000));

        SingleInstance next(dir.path());
        QVERIFY(next.claim());
        QSignalSpy shown(&next, &SingleInstance::showRequested);
        std::unique_ptr<QProcess> second(startChild(u"--second"_s, dir.path()));
        QTRY_VERIFY_WITH_TIMEOUT(second->state() == QProcess::NotRunning, 10000);
        QCOMPARE(second->exitCode(), 0);
        QCOMPARE(shown.count(), 1);
    }

    void closedFirstLeavesTheWayFree()
    {
        QTemporaryDir dir;
        {
            SingleInstance first(dir.path());
            QVERIFY(first.claim());
        }
        SingleInstance next(dir.path());
        QVERIFY(next.claim());
    }
};

int main(int argc, char *argv[])
{
    if (argc == 3 && std::strcmp(argv[1], "--second") == 0) {
        QCoreApplication app(argc, argv);
        SingleInstance later(QString::fromLocal8Bit(argv[2]));
        if (later.claim())
            return 2; // it should not have been the first
        return later.askRunningToShow() ? 0 : 3;
    }
    if (argc == 3 && std::strcmp(argv[1], "--hold") == 0) {
        QCoreApplication app(argc, argv);
        SingleInstance holder(QString::fromLocal8Bit(argv[2]));
        if (!holder.claim())
            return 2;
        std::fputs("held\n", stdout);
        std::fflush(stdout);
        return app.exec();
    }
    QCoreApplication app(argc, argv);
    TestSingleInstance test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_single_instance.moc"
