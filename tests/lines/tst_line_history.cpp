// SPDX-License-Identifier: MIT
// The lines' recent latency results: twenty kept, a new address starts
// afresh, the median, the best line of an area, and the user's file read
// back (and a damaged one read as far as it makes sense).
#include "line_history.h"
#include "line_history_store.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <QTest>

using namespace nivora;
using namespace Qt::StringLiterals;

class TestLineHistory : public QObject
{
    Q_OBJECT
private slots:
    void keptAndMedian()
    {
        LineHistory h;
        QCOMPARE(h.median(u"East"_s, u"A"_s), std::nullopt);
        for (int i = 1; i <= 25; ++i)
            h.record(u"East"_s, u"A"_s, u"10.0.0.1"_s, double(i));
        QCOMPARE(h.results(u"East"_s, u"A"_s), LineHistory::Kept);
        // 6..25 kept: the median of twenty is the mean of the middle two.
        QCOMPARE(h.median(u"East"_s, u"A"_s).value(), 15.5);
        h.record(u"East"_s, u"A"_s, u"10.0.0.1"_s, std::nullopt);
        QVERIFY(h.hasLoss(u"East"_s, u"A"_s));
        QCOMPARE(h.median(u"East"_s, u"A"_s).value(), 16.0); // 7..25, the loss is no reply
        // Another address: what was measured before is not this line's.
        h.record(u"East"_s, u"A"_s, u"10.0.0.9"_s, 80.0);
        QCOMPARE(h.results(u"East"_s, u"A"_s), 1);
        QVERIFY(!h.hasLoss(u"East"_s, u"A"_s));
        QCOMPARE(h.median(u"East"_s, u"A"_s).value(), 80.0);
        // The same name in another area is another line.
        QCOMPARE(h.results(u"West"_s, u"A"_s), 0);
    }

    void best_data()
    {
        QTest::addColumn<QString>("expected"); // empty: none
        QTest::addColumn<QString>("addressOfB");
        QTest::newRow("lowest median wins") << u"B"_s << u"10.0.0.2"_s;
        QTest::newRow("moved line does not count") << u"C"_s << u"10.0.0.99"_s;
    }

    // A: fast but lost one echo; B: 20 ms; C: 30 ms; D: never tested.
    void best()
    {
        QFETCH(QString, expected);
        QFETCH(QString, addressOfB);
        LineHistory h;
        for (int i = 0; i < 5; ++i) {
            h.record(u"East"_s, u"A"_s, u"10.0.0.1"_s, i == 2 ? std::nullopt : std::optional<double>(5));
            h.record(u"East"_s, u"B"_s, u"10.0.0.2"_s, 20.0 + i % 2);
            h.record(u"East"_s, u"C"_s, u"10.0.0.3"_s, 30.0);
        }
        const QList<LineHistory::Candidate> lines{{u"A"_s, u"10.0.0.1"_s}, {u"B"_s, addressOfB},
                                                   {u"C"_s, u"10.0.0.3"_s}, {u"D"_s, u"10.0.0.4"_s}};
        QCOMPARE(h.best(u"East"_s, lines).value_or(QString()), expected);
        QCOMPARE(h.best(u"West"_s, lines), std::nullopt);
    }

    void fileRoundTrip()
    {
        LineHistory h;
        h.record(u"华东电信"_s, u"上海1"_s, u"10.0.0.1"_s, 12.5);
        h.record(u"华东电信"_s, u"上海1"_s, u"10.0.0.1"_s, std::nullopt);
        h.record(u"East"_s, u"B"_s, u"10.0.0.2"_s, 40.0);
        const LineHistory back = LineHistory::parse(h.serialise());
        QCOMPARE(back.results(u"华东电信"_s, u"上海1"_s), 2);
        QVERIFY(back.hasLoss(u"华东电信"_s, u"上海1"_s));
        QCOMPARE(back.median(u"华东电信"_s, u"上海1"_s).value(), 12.5);
        QCOMPARE(back.median(u"East"_s, u"B"_s).value(), 40.0);
        QCOMPARE(back.serialise(), LineHistory::parse(back.serialise()).serialise());
    }

    // What the file held goes before what this run measured; a line whose
    // address changed since keeps only this run's.
    void mergeOlder()
    {
        LineHistory older;
        for (int i = 0; i < 15; ++i)
            older.record(u"E"_s, u"A"_s, u"10.0.0.1"_s, 100.0);
        older.record(u"E"_s, u"B"_s, u"10.0.0.2"_s, 100.0);
        older.record(u"E"_s, u"C"_s, u"10.0.0.3"_s, 100.0);
        LineHistory now;
        for (int i = 0; i < 10; ++i)
            now.record(u"E"_s, u"A"_s, u"10.0.0.1"_s, 10.0);
        now.record(u"E"_s, u"B"_s, u"10.0.0.9"_s, 10.0);
        now.mergeOlder(older);
        QCOMPARE(now.results(u"E"_s, u"A"_s), LineHistory::Kept); // the newest twenty: 10 old, 10 new
        QCOMPARE(now.median(u"E"_s, u"A"_s).value(), 55.0);
        QCOMPARE(now.results(u"E"_s, u"B"_s), 1);
        QCOMPARE(now.median(u"E"_s, u"B"_s).value(), 10.0);
        QCOMPARE(now.results(u"E"_s, u"C"_s), 1);
    }

    // The store reads the file off the user-interface thread, keeps what
    // was recorded before that, and writes it all back at the close.
    void storeAcrossRuns()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(u"sub/line_history.json"_s);
        {
            LineHistoryStore store(file);
            store.record(u"E"_s, u"A"_s, u"10.0.0.1"_s, 30.0);
        } // the close writes, although the empty file was never read back
        {
            LineHistoryStore store(file);
            store.record(u"E"_s, u"A"_s, u"10.0.0.1"_s, 10.0); // before the file is read
            QSignalSpy loaded(&store, &LineHistoryStore::loadedFromFile);
            QVERIFY(loaded.wait(5000));
            QCOMPARE(store.history().results(u"E"_s, u"A"_s), 2);
            QCOMPARE(store.history().median(u"E"_s, u"A"_s).value(), 20.0);
            store.record(u"E"_s, u"B"_s, u"10.0.0.2"_s, std::nullopt);
        }
        LineHistoryStore store(file);
        QSignalSpy loaded(&store, &LineHistoryStore::loadedFromFile);
        QVERIFY(loaded.wait(5000));
        QCOMPARE(store.history().results(u"E"_s, u"A"_s), 2);
        QVERIFY(store.history().hasLoss(u"E"_s, u"B"_s));
    }

    void damagedFile_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("resultsOfA");
        QTest::newRow("not JSON") << QByteArray("{{{") << 0;
        QTest::newRow("other version") << QByteArray(R"({"version":2,"lines":[]})") << 0;
        QTest::newRow("bad values dropped")
            << QByteArray(R"({"version":1,"lines":[{"area":"E","name":"A","address":"x","results":[1,"2",-5,null,3]},)"
                          R"({"area":5,"name":"B","address":"y","results":[1]}]})")
            << 3;
    }

    void damagedFile()
    {
        QFETCH(QByteArray, json);
        QFETCH(int, resultsOfA);
        const LineHistory h = LineHistory::parse(json);
        QCOMPARE(h.results(u"E"_s, u"A"_s), resultsOfA);
        QCOMPARE(h.results(u"5"_s, u"B"_s), 0);
    }
};

QTEST_GUILESS_MAIN(TestLineHistory)
#include "tst_line_history.moc"
