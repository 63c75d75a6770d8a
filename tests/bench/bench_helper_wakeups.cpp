// SPDX-License-Identifier: MIT
// How often the root helper wakes while nothing happens: with no tunnel,
// and with a tunnel up in mode 1 and in mode 2 (the pppd stand-in in
// namespaces of the bench's own, mode 2 through the private xl2tpd to a real
// xl2tpd on loopback). A wake-up is a context switch of any of the helper's
// threads, voluntary or not, as /proc/PID/task/*/status counts them; nobody
// asks the helper anything while it is counted. Then, as the helper no
// longer polls a link that is up, how soon it hears a link end, each way
// one ends (pppd killed, the interface removed) in each mode: from the
// ending to the link's state no longer "connected", asked every 5 ms.
//
//   bench_helper_wakeups [SECONDS]     (30 by default, for each state)
#include "dial_fixture.h"
#include "helper_client.h"
#include "netns_sandbox.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>

using namespace nivora;
using namespace Qt::StringLiterals;

namespace {

// The context switches of every thread of `pid` so far, and how many threads.
struct Switches
{
    qint64 count = 0;
    int threads = 0;
};

Switches switchesOf(pid_t pid)
{
    Switches s;
    const QString tasks = u"/proc/%1/task"_s.arg(pid);
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(tasks + u'/' + task + u"/status"_s);
        if (!status.open(QIODevice::ReadOnly))
            continue;
        ++s.threads;
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
                s.count += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
    }
    return s;
}

// Runs the event loop for `ms`, so whatever the helper sends is read.
void pumpFor(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
}

struct Row
{
    const char *what;
    double perSecond = -1;
    qint64 switches = 0;
    int threads = 0;
};

// Counts the helper's wake-ups over `seconds`, after a second to settle.
Row count(const char *what, pid_t helper, int seconds)
{
    pumpFor(1000);
    const Switches before = switchesOf(helper);
    QElapsedTimer clock;
    clock.start();
    pumpFor(seconds * 1000);
    const Switches after = switchesOf(helper);
    const double elapsed = double(clock.nsecsElapsed()) / 1e9;
    return {what, double(after.count - before.count) / elapsed, after.count - before.count, after.threads};
}

dial::EntryProperties entryFor(dial::Strategy mode, const QString &server)
{
    dial::EntryProperties props;
    props.strategy = mode;
    props.deviceType = u"vpn"_s;
    props.localPhoneNumber = server;
    props.requireDataEncryption = true;
    props.requireMsChap2 = true;
    return props;
}

// Dials `mode` through the helper and waits for the link to come up. The
// handle, or 0.
quint32 connect(helper::HelperClient &client, dial::Strategy mode, const QString &server)
{
    const QString name = mode == dial::Strategy::PptpFirst ? u"wake1"_s : u"wake2"_s;
    quint32 handle = 0;
    if (!client.putEntry(name, entryFor(mode, server)).ok
        || !client.putCredentials(name, {u"bench"_s, u"secret"_s}).ok || !client.dial(name, &handle).ok)
        return 0;
    QElapsedTimer clock;
    clock.start();
    while (client.linkStatus(handle).state != dial::StateConnected) {
        if (clock.elapsed() > 20000)
            return 0;
        pumpFor(100);
    }
    return handle;
}

bool hangUp(helper::HelperClient &client, quint32 handle)
{
    client.hangUp(handle);
    QElapsedTimer clock;
    clock.start();
    while (!test::dialProcesses().isEmpty()) {
        if (clock.elapsed() > 20000)
            return false;
        pumpFor(100);
    }
    return true;
}

// Ends the link `handle` one way, and how many ms passed until the helper
// said it is no longer connected; -1 when it did not within 10 s.
double noticeOfEnding(helper::HelperClient &client, quint32 handle, bool killPppd)
{
    const QString interface = client.linkStatus(handle).interfaceName;
    const QList<pid_t> pppd = test::dialProcesses();
    if (pppd.size() != 1 || interface.isEmpty())
        return -1;
    QElapsedTimer clock;
    if (killPppd) {
        clock.start();
        ::kill(pppd.first(), SIGKILL); // no ip-down, no word from it
    } else {
        QProcess ip;
        clock.start();
        ip.start(u"ip"_s, {u"link"_s, u"del"_s, interface});
        ip.waitForFinished(5000);
    }
    while (client.linkStatus(handle).state == dial::StateConnected) {
        if (clock.elapsed() > 10000)
            return -1;
        pumpFor(5);
    }
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    hangUp(client, handle);
    return ms;
}

} // namespace

