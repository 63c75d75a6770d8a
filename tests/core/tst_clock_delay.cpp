// SPDX-License-Identifier: MIT
#include "clock.h"
#include "delay.h"

#include <QTest>
#include <QTimer>

using namespace nivora;

// Checks the replaceable clock and the wait that keeps the event loop running. delayms returns
// true after a full wait and false once the application is told to quit. Qt Test runs the slots in
// declaration order and the last one leaves the application quitting, so a test that needs a full
// wait belongs before it.
class TestClockDelay : public QObject
{
    Q_OBJECT
private slots:
    void manualClock();
    void delayKeepsEventsFlowing();
    void delayEndsWhenApplicationQuits();
};

void TestClockDelay::manualClock()
{
    // The start is 50 ms before midnight, so advancing 100 ms must also roll the date over.
    const QDateTime start(QDate(2026, 12, 15), QTime(23, 59, 59, 950));
    {
        clock::ManualClock manual(start);
        QCOMPARE(clock::now(), start);
        manual.advanceMs(100);
        QCOMPARE(clock::now(), QDateTime(QDate(2026, 12, 16), QTime(0, 0, 0, 50)));
    }
    // Back on the system clock once the manual one is gone.
    QVERIFY(qAbs(clock::now().msecsTo(QDateTime::currentDateTime())) < 60000);
}

void TestClockDelay::delayKeepsEventsFlowing()
{
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(5);
    QVERIFY(delayms(120));
    QVERIFY2(ticks >= 3, "timers must keep running during a wait");
}

void TestClockDelay::delayEndsWhenApplicationQuits()
{
    QTimer::singleShot(20, [] { QCoreApplication::exit(0); });
    QElapsedTimer elapsed;
    elapsed.start();
    QVERIFY(!delayms(60000));
    QVERIFY(elapsed.elapsed() < 60000);
    // Once quitting, later waits return at once.
    QVERIFY(!delayms(60000));
}

QTEST_GUILESS_MAIN(TestClockDelay)
#include "tst_clock_delay.moc"
