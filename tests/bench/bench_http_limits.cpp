// SPDX-License-Identifier: MIT
// What a hostile reply costs each way of asking the backend (fetchtext,
// formpost, formpostOnce), against a loopback server on a thread of its own:
//  - a body that never ends (chunked, unframed, chunked under a small
//    Content-Length) and header lines that never end: the growth of the
//    process's resident memory beside the reply cap, goal under 20 MB;
//  - 100000 header lines: the longest gap of a 1 ms timer on the waiting
//    thread beside the same for a small reply, goal under 50 ms.
// Each case runs in a process of its own, so one's heap is not the next's.
// Needs no root: build/bin/bench_http_limits
#include "hostile_http_server.h"
#include "http.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include <cstdio>

using namespace nivora;
using nivora::test::HostileHttpServer;
using namespace Qt::StringLiterals;

namespace {

constexpr int PostTimeoutMs = 5000;
constexpr double MemoryGoalMb = 20;
constexpr double StallGoalMs = 50;

// A field of /proc/self/status, in KiB.
qint64 statusKib(const char *field)
{
    QFile f(u"/proc/self/status"_s);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

struct Path
{
    const char *name;
    bool (*call)(const QString &url, QString *error);
};

// fetchtext tells why it failed only in its log line: the last line of the
// http category is kept, not shown.
QString lastHttpLog;
QtMessageHandler previousHandler = nullptr;

void keepHttpLog(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (context.category && qstrcmp(context.category, "nivora.http") == 0)
        lastHttpLog = message;
    else
        previousHandler(type, context, message);
}

bool viaFetchtext(const QString &url, QString *error)
{
    const bool ok = !fetchtext(url).isEmpty();
    const qsizetype at = lastHttpLog.indexOf(u"failed: "_s);
    *error = ok ? QString() : at < 0 ? u"(empty)"_s : lastHttpLog.mid(at + 8);
    return ok;
}

bool viaFormpost(const QString &url, QString *error)
{
    const PostResult r = formpost(url, {{u"a"_s, u"1"_s}}, PostTimeoutMs);
    *error = r.error;
    return r.ok;
}

bool viaFormpostOnce(const QString &url, QString *error)
{
    const PostResult r = formpostOnce(url, {{u"a"_s, u"1"_s}}, PostTimeoutMs);
    *error = r.error;
    return r.ok;
}

const Path Paths[] = {{"fetchtext", viaFetchtext}, {"formpost", viaFormpost}, {"formpostOnce", viaFormpostOnce}};

struct Case
{
    const char *name;
    HostileHttpServer::Reply reply;
};

const Case MemoryCases[] = {
    {"endless chunked", HostileHttpServer::Reply::EndlessChunked},
    {"endless unframed", HostileHttpServer::Reply::EndlessUnframed},
    {"endless chunked, Content-Length 100", HostileHttpServer::Reply::EndlessChunkedUnderLength},
    {"endless header lines", HostileHttpServer::Reply::EndlessHeader},
    {"one endless header line", HostileHttpServer::Reply::EndlessHeaderLine},
};
const Case StallCases[] = {
    {"small reply (anchor)", HostileHttpServer::Reply::Small},
    {"100000 header lines", HostileHttpServer::Reply::HeaderFlood},
};

// One case in this process: prints "growthKiB stallMs seconds sentBytes ok|error".
int runCase(int path, HostileHttpServer::Reply reply)
{
    HostileHttpServer::Options options;
    options.reply = reply;
    options.maxBytes = qint64(2) << 30;
    options.maxSeconds = 40;
    HostileHttpServer server(options);
    if (!server.start())
        return 2;
    previousHandler = qInstallMessageHandler(keepHttpLog);

    // The peak resident size of this process starts again from here.
    QFile clear(u"/proc/self/clear_refs"_s);
    const bool peakReset = clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
    clear.close();
    const qint64 before = statusKib("VmRSS:");
    qint64 sampledPeak = before;

    QElapsedTimer gap;
    qint64 longestGapNs = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longestGapNs = qMax(longestGapNs, gap.nsecsElapsed());
        gap.start();
        sampledPeak = qMax(sampledPeak, statusKib("VmRSS:"));
    });
    tick.start(1);
    gap.start();
    QElapsedTimer took;
    took.start();
    QString error;
    const bool ok = Paths[path].call(server.url(u"/x"_s), &error);
    const double seconds = double(took.nsecsElapsed()) / 1e9;
    longestGapNs = qMax(longestGapNs, gap.nsecsElapsed()); // a stall at the very end counts too
    tick.stop();
    const qint64 peak = peakReset ? statusKib("VmHWM:") : qMax(sampledPeak, statusKib("VmRSS:"));
    const qint64 sent = server.finish();
    std::printf("%lld %.1f %.2f %lld %s\n", qlonglong(peak - before), double(longestGapNs) / 1e6, seconds,
                qlonglong(sent), ok ? "ok" : qPrintable(error));
    return 0;
}

