// SPDX-License-Identifier: MIT
// The live tunnel quality's figures against ping on the same path, in a
// network namespace of its own with the tests' echo responder:
//  - latency: the meter's median round trip beside ping's at 10, 50 and
//    150 ms;
//  - jitter: a path alternating between 40 and 60 ms, the meter's RFC 3550
//    estimate beside the same estimate worked out from ping's round trips;
//  - loss: 0 %, 10 % and 100 % of the echoes dropped, the meter's share
//    beside ping's own count.
// The meter runs at 100 ms a round here (200 ms on the 150 ms path; a
// second in the client) so the run takes minutes, not tens of them. As root: build/bin/bench_quality
#include "echo_program.h"
#include "echo_responder.h"
#include "icmp_echo.h"
#include "net_types.h"
#include "netns_sandbox.h"
#include "quality_meter.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace nivora;
using namespace Qt::StringLiterals;

namespace {

constexpr int Samples = 100;

double median(QList<double> v)
{
    if (v.isEmpty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double rfc3550(const QList<double> &trips)
{
    double j = 0;
    for (qsizetype i = 1; i < trips.size(); ++i)
        j += (std::abs(trips[i] - trips[i - 1]) - j) / 16.0;
    return j;
}

struct Ping
{
    QList<double> trips;
    int sent = 0;
};

Ping ping(const QString &address)
{
    QProcess p;
    p.start(u"ping"_s, {u"-n"_s, u"-c"_s, QString::number(Samples), u"-i"_s, u"0.1"_s, u"-W"_s, u"1"_s, address});
    p.waitForFinished(120000);
    Ping result;
    static const QRegularExpression time(uR"(time=([\d.]+) ms)"_s);
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    for (auto it = time.globalMatch(out); it.hasNext();)
        result.trips << it.next().captured(1).toDouble();
    result.sent = Samples;
    return result;
}

QList<double> meter(net::EchoFunction echo, quint32 address, int intervalMs = 100)
{
    QualityMeter m(std::move(echo));
    m.setIntervalMs(intervalMs);
    m.start({address});
    while (m.series()[0].samples().size() < Samples)
        QTest::qWait(50);
    QList<double> trips; // a lost one as -1
    for (const QualitySample &s : m.series()[0].samples())
        trips << s.roundTripMs.value_or(-1);
    m.stop();
    return trips.mid(0, Samples);
}

QList<double> replies(const QList<double> &trips)
{
    QList<double> r;
    for (double t : trips)
        if (t >= 0)
            r << t;
    return r;
}

} // namespace

int main(int argc, char *argv[])
{
    if (!test::entered(test::enterPrivateNamespaces))
        return 1;
    QCoreApplication app(argc, argv);
    test::EchoResponder responder;
    if (!responder.start()) {
        std::fprintf(stderr, "no echo responder\n");
        return 1;
    }
    // The echo an ordinary user's client uses where ICMP sockets are not
    // open to it: the echo program (root needs no capability for it).
    echo::EchoProgram program(QStringList{QCoreApplication::applicationDirPath() + u"/nivora-echo"_s});
    const QList<std::pair<const char *, net::EchoFunction>> ways{
        {"raw socket", net::socketEcho(net::EchoSocket::Raw)}, {"echo program", program.function()}};

    std::printf("latency: median round trip over %d echoes (ms)\n", Samples);
    int n = 0;
    for (int delay : {10, 50, 150}) {
        const QString address = u"10.99.1.%1"_s.arg(++n);
        responder.answer(address, delay);
        const double byPing = median(ping(address).trips);
        for (const auto &[label, echo] : ways) {
            // The echo's time-out is the round's length: longer than the path.
            const double byMeter =
                median(replies(meter(echo, *net::parseDottedQuad(address), std::max(100, delay + 50))));
            std::printf("  %3d ms path, %-15s meter %8.3f  ping %8.3f  difference %+.3f\n", delay, label, byMeter,
                        byPing, byMeter - byPing);
        }
    }

    std::printf("jitter: path alternating 40 / 60 ms (RFC 3550 estimate, ms)\n");
    responder.answerAlternating(u"10.99.2.1"_s, 40, 60);
    const double pingJitter = rfc3550(ping(u"10.99.2.1"_s).trips);
    for (const auto &[label, echo] : ways) {
        QualityMeter m(echo);
        m.setIntervalMs(100);
        m.start({*net::parseDottedQuad(u"10.99.2.1"_s)});
        while (m.series()[0].samples().size() < Samples)
            QTest::qWait(50);
        std::printf("  %-15s meter %7.3f  from ping's round trips %7.3f  difference %+.3f\n", label,
                    m.series()[0].jitterMs(), pingJitter, m.series()[0].jitterMs() - pingJitter);
        m.stop();
    }

    std::printf("loss over %d echoes\n", Samples);
    n = 0;
    for (int every : {0, 10, 1}) {
        const QString address = u"10.99.3.%1"_s.arg(++n);
        responder.answer(address, 5);
        if (every)
            responder.dropEvery(address, every);
        const Ping p = ping(address);
        const double pingLoss = 100.0 * (p.sent - p.trips.size()) / p.sent;
        for (const auto &[label, echo] : ways) {
            const QList<double> trips = meter(echo, *net::parseDottedQuad(address));
            const double lost = 100.0 * double(trips.size() - replies(trips).size()) / trips.size();
            std::printf("  %3d %% dropped, %-15s meter %5.1f %%  ping %5.1f %%\n", every ? 100 / every : 0, label,
                        lost, pingLoss);
        }
    }
    return 0;
}
