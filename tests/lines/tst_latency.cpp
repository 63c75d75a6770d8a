// SPDX-License-Identifier: MIT
// The latency tests against a responder of the test's own in a private
// network namespace (lines answering after 1, 10 and 111 ms, or never),
// over ICMP datagram sockets: what the batch test writes into the rows,
// pausing, restarting, a refill, the stop when a tunnel comes up, the
// bound on the queue; and the single test's seven lines.
#include "echo_responder.h"
#include "echo_unavailable.h"
#include "icmp_echo.h"
#include "language.h"
#include "latency_batch.h"
#include "latency_view.h"
#include "line_doc.h"
#include "line_list_model.h"
#include "net_types.h"
#include "netns_sandbox.h"
#include "session_state.h"
#include "single_latency_test.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <mutex>

using namespace nivora;
using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(nivora::net::EchoResult)

namespace {

class RecordingLatencyView : public LatencyView
{
public:
    QString line = u"A"_s;
    QString caption = u"Bat Speed"_s;
    QString poolInfo;
    int focus = 0;
    QString lineName() const override { return line; }
    void focusLineBox() override { ++focus; }
    QString speedCaption() const override { return caption; }
    void setSpeedCaption(const QString &text) override { caption = text; }
    void clearHiddenStatus() override {}
    void setPoolInfo(const QString &text) override { poolInfo = text; }
    void showEchoUnavailable(const QString &text, const QString &detail) override
    {
        unavailable.append({text, detail});
    }
    QList<QPair<QString, QString>> unavailable;
};

// The datagram echo, with every round trip written down by address.
struct RecordedEcho
{
    std::mutex lock;
    QHash<quint32, QList<double>> trips;

    net::EchoFunction function()
    {
        return [this](quint32 a, int p, int t, int ms, const std::atomic<bool> *cancel) {
            const net::EchoResult r = net::icmpEcho(net::EchoSocket::Datagram, a, p, t, ms, cancel);
            if (r.replied) {
                std::lock_guard guard(lock);
                trips[a].append(r.roundTripMs);
            }
            return r;
        };
    }
    QList<double> of(const char *address)
    {
        std::lock_guard guard(lock);
        return trips.value(*net::parseDottedQuad(QString::fromLatin1(address)));
    }
};

int rowNamed(const LineListModel &m, const QString &name)
{
    for (int row = 0; row < m.rowCount(); ++row)
        if (m.record(row).name == name)
            return row;
    return -1;
}

} // namespace

class TestLatency : public QObject
{
    Q_OBJECT
    test::EchoResponder m_responder;
    SessionState &m_state = SessionState::instance();

    IniDocument area(const QList<std::pair<QString, QString>> &lines)
    {
        QStringList text{u"[East]"_s};
        for (const auto &[name, address] : lines)
            text << testing::lineEntry(name, address, u"90%"_s, u"1"_s, u"1"_s);
        return testing::documentOf(text);
    }

private slots:
    void initTestCase()
    {
        QFile group(u"/proc/sys/net/ipv4/ping_group_range"_s);
        QVERIFY(group.open(QIODevice::WriteOnly) && group.write("0 2147483647") > 0);
        group.close();
        QVERIFY(m_responder.start());
        m_responder.answer(u"10.99.0.1"_s, 1);
        m_responder.answer(u"10.99.0.10"_s, 10);
        m_responder.answer(u"10.99.0.111"_s, 111);
    }

    void init()
    {
        m_state.resetForTests();
        m_state.langindex = LangEnglish;
    }

