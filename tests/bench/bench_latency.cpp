// SPDX-License-Identifier: MIT
// The batch latency test at full load, in a network namespace of its own,
// against the tests' echo responder over ICMP datagram sockets:
//  - 200 lines (100 answering in 10 ms, 100 in 111 ms): the median error of
//    the measured round trip (before the × 0.9) against the injected delay,
//    over the process's own datagram socket and through nivora-echo, beside
//    `ping` measuring the same addresses in the same run, and the tasks per
//    second the producer actually sent (its pace is one per 50 ms);
//  - 50 lines that never answer, for SECONDS (60 unless given): the longest
//    the queue and the busy workers got, against the number of lines.
//   bench_latency [SECONDS]
#include "echo_program.h"
#include "echo_responder.h"
#include "icmp_echo.h"
#include "latency_batch.h"
#include "latency_view.h"
#include "line_doc.h"
#include "line_list_model.h"
#include "net_types.h"
#include "netns_sandbox.h"
#include "session_state.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <mutex>

using namespace nivora;
using namespace Qt::StringLiterals;

namespace {

class QuietView : public LatencyView
{
public:
    QString caption = u"批量测速"_s;
    QString lineName() const override { return u"L0"_s; }
    void focusLineBox() override {}
    QString speedCaption() const override { return caption; }
    void setSpeedCaption(const QString &text) override { caption = text; }
    void clearHiddenStatus() override {}
    void setPoolInfo(const QString &) override {}
    void showEchoUnavailable(const QString &, const QString &) override {}
};

double median(QList<double> v)
{
    if (v.isEmpty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

IniDocument linesAt(const QStringList &addresses)
{
    QStringList text{u"[Bench]"_s};
    for (qsizetype i = 0; i < addresses.size(); ++i)
        text << testing::lineEntry(u"L%1"_s.arg(i), addresses[i], u"90%"_s, u"1"_s, u"1"_s);
    return testing::documentOf(text);
}

// The round trips `ping` reports for an address.
QList<double> pingTimes(const QString &address, int count)
{
    QByteArray out;
    test::runProgram(u"ping"_s, {u"-n"_s, u"-c"_s, QString::number(count), u"-i"_s, u"0.2"_s, address}, &out);
    QList<double> times;
    static const QRegularExpression time(uR"(time=([0-9.]+) ms)"_s);
    for (auto it = time.globalMatch(QString::fromLatin1(out)); it.hasNext();)
        times << it.next().captured(1).toDouble();
    return times;
}

} // namespace

int main(int argc, char *argv[])
{
    if (!test::entered(test::enterPrivateNamespaces))
        return 1;
    QCoreApplication app(argc, argv);
    const int silentSeconds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 60;
    QFile group(u"/proc/sys/net/ipv4/ping_group_range"_s);
    if (!group.open(QIODevice::WriteOnly) || group.write("0 2147483647") <= 0)
        return 1;
    group.close();
    test::EchoResponder responder;
    if (!responder.start()) {
        std::fprintf(stderr, "no echo responder\n");
        return 1;
    }
    auto &state = SessionState::instance();

    // --- accuracy and pace
    QStringList addresses;
    QHash<quint32, int> delayOf;
    for (int i = 0; i < 200; ++i) {
        const QString a = u"10.99.%1.%2"_s.arg(i / 100).arg(i % 100 + 1);
        const int delay = i < 100 ? 10 : 111;
        responder.answer(a, delay);
        delayOf.insert(*net::parseDottedQuad(a), delay);
        addresses << a;
    }
    // The same batch over the process's own datagram socket (the floor) and
    // through nivora-echo, the way an ordinary user's tests go; the program
    // is the one built beside this benchmark (root needs no capability).
    echo::EchoProgram program(QStringList{QCoreApplication::applicationDirPath() + u"/nivora-echo"_s});
    const QList<std::pair<const char *, net::EchoFunction>> ways{
        {"datagram socket", net::socketEcho(net::EchoSocket::Datagram)}, {"echo program", program.function()}};
    for (const auto &[label, echo] : ways) {
        std::mutex lock;
        QHash<int, QList<double>> errors; // by injected delay
        net::EchoFunction recorded = [&, echo = echo](quint32 a, int p, int t, int ms, const std::atomic<bool> *cancel) {
            const net::EchoResult r = echo(a, p, t, ms, cancel);
            if (r.replied) {
                std::lock_guard guard(lock);
                errors[delayOf.value(a)].append(r.roundTripMs - delayOf.value(a));
            }
            return r;
        };
        LineListModel lines;
        lines.fill(linesAt(addresses), u"Bench"_s, 1);
        QuietView view;
        LatencyBatch batch(view, lines, recorded);
        QElapsedTimer clock;
        clock.start();
        batch.btn_speedClick();
        QTest::qWait(20000);
        const double seconds = clock.elapsed() / 1000.0;
        const qint64 sent = batch.tasksQueued();
        batch.stop();
        for (int i = 0; i < 200 && batch.producerRunning(); ++i)
            QTest::qWait(50);
        std::lock_guard guard(lock);
        std::printf("%s, 200 lines for %.1f s: %lld tasks sent, %.1f per second (pace: one per 50 ms = 20/s)\n",
                    label, seconds, sent, sent / seconds);
        for (int delay : {10, 111})
            std::printf("  %3d ms lines: median error of the measured round trip %+.3f ms over %lld replies\n", delay,
                        median(errors.value(delay)), qint64(errors.value(delay).size()));
    }
    for (auto [address, delay] : {std::pair{u"10.99.0.1"_s, 10}, std::pair{u"10.99.1.1"_s, 111}}) {
        QList<double> e;
        for (double t : pingTimes(address, 10))
            e << t - delay;
        std::printf("  %3d ms, ping -c 10 on the same responder: median error %+.3f ms\n", delay, median(e));
    }

    // --- queue bound with silent lines
    QStringList silent;
    for (int i = 0; i < 50; ++i)
        silent << u"10.99.2.%1"_s.arg(i + 1);
    {
        LineListModel lines;
        lines.fill(linesAt(silent), u"Bench"_s, 1);
        QuietView view;
        LatencyBatch batch(view, lines, net::socketEcho(net::EchoSocket::Datagram));
        batch.btn_speedClick();
        int mostWaiting = 0, mostBusy = 0;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < silentSeconds * 1000) {
            mostWaiting = std::max(mostWaiting, batch.waitingTasks());
            mostBusy = std::max(mostBusy, batch.waitingTasks() + batch.threadCount());
            QTest::qWait(50);
        }
        std::printf("50 silent lines for %d s: longest queue %d, most tasks queued or running %d (lines: 50), "
                    "%lld tasks sent, queue now %d\n",
                    silentSeconds, mostWaiting, mostBusy, batch.tasksQueued(), batch.waitingTasks());
        batch.stop();
    }
    state.speedtesting = false;
    return 0;
}
