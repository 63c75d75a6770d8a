// SPDX-License-Identifier: MIT
// The meter's rounds with an echo of the test's own: each target its own
// series, pause and stop send nothing more, a new start begins afresh, and
// an echo that could not be sent is no sample.
#include "quality_meter.h"

#include <QElapsedTimer>
#include <QTest>

#include <atomic>
#include <thread>

using namespace nivora;
using namespace Qt::StringLiterals;

class TestQualityMeter : public QObject
{
    Q_OBJECT
private slots:
    void roundsPauseAndStop()
    {
        std::atomic<int> asked{0};
        // Target 1 answers in 5 ms, target 2 never; target 3 cannot be sent to.
        QualityMeter meter([&asked](quint32 address, int, int, int, const std::atomic<bool> *) {
            ++asked;
            if (address == 1)
                return net::EchoResult{true, 5.0, {}};
            if (address == 2)
                return net::EchoResult{};
            return net::EchoResult{false, 0, u"Network is unreachable"_s};
        });
        meter.setIntervalMs(20);
        meter.start({1, 2, 3});
        QTRY_VERIFY(meter.series()[0].samples().size() >= 5);
        QTRY_VERIFY(meter.series()[1].samples().size() >= 5);
        QCOMPARE(meter.series()[0].current().value(), 5.0);
        QCOMPARE(meter.series()[1].lossLastMinute().value(), 1.0);
        QVERIFY(meter.series()[2].samples().isEmpty());

        meter.setPaused(true);
        QTest::qWait(60);
        const int whilePaused = asked;
        QTest::qWait(100);
        QCOMPARE(asked.load(), whilePaused);
        meter.setPaused(false);
        QTRY_VERIFY(asked > whilePaused);

        meter.stop();
        QVERIFY(!meter.isRunning());
        const qsizetype kept = meter.series()[0].samples().size();
        const int atStop = asked;
        QTest::qWait(100);
        QCOMPARE(asked.load(), atStop);
        QCOMPARE(meter.series()[0].samples().size(), kept);

        meter.start({1});
        QCOMPARE(meter.series().size(), 1);
        QVERIFY(meter.series()[0].samples().size() < kept);
    }

    // Stopping while an echo waits for its time-out ends it at once: the
    // echo is handed the cancel flag.
    void stopCancelsTheEchoInFlight()
    {
        QualityMeter meter([](quint32, int, int, int timeoutMs, const std::atomic<bool> *cancel) {
            for (int waited = 0; waited < timeoutMs && !*cancel; waited += 5)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return net::EchoResult{};
        });
        meter.setIntervalMs(5000);
        meter.start({1});
        QTest::qWait(50);
        QElapsedTimer clock;
        clock.start();
        meter.stop();
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    }
};

QTEST_GUILESS_MAIN(TestQualityMeter)
#include "tst_quality_meter.moc"