    // 1, 10 and 111 ms show as 0, 9 and 99 (the round trip × 0.9, cut);
    // silence shows "Unknown" and counts one more loss every pass.
    void results()
    {
        LineListModel lines;
        lines.fill(area({{u"A"_s, u"10.99.0.1"_s}, {u"B"_s, u"10.99.0.10"_s}, {u"C"_s, u"10.99.0.111"_s},
                         {u"D"_s, u"10.99.0.200"_s}}),
                   u"East"_s, LangEnglish);
        RecordingLatencyView view;
        RecordedEcho echo;
        LatencyBatch batch(view, lines, echo.function());
        batch.setPacing(20);
        batch.setTimeout(300);
        batch.btn_speedClick();
        QCOMPARE(view.caption, u"Pause Speed"_s);
        QVERIFY(batch.Timer1->isActive());
        QTRY_VERIFY_WITH_TIMEOUT(lines.record(rowNamed(lines, u"D"_s)).losttimes >= 2, 10000);
        for (auto [name, address, delay] : {std::tuple{"A", "10.99.0.1", 1}, std::tuple{"B", "10.99.0.10", 10},
                                            std::tuple{"C", "10.99.0.111", 111}}) {
            const QString shown = lines.record(rowNamed(lines, QString::fromLatin1(name))).delay;
            // Nine tenths of a whole-millisecond round trip, cut: a reply
            // after 111.3 ms shows 99, never 100.
            QStringList possible;
            for (double trip : echo.of(address))
                possible << QString::number(qint64(trip) * 9 / 10);
            QVERIFY2(possible.contains(shown), qPrintable(shown + u" not in "_s + possible.join(u' ')));
            // The responder waits its delay before answering: never less.
            QVERIFY2(shown.toInt() >= int(delay * 0.9), qPrintable(shown));
        }
        QCOMPARE(lines.record(rowNamed(lines, u"D"_s)).delay, u"Unknown"_s);
        // Sorted by latency, shortest first.
        QTRY_COMPARE_WITH_TIMEOUT(lines.record(0).name, u"A"_s, 5000);
        QCOMPARE(lines.sortColumn(), 1);
        QCOMPARE(lines.sortOrder(), Qt::AscendingOrder);
        const int losses = lines.record(rowNamed(lines, u"D"_s)).losttimes;
        QTRY_VERIFY_WITH_TIMEOUT(lines.record(rowNamed(lines, u"D"_s)).losttimes > losses, 5000);

        // Pause: what was written stays, later results are dropped.
        batch.btn_speedClick();
        QCOMPARE(view.caption, u"Bat Speed"_s);
        QVERIFY(!m_state.speedtesting);
        QVERIFY(!batch.Timer1->isActive());
        QList<ps> paused;
        for (int row = 0; row < lines.rowCount(); ++row)
            paused << lines.record(row);
        QTest::qWait(500);
        for (int row = 0; row < lines.rowCount(); ++row) {
            QCOMPARE(lines.record(row).delay, paused[row].delay);
            QCOMPARE(lines.record(row).losttimes, paused[row].losttimes);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!batch.producerRunning(), 2000);
        QCOMPARE(view.poolInfo, u"PNA/PNA"_s);

        // Started again: latency column, ascending.
        lines.setSortState(0, Qt::DescendingOrder);
        batch.btn_speedClick();
        QCOMPARE(lines.sortColumn(), 1);
        QCOMPARE(lines.sortOrder(), Qt::AscendingOrder);
        batch.stop();
    }

    // No echo can be sent at all: the test ends at the first such answer,
    // the view hears why once (not once per line), and the rows are left
    // as they were; a restart asks again.
    void noEchoPossibleEndsTheTestAndSaysWhy()
    {
        LineListModel lines;
        lines.fill(area({{u"A"_s, u"10.99.0.1"_s}, {u"B"_s, u"10.99.0.10"_s}, {u"C"_s, u"10.99.0.111"_s}}),
                   u"East"_s, LangEnglish);
        RecordingLatencyView view;
        std::atomic<int> asked{0};
        LatencyBatch batch(view, lines, [&asked](quint32, int, int, int, const std::atomic<bool> *) {
            ++asked;
            return net::EchoResult{false, 0, u"the echo program cannot open an ICMP socket (permission)"_s, true};
        });
        batch.setPacing(5);
        batch.btn_speedClick();
        QTRY_COMPARE_WITH_TIMEOUT(view.unavailable.size(), 1, 5000);
        QVERIFY(!m_state.speedtesting);
        QCOMPARE(view.caption, u"Bat Speed"_s);
        QVERIFY(!batch.Timer1->isActive());
        QVERIFY2(view.unavailable[0].first.contains(u"cap_net_raw"_s), qPrintable(view.unavailable[0].first));
        QVERIFY(!view.unavailable[0].first.contains(u"(permission)"_s));
        QCOMPARE(view.unavailable[0].second, u"the echo program cannot open an ICMP socket (permission)"_s);
        QTest::qWait(200);
        QCOMPARE(view.unavailable.size(), 1);
        for (int row = 0; row < lines.rowCount(); ++row)
            QCOMPARE(lines.record(row).delay, u"NA"_s);

        batch.btn_speedClick();
        QTRY_COMPARE_WITH_TIMEOUT(view.unavailable.size(), 2, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!batch.producerRunning(), 2000);
    }

