// SPDX-License-Identifier: MIT
// The figures the latency tests show for exact round trips, and a single
// test started again while a reply of its series is still on its way; with
// an echo of the test's own, so every reply comes exactly when it lets it.
#include "held_echo.h"
#include "latency_batch.h"
#include "single_latency_test.h"

#include <QSignalSpy>
#include <QTest>

using namespace nivora;
using namespace Qt::StringLiterals;

namespace {

net::EchoFunction answering(double roundTripMs)
{
    return [roundTripMs](quint32, int, int, int, const std::atomic<bool> *) {
        return net::EchoResult{true, roundTripMs, {}};
    };
}

} // namespace

class TestSingleLatency : public QObject
{
    Q_OBJECT
private slots:
    // The echo measures fractions of a millisecond; both tests read the
    // round trip in whole milliseconds. The batch test shows nine tenths of
    // that, cut toward zero; the single test shows it as it is.
    void shownFigures_data()
    {
        QTest::addColumn<double>("roundTrip");
        QTest::addColumn<QString>("batch");
        QTest::addColumn<QString>("single");
        QTest::newRow("0.4 ms") << 0.4 << u"0"_s << u"L:  time<1 ms"_s;
        QTest::newRow("1 ms") << 1.0 << u"0"_s << u"L:  time=1 ms"_s;
        QTest::newRow("1.9 ms") << 1.9 << u"0"_s << u"L:  time=1 ms"_s;
        QTest::newRow("10 ms") << 10.0 << u"9"_s << u"L:  time=10 ms"_s;
        QTest::newRow("111 ms") << 111.0 << u"99"_s << u"L:  time=111 ms"_s;
        QTest::newRow("111.2 ms") << 111.2 << u"99"_s << u"L:  time=111 ms"_s;
        QTest::newRow("111.9 ms") << 111.9 << u"99"_s << u"L:  time=111 ms"_s;
        QTest::newRow("112 ms") << 112.0 << u"100"_s << u"L:  time=112 ms"_s;
        QTest::newRow("112.5 ms") << 112.5 << u"100"_s << u"L:  time=112 ms"_s;
        QTest::newRow("999 ms") << 999.0 << u"899"_s << u"L:  time=999 ms"_s;
        QTest::newRow("999.9 ms") << 999.9 << u"899"_s << u"L:  time=999 ms"_s;
        QTest::newRow("1000 ms") << 1000.0 << u"900"_s << u"Request timed out."_s;
    }

    void shownFigures()
    {
        QFETCH(double, roundTrip);
        QFETCH(QString, batch);
        QFETCH(QString, single);
        QCOMPARE(delayText(roundTrip), batch);

        SingleLatencyTest test(answering(roundTrip));
        QSignalSpy lines(&test, &SingleLatencyTest::replied);
        QSignalSpy done(&test, &SingleLatencyTest::finished);
        test.start(u"10.99.0.1"_s, u"L"_s);
        QVERIFY(done.wait());
        QCOMPARE(lines.size(), SingleLatencyTest::Requests);
        for (const QList<QVariant> &line : std::as_const(lines))
            QCOMPARE(line.first().toString(), single);
    }

    // Started again while a reply of the first series is queued for the
    // user-interface thread and its next request waits: only the new
    // series' seven lines come, and one end.
    void restartDropsTheOldSeries()
    {
        test::HeldSecondEcho echo;
        SingleLatencyTest test(echo.function());
        QSignalSpy lines(&test, &SingleLatencyTest::replied);
        QSignalSpy done(&test, &SingleLatencyTest::finished);
        test.start(u"10.99.0.1"_s, u"L"_s);
        // No event runs until the restart: the first reply stays queued.
        QVERIFY(echo.secondAsked());
        test.start(u"10.99.0.1"_s, u"L"_s);
        // What the first series queued arrives before the new series' end.
        QVERIFY(done.wait());
        QCOMPARE(done.size(), 1);
        QCOMPARE(lines.size(), SingleLatencyTest::Requests);
        for (const QList<QVariant> &line : std::as_const(lines))
            QCOMPARE(line.first().toString(), u"L:  time=20 ms"_s);
        QVERIFY(!test.isRunning());
    }
};

QTEST_GUILESS_MAIN(TestSingleLatency)
#include "tst_single_latency.moc"
