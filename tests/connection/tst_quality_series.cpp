// SPDX-License-Identifier: MIT
// The tunnel's quality figures from a series of samples: the jitter against
// RFC 3550's estimator worked out by hand, losses breaking the pairs, the
// last minute's loss, and ten minutes kept.
#include "quality_series.h"

#include <QTest>

#include <cmath>

using namespace nivora;

namespace {

// One sample a second from 0; a negative value is a loss.
QualitySeries series(const QList<double> &trips)
{
    QualitySeries s;
    qint64 at = 0;
    for (double t : trips) {
        s.add({at, t < 0 ? std::nullopt : std::optional<double>(t)});
        at += 1000;
    }
    return s;
}

} // namespace

class TestQualitySeries : public QObject
{
    Q_OBJECT
private slots:
    void jitter_data()
    {
        QTest::addColumn<QList<double>>("trips");
        QTest::addColumn<double>("jitter");
        QTest::newRow("none") << QList<double>{} << 0.0;
        QTest::newRow("one reply") << QList<double>{40} << 0.0;
        QTest::newRow("steady") << QList<double>{40, 40, 40, 40} << 0.0;
        // |D| = 16: J = 16/16 = 1; then |D| = 16 again: J = 1 + 15/16.
        QTest::newRow("alternating") << QList<double>{40, 56, 40} << 1.0 + 15.0 / 16;
        // A loss between two replies is no difference: only 40→56 counts.
        QTest::newRow("a loss breaks the pair") << QList<double>{40, 56, -1, 10} << 1.0;
        QTest::newRow("only losses") << QList<double>{-1, -1, -1} << 0.0;
    }

    void jitter()
    {
        QFETCH(QList<double>, trips);
        QFETCH(double, jitter);
        QCOMPARE(series(trips).jitterMs(), jitter);
    }

    // The estimator converges on the mean absolute difference of a steady
    // pattern: alternating 10 and 30 ms, |D| = 20 every time.
    void jitterConverges()
    {
        QList<double> trips;
        for (int i = 0; i < 400; ++i)
            trips << (i % 2 ? 30.0 : 10.0);
        QVERIFY(std::abs(series(trips).jitterMs() - 20.0) < 0.01);
    }

    void lossAndCurrent_data()
    {
        QTest::addColumn<QList<double>>("trips");
        QTest::addColumn<double>("loss"); // -1: none
        QTest::addColumn<double>("current"); // -1: none
        QTest::newRow("empty") << QList<double>{} << -1.0 << -1.0;
        QTest::newRow("no loss") << QList<double>{10, 11, 12} << 0.0 << 12.0;
        QTest::newRow("one in ten") << QList<double>{10, 10, -1, 10, 10, 10, 10, 10, 10, 10} << 0.1 << 10.0;
        QTest::newRow("all lost") << QList<double>{-1, -1} << 1.0 << -1.0;
    }

    void lossAndCurrent()
    {
        QFETCH(QList<double>, trips);
        QFETCH(double, loss);
        QFETCH(double, current);
        const QualitySeries s = series(trips);
        QCOMPARE(s.lossLastMinute().value_or(-1), loss);
        QCOMPARE(s.current().value_or(-1), current);
    }

    // Losses older than a minute no longer count; samples older than ten
    // minutes are gone.
    void windows()
    {
        QList<double> trips(30, -1.0);
        trips << QList<double>(90, 20.0);
        QualitySeries s = series(trips); // 120 s: 30 lost, then 90 replies
        QCOMPARE(s.lossLastMinute().value(), 0.0);
        for (int i = 0; i < 600; ++i)
            s.add({120000 + i * 1000, 5.0});
        QVERIFY(s.samples().size() <= 601);
        QVERIFY(s.samples().constFirst().atMs >= s.samples().constLast().atMs - QualitySeries::KeptMs);
        s.clear();
        QVERIFY(s.samples().isEmpty());
        QCOMPARE(s.jitterMs(), 0.0);
    }
};

QTEST_APPLESS_MAIN(TestQualitySeries)
#include "tst_quality_series.moc"