    // A result of a task from before a refill never reaches a row of the
    // new fill, even one with the same name.
    void refillDropsOldResults()
    {
        LineListModel lines;
        lines.fill(area({{u"X"_s, u"10.99.0.111"_s}}), u"East"_s, LangEnglish);
        RecordingLatencyView view;
        view.line = u"X"_s;
        LatencyBatch batch(view, lines, net::socketEcho(net::EchoSocket::Datagram));
        batch.setPacing(10);
        batch.setTimeout(400);
        const int before = m_responder.requests(u"10.99.0.111"_s);
        batch.btn_speedClick();
        QTRY_VERIFY_WITH_TIMEOUT(m_responder.requests(u"10.99.0.111"_s) > before, 2000);
        // While the 111 ms reply is on its way: paused, filled again (the
        // name now on a silent address), and started again at once.
        batch.btn_speedClick();
        lines.fill(area({{u"X"_s, u"10.99.0.200"_s}}), u"East"_s, LangEnglish);
        batch.btn_speedClick();
        QTest::qWait(300);
        QCOMPARE(lines.record(0).delay, u"NA"_s);
        QTRY_COMPARE_WITH_TIMEOUT(lines.record(0).delay, u"Unknown"_s, 3000);
        batch.stop();
    }

    // A tunnel coming up ends the test without sorting; the producer ends.
    void stopForTunnel()
    {
        LineListModel lines;
        lines.fill(area({{u"A"_s, u"10.99.0.1"_s}}), u"East"_s, LangEnglish);
        RecordingLatencyView view;
        LatencyBatch batch(view, lines, net::socketEcho(net::EchoSocket::Datagram));
        batch.setPacing(10);
        batch.btn_speedClick();
        QVERIFY(batch.producerRunning());
        batch.stop();
        QVERIFY(!m_state.speedtesting);
        QCOMPARE(view.caption, u"Bat Speed"_s);
        QVERIFY(!batch.Timer1->isActive());
        QTRY_VERIFY_WITH_TIMEOUT(!batch.producerRunning(), 2000);
        // No line chosen: only the focus moves.
        view.line = u"  "_s;
        batch.btn_speedClick();
        QCOMPARE(view.focus, 1);
        QVERIFY(!m_state.speedtesting);
    }