int main(int argc, char *argv[])
{
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: bench_helper_wakeups [SECONDS]\n");
        return 2;
    }
    const QString error = test::enterPrivateNamespaces();
    if (!error.isEmpty()) {
        std::fprintf(stderr, "needs root: %s\n", qPrintable(error));
        return 1;
    }
    QCoreApplication app(argc, argv);
    if (const QString bound = test::bindStandinOverPppd(); !bound.isEmpty()) {
        std::fprintf(stderr, "cannot put the stand-in in place of pppd: %s\n", qPrintable(bound));
        return 1;
    }
    test::makeLan();
    test::writeStandinRules("*\tup\t10.64.0.2 10.64.0.1 10.64.0.53\n");
    QProcess lns;
    if (!test::startL2tpServer(lns)) {
        std::fprintf(stderr, "the L2TP server did not start\n");
        return 1;
    }

    auto client = helper::HelperClient::launch(test::helperProgram());
    if (!client->waitReady(10000)) {
        std::fprintf(stderr, "helper: %s\n", qPrintable(client->failure()));
        return 1;
    }
    const pid_t helper = client->childPid();
    QList<Row> rows;
    rows << count("no tunnel", helper, seconds);

    const quint32 pptp = connect(*client, dial::Strategy::PptpFirst, u"127.0.0.2"_s);
    if (!pptp) {
        std::fprintf(stderr, "the mode 1 link did not come up\n");
        return 1;
    }
    rows << count("a tunnel up, mode 1", helper, seconds);
    if (!hangUp(*client, pptp))
        return 1;

    if (!client->prohibitIpsec().ok) {
        std::fprintf(stderr, "mode 2 could not be enabled\n");
        return 1;
    }
    const quint32 l2tp = connect(*client, dial::Strategy::L2tpOnly, u"127.0.0.1"_s);
    if (!l2tp) {
        std::fprintf(stderr, "the mode 2 link did not come up\n");
        return 1;
    }
    rows << count("a tunnel up, mode 2", helper, seconds);
    hangUp(*client, l2tp);
    rows << count("no tunnel again", helper, seconds);

    struct Ending
    {
        const char *what;
        dial::Strategy mode;
        bool killPppd;
        QList<double> ms;
    };
    QList<Ending> endings {{"mode 1, pppd killed", dial::Strategy::PptpFirst, true, {}},
                           {"mode 1, interface removed", dial::Strategy::PptpFirst, false, {}},
                           {"mode 2, pppd killed", dial::Strategy::L2tpOnly, true, {}},
                           {"mode 2, interface removed", dial::Strategy::L2tpOnly, false, {}}};
    constexpr int EndingRuns = 3;
    for (int run = 0; run < EndingRuns; ++run)
        for (Ending &e : endings) {
            const bool pptpMode = e.mode == dial::Strategy::PptpFirst;
            const quint32 handle = connect(*client, e.mode, pptpMode ? u"127.0.0.2"_s : u"127.0.0.1"_s);
            e.ms << (handle ? noticeOfEnding(*client, handle, e.killPppd) : -1);
        }

    std::printf("the helper's wake-ups (context switches of all its threads), over %d s each\n", seconds);
    for (const Row &r : rows)
        std::printf("  %-22s %6.2f /s  (%lld in all, %d threads)\n", r.what, r.perSecond, r.switches, r.threads);
    std::printf("  tunnel up / no tunnel: mode 1 %.2f /s against %.2f /s, mode 2 %.2f /s against %.2f /s\n",
                rows[1].perSecond, rows[0].perSecond, rows[2].perSecond, rows[0].perSecond);
    std::printf("a link's ending heard by the helper (ms from the ending to \"not connected\", %d runs; goal <= 1000)\n",
                EndingRuns);
    for (Ending &e : endings) {
        std::sort(e.ms.begin(), e.ms.end());
        QStringList each;
        for (const double ms : e.ms)
            each << (ms < 0 ? u"none"_s : QString::number(ms, 'f', 1));
        std::printf("  %-26s median %7.1f  (%s)\n", e.what, e.ms[e.ms.size() / 2], qPrintable(each.join(u", ")));
    }
    client.reset();
    test::stopL2tpServer(lns);
    return 0;
}