struct Figures
{
    double growthMb = -1;
    double stallMs = -1;
    double seconds = -1;
    double sentMib = -1;
    QString outcome;
};

Figures spawn(const QString &self, int path, int reply)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(self, {u"--case"_s, QString::number(path), QString::number(reply)});
    Figures f;
    if (!child.waitForFinished(120000) || child.exitCode() != 0) {
        child.kill();
        child.waitForFinished();
        f.outcome = u"the case did not finish"_s;
        return f;
    }
    const QList<QByteArray> parts = child.readAllStandardOutput().trimmed().split(' ');
    f.growthMb = parts.value(0).toDouble() * 1024 / 1e6;
    f.stallMs = parts.value(1).toDouble();
    f.seconds = parts.value(2).toDouble();
    f.sentMib = parts.value(3).toDouble() / (1024 * 1024);
    f.outcome = QString::fromUtf8(parts.mid(4).join(' '));
    return f;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args[1] == u"--case")
        return runCase(args[2].toInt(), HostileHttpServer::Reply(args[3].toInt()));

    const QString self = app.applicationFilePath();
    std::printf("hostile replies, each way of asking; reply cap %.0f MiB, POST time-out %d ms\n",
                double(MaxReplyBytes) / (1024 * 1024), PostTimeoutMs);
    std::printf("\nresident memory growth (goal < %.0f MB, cap %.0f MiB)\n", MemoryGoalMb,
                double(MaxReplyBytes) / (1024 * 1024));
    std::printf("  %-13s %-37s %10s %11s %7s %8s  %s\n", "path", "reply", "growth MB", "served MiB", "seconds",
                "gap ms", "outcome");
    for (int p = 0; p < int(std::size(Paths)); ++p) {
        for (const Case &c : MemoryCases) {
            const Figures f = spawn(self, p, int(c.reply));
            std::printf("  %-13s %-37s %10.1f %11.1f %7.2f %8.1f  %s%s\n", Paths[p].name, c.name, f.growthMb,
                        f.sentMib, f.seconds, f.stallMs, qPrintable(f.outcome),
                        f.growthMb < MemoryGoalMb ? "" : "  OVER");
        }
    }
    std::printf("\nlongest gap of a 1 ms timer on the waiting thread (goal < %.0f ms)\n", StallGoalMs);
    std::printf("  %-13s %-37s %10s %9s  %s\n", "path", "reply", "gap ms", "seconds", "outcome");
    for (int p = 0; p < int(std::size(Paths)); ++p) {
        for (const Case &c : StallCases) {
            const Figures f = spawn(self, p, int(c.reply));
            std::printf("  %-13s %-37s %10.1f %9.2f  %s%s\n", Paths[p].name, c.name, f.stallMs, f.seconds,
                        qPrintable(f.outcome), f.stallMs < StallGoalMs ? "" : "  OVER");
        }
    }
    return 0;
}