    // Slow lines never make the queue longer than the list of lines.
    void queueBound()
    {
        QList<std::pair<QString, QString>> silent;
        for (int i = 0; i < 30; ++i)
            silent.append({u"S%1"_s.arg(i), u"10.99.1.%1"_s.arg(i + 1)});
        LineListModel lines;
        lines.fill(area(silent), u"East"_s, LangEnglish);
        RecordingLatencyView view;
        view.line = u"S0"_s;
        LatencyBatch batch(view, lines, net::socketEcho(net::EchoSocket::Datagram));
        batch.setPacing(1);
        batch.setTimeout(2000);
        batch.btn_speedClick();
        int most = 0;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 1500) {
            most = std::max(most, batch.tasksInFlight());
            QTest::qWait(10);
        }
        QVERIFY2(most <= 30, qPrintable(QString::number(most)));
        QVERIFY(most > 0);
        QVERIFY(batch.threadCount() <= LatencyBatch::MaxThreads);
        batch.stop();
    }

    // Seven requests, one line each as it comes; silence gives seven
    // "Request timed out."
    void singleTest()
    {
        SingleLatencyTest test(net::socketEcho(net::EchoSocket::Datagram));
        QSignalSpy lines(&test, &SingleLatencyTest::replied);
        QSignalSpy done(&test, &SingleLatencyTest::finished);
        test.start(u"10.99.0.10"_s, u"上海电信1"_s);
        QVERIFY(test.isRunning());
        QVERIFY(done.wait(10000));
        QCOMPARE(lines.size(), 7);
        static const QRegularExpression line(uR"(^上海电信1:  time=1\d ms$)"_s);
        for (const QList<QVariant> &l : std::as_const(lines))
            QVERIFY2(line.match(l.first().toString()).hasMatch(), qPrintable(l.first().toString()));

        SingleLatencyTest silent([](quint32, int, int, int, const std::atomic<bool> *) { return net::EchoResult{}; });
        QSignalSpy timedOut(&silent, &SingleLatencyTest::replied);
        QSignalSpy silentDone(&silent, &SingleLatencyTest::finished);
        silent.start(u"10.99.0.200"_s, u"x"_s);
        QVERIFY(silentDone.wait(5000));
        QCOMPARE(timedOut.size(), 7);
        for (const QList<QVariant> &l : std::as_const(timedOut))
            QCOMPARE(l.first().toString(), u"Request timed out."_s);
    }

    // A series that cannot go on says why in the interface language, with
    // the echo's own words apart: no echo possible, a request that could
    // not be sent, a name that is not found.
    void singleTestFailures_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<net::EchoResult>("result");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("detail");
        QTest::newRow("no echo possible")
            << u"10.99.0.10"_s << net::EchoResult{false, 0, u"no ICMP socket"_s, true} << echoUnavailableText()
            << u"no ICMP socket"_s;
        QTest::newRow("not sent") << u"10.99.0.10"_s << net::EchoResult{false, 0, u"Network is unreachable"_s}
                                  << u"The echo request could not be sent."_s << u"Network is unreachable"_s;
        QTest::newRow("no such name") << u"no-such-line.invalid"_s << net::EchoResult{}
                                      << u"The line's address cannot be looked up."_s << u"no-such-line.invalid"_s;
    }

    void singleTestFailures()
    {
        QFETCH(QString, host);
        QFETCH(net::EchoResult, result);
        QFETCH(QString, text);
        QFETCH(QString, detail);
        SingleLatencyTest test([result](quint32, int, int, int, const std::atomic<bool> *) { return result; });
        QSignalSpy failed(&test, &SingleLatencyTest::failed);
        QSignalSpy replied(&test, &SingleLatencyTest::replied);
        QSignalSpy done(&test, &SingleLatencyTest::finished);
        test.start(host, u"x"_s);
        QVERIFY(done.wait(10000));
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed[0][0].toString(), text);
        QCOMPARE(failed[0][1].toString(), detail);
        QCOMPARE(replied.size(), 0);
    }

    void singleTestTexts()
    {
        QCOMPARE(SingleLatencyTest::replyLine(u"A"_s, 0), u"A:  time<1 ms"_s);
        QCOMPARE(SingleLatencyTest::replyLine(u"A"_s, 999), u"A:  time=999 ms"_s);
        QCOMPARE(SingleLatencyTest::replyLine(u"A"_s, 1000), u"Request timed out."_s);
        QCOMPARE(SingleLatencyTest::shownName(u"上海电信1,备用"_s), u"上海电信1"_s);
        QCOMPARE(SingleLatencyTest::shownName(u"plain"_s), u"plain"_s);
        QCOMPARE(delayText(10.0), u"9"_s);
        QCOMPARE(delayText(1.0), u"0"_s);
        QCOMPARE(delayText(111.0), u"99"_s);
    }
};

NIVORA_NAMESPACE_TEST_MAIN(TestLatency)
#include "tst_latency.moc"
