// SPDX-License-Identifier: MIT
// Connect and disconnect through the main window with a game whose route
// list holds 20000 ranges, as root in namespaces of its own, against the
// reference backend, the real root helper and the pppd stand-in (which brings
// its link up at once). Prints what a user waits for:
//   - connect button -> the hook's link report written -> the helper reports
//     the link up -> "Connected" shown -> all 20000 routes in the kernel;
//   - disconnect button -> the routes gone -> "Disconnected" shown;
//   - the longest stall of the window's event loop while that happens,
//     measured by a 1 ms timer on the window's thread, and the helper call
//     that was running during it;
//   - the size of the helper's route journal after clean disconnects, and
//     after tunnels that dropped by themselves (the stand-in hung up under
//     the client), with a fresh helper for the drops;
//   - the status tick that found the link up -> all 20000 routes in the
//     kernel, beside the same list sent straight to the helper as one batch
//     (through an interface of the bench's own, while no tunnel is up),
//     one of each per clean connect.
// The helper is reached through thin forwarding wrappers that time every
// call the window makes and see the link events on their way to it.
#include "connection_controller.h"
#include "dial_fixture.h"
#include "dial_platform.h"
#include "helper_client.h"
#include "kernel_route_watch.h"
#include "protocol.h"
#include "modal.h"
#include "net_platform.h"
#include "netns_sandbox.h"
#include "pas_mainfrm.h"
#include "refbackend_fixture.h"
#include "session_state.h"
#include "window_machine.h"
#include "window_driver.h"

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <map>
#include <net/if.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace nivora;
using namespace nivora::bench;
using namespace Qt::StringLiterals;

namespace {

constexpr int Ranges = 20000;
constexpr quint32 FirstRange = 0x0A640000u; // 10.100.0.0/24 onwards
constexpr int CleanRuns = 7;
constexpr int DropCycles = 20;
constexpr int StepTimeoutMs = 30000;
const QByteArray LocalResolvConf = "nameserver 10.200.0.53\n";
const QString JournalPath = u"/run/razuvudivir/routes.journal"_s;
// This text and the next two are compared exactly with the status label. If the window's wording
// changes, the waits below run into their time-out.
const QString ConnectedText = u"连接成功"_s;
const QString DisconnectedText = u"连接已经断开"_s; // after the user's disconnect
const QString DroppedText = u"已停止加速"_s;        // after the drop watch found the tunnel gone

double ms(int64_t ns) { return double(ns) / 1e6; }

// The wall clock, needed because file times are on it. The other measurements use the monotonic
// clock, and a value of one cannot be subtracted from a value of the other.
int64_t realtimeNs()
{
    timespec ts {};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// --- every call into the helper, timed

struct Call
{
    // The pointer is kept without a copy, so names must be string literals or live as long as the
    // log.
    const char *name;
    int64_t start;
    int64_t end;
};

class CallLog
{
public:
    // Runs the call on the caller's thread and logs it once it has returned, so entries are in the
    // order of their ends. The result is kept in a variable, so the wrapped call must return a
    // value.
    template<typename F>
    auto timed(const char *name, F &&f)
    {
        const int64_t start = monotonicNs();
        auto result = f();
        calls.push_back({name, start, monotonicNs()});
        return result;
    }
    // Looks at calls that start inside the stretch, even if they end after it, and gives null if
    // there is none. The pointer goes into the vector, so it is good only until the next call is
    // logged.
    const Call *longest(int64_t from, int64_t to) const
    {
        const Call *best = nullptr;
        for (const Call &c : calls)
            if (c.start >= from && c.start <= to && (!best || c.end - c.start > best->end - best->start))
                best = &c;
        return best;
    }
    std::vector<Call> calls;
};

// Passes every network call on unchanged and logs how long it took, including the wait for the
// helper's answer. The window holds this object, not the helper, so the helper can be exchanged
// under it.
class TimedNet : public net::NetPlatform
{
public:
    TimedNet(net::NetPlatform *target, CallLog &log)
        : target(target)
        , m_log(log)
    {
    }
    // Not owned. Public because main() points it at the second helper.
    net::NetPlatform *target;

    std::optional<QList<net::RouteRow>> routeTable() override
    {
        return m_log.timed("routeTable", [&] { return target->routeTable(); });
    }
    net::OpResult createRoute(const net::RouteRow &row) override
    {
        return m_log.timed("createRoute", [&] { return target->createRoute(row); });
    }
    net::OpResult deleteRoute(const net::RouteRow &row) override
    {
        return m_log.timed("deleteRoute", [&] { return target->deleteRoute(row); });
    }
    net::BatchResult createRoutes(const QList<net::RouteRow> &rows) override
    {
        // The size tells the game's list from the small batches: 20000 rows are logged under the
        // longer name, a single route under the short one. The outputs can then show them apart.
        return m_log.timed(rows.size() >= 1000 ? "createRoutes (game list)" : "createRoutes",
                           [&] { return target->createRoutes(rows); });
    }
    net::BatchResult deleteRoutes(const QList<net::RouteRow> &rows) override
    {
        return m_log.timed(rows.size() >= 1000 ? "deleteRoutes (game list)" : "deleteRoutes",
                           [&] { return target->deleteRoutes(rows); });
    }
    std::optional<QList<net::LocalAddress>> addressTable() override
    {
        return m_log.timed("addressTable", [&] { return target->addressTable(); });
    }
    std::optional<QList<net::Neighbour>> neighbourTable() override
    {
        return m_log.timed("neighbourTable", [&] { return target->neighbourTable(); });
    }
    std::optional<QList<net::Adapter>> adapters() override
    {
        return m_log.timed("adapters", [&] { return target->adapters(); });
    }
    std::optional<net::AdapterDns> adapterDns(const QString &adapter) override
    {
        return m_log.timed("adapterDns", [&] { return target->adapterDns(adapter); });
    }
    net::OpResult setAdapterDns(const QString &adapter, const QStringList &servers) override
    {
        return m_log.timed("setAdapterDns", [&] { return target->setAdapterDns(adapter, servers); });
    }
    net::OpResult restoreAdapterDns(const QString &adapter) override
    {
        return m_log.timed("restoreAdapterDns", [&] { return target->restoreAdapterDns(adapter); });
    }
    net::OpResult writeMachineSettings(const QList<std::pair<QString, QString>> &values) override
    {
        return m_log.timed("writeMachineSettings", [&] { return target->writeMachineSettings(values); });
    }

private:
    // Shared with TimedDial, so network and dial calls end up in one sequence.
    CallLog &m_log;
};

// Does for the dial calls what TimedNet does for the network calls, and also stands between the
// helper and the window's link listener to note when a link comes up.
class TimedDial : public dial::DialPlatform
{
public:
    TimedDial(dial::DialPlatform *target, CallLog &log)
        : m_target(target)
        , m_log(log)
    {
    }

    // Another helper takes over (the old one has gone); the window's
    // listener moves to it.
    void setTarget(dial::DialPlatform *target)
    {
        // The old target is not touched, as it may be deleted already; its listener has to be
        // cleared before that by the caller.
        m_target = target;
        if (m_listener)
            installListener();
    }

    // The first link-up event since the last reset: when the window got it,
    // and when the hook wrote the report it came from (file time, realtime
    // clock; 0 when the file could not be read).
    void resetLinkUp() { linkUpAt = reportWrittenAt = 0; }
    // Zero means that no link-up has been seen since the reset, which is also how connectOnce()
    // knows it must go on waiting. This one is on the monotonic clock, the next on the realtime
    // clock.
    int64_t linkUpAt = 0;
    int64_t reportWrittenAt = 0;

    net::OpResult putEntry(const QString &name, const dial::EntryProperties &props) override
    {
        return m_log.timed("putEntry", [&] { return m_target->putEntry(name, props); });
    }
    net::OpResult putCredentials(const QString &name, const dial::Credentials &credentials) override
    {
        return m_log.timed("putCredentials", [&] { return m_target->putCredentials(name, credentials); });
    }
    bool hasCredentials(const QString &name) override
    {
        return m_log.timed("hasCredentials", [&] { return m_target->hasCredentials(name); });
    }
    std::optional<dial::EntryProperties> entryProperties(const QString &name) override
    {
        return m_log.timed("entryProperties", [&] { return m_target->entryProperties(name); });
    }
    std::optional<QStringList> entryNames() override
    {
        return m_log.timed("entryNames", [&] { return m_target->entryNames(); });
    }
    net::OpResult deleteEntry(const QString &name) override
    {
        return m_log.timed("deleteEntry", [&] { return m_target->deleteEntry(name); });
    }
    net::OpResult dial(const QString &name, quint32 *handle) override
    {
        return m_log.timed("dial", [&] { return m_target->dial(name, handle); });
    }
    dial::LinkStatus linkStatus(quint32 handle) override
    {
        return m_log.timed("linkStatus", [&] { return m_target->linkStatus(handle); });
    }
    net::OpResult hangUp(quint32 handle) override
    {
        return m_log.timed("hangUp", [&] { return m_target->hangUp(handle); });
    }
    QList<dial::LinkStatus> activeLinks() override
    {
        return m_log.timed("activeLinks", [&] { return m_target->activeLinks(); });
    }
    dial::TunnelService tunnelService() override
    {
        return m_log.timed("tunnelService", [&] { return m_target->tunnelService(); });
    }
    net::OpResult prohibitIpsec() override
    {
        return m_log.timed("prohibitIpsec", [&] { return m_target->prohibitIpsec(); });
    }
    bool stopTunnelService() override
    {
        return m_log.timed("stopTunnelService", [&] { return m_target->stopTunnelService(); });
    }
    net::OpResult startTunnelService() override
    {
        return m_log.timed("startTunnelService", [&] { return m_target->startTunnelService(); });
    }
    void setLinkListener(LinkListener listener) override
    {
        // Kept here as well as passed on, so that setTarget() can install it on another helper.
        m_listener = std::move(listener);
        installListener();
    }

private:
    void installListener()
    {
        if (!m_listener) {
            // Without a window listener the helper gets none either, so it holds no lambda that
            // refers to this object.
            m_target->setLinkListener({});
            return;
        }
        m_target->setLinkListener([this](const dial::LinkStatus &status) {
            // Only the first event counts. The times are taken before the window's listener runs,
            // so its work is not part of them.
            if (status.state == dial::StateConnected && !linkUpAt) {
                linkUpAt = monotonicNs();
                struct stat st {};
                const QByteArray report
                    = QFile::encodeName(u"/run/razuvudivir/entries/"_s + status.entryName + u"/link"_s);
                // The file is looked at during the event, while it still belongs to this link. If
                // that fails, the time stays 0 and the run has no report figure.
                if (::stat(report.constData(), &st) == 0)
                    reportWrittenAt = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
            }
            if (m_listener)
                m_listener(status);
        });
    }

    dial::DialPlatform *m_target;
    CallLog &m_log;
    LinkListener m_listener;
};

// --- the moments a timer of the window fires, seen before its handler runs

class TimerWatch : public QObject
{
public:
    explicit TimerWatch(QTimer *timer)
    {
        timer->installEventFilter(this);
        fired.reserve(4096);
    }
    // The last time it fired at or before `at` (0: never).
    int64_t lastAtOrBefore(int64_t at) const
    {
        int64_t last = 0;
        for (int64_t t : fired)
            if (t <= at)
                last = t;
        return last;
    }
    std::vector<int64_t> fired;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Timer)
            fired.push_back(monotonicNs());
        return QObject::eventFilter(watched, event);
    }
};

// --- the window's event loop, watched by a 1 ms timer on its thread

class LoopWatch
{
public:
    LoopWatch()
    {
        // With a precise timer the ticks stay close to 1 ms apart, so a longer gap means that the
        // thread was busy.
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        // The lambda refers to this object, so it has to stay where it was made.
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            ticks.push_back(monotonicNs());
            if (onTick)
                onTick();
        });
        // Room for 1048576 ticks, about 17 minutes at one per millisecond, so that growing the
        // vector does not cause a stall of its own.
        ticks.reserve(1 << 20);
    }
    void start()
    {
        // A first stamp before the timer starts, so the list is not empty when largest() searches
        // it.
        ticks.push_back(monotonicNs());
        m_timer.start();
    }

    struct Gap
    {
        int64_t from = 0;
        int64_t to = 0;
        double ms() const { return double(to - from) / 1e6; }
    };
    // The longest time between two ticks in a stretch that overlaps [from, to].
    Gap largest(int64_t from, int64_t to) const
    {
        Gap best;
        const auto first = std::lower_bound(ticks.begin(), ticks.end(), from);
        // The search finds the first tick at or after the start, and its predecessor lies before
        // it, so a gap that began earlier is counted. With ticks at 0, 1, 9 and 10 ms and the
        // stretch 3 to 5, the first tick found is 9 and the result is the gap from 1 to 9. The
        // very first tick has no predecessor and is skipped.
        for (auto it = first == ticks.begin() ? first + 1 : first; it != ticks.end() && *(it - 1) < to; ++it)
            if (*it - *(it - 1) > best.to - best.from)
                best = {*(it - 1), *it};
        return best;
    }

    // In rising order, which the binary search in largest() relies on.
    std::vector<int64_t> ticks;
    std::function<void()> onTick;

private:
    QTimer m_timer;
};

// Runs the event loop until `done` or the time-out; the loop watch's timer
// wakes it every millisecond.
bool pumpUntil(const std::function<bool()> &done, int timeoutMs)
{
    const int64_t deadline = monotonicNs() + int64_t(timeoutMs) * 1000000;
    QEventLoop loop;
    // The condition and the time are checked between turns of the event loop, so a handler that
    // blocks delays both.
    while (!done()) {
        if (monotonicNs() > deadline)
            return false;
        loop.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void pumpFor(int ms)
{
    const int64_t until = monotonicNs() + int64_t(ms) * 1000000;
    // The limit is a second longer than the wait itself, so normally the condition ends it and the
    // result needs no check.
    pumpUntil([&] { return monotonicNs() >= until; }, ms + 1000);
}

// Presses a button from the event loop, as a click would; the moments before
// and after its handler ran.
struct Click
{
    // Zero in this field or in the last one means not yet. The wall clock value is there to be
    // compared with the report's file time.
    int64_t at = 0;
    int64_t realAt = 0;
    int64_t returned = 0;
};

bool press(QPushButton *button, Click &click)
{
    // A disabled button would ignore the click, and the run would then wait for its whole
    // time-out.
    if (!button->isEnabled())
        return false;
    click = {};
    // The click is delivered by the event loop, so the time in its handler shows up as a gap
    // between ticks. The caller's record is filled by reference and has to stay alive until then.
    QTimer::singleShot(0, button, [button, &click] {
        // Both clocks are read right after each other and before the click, so the two values
        // stand for the same moment.
        click.realAt = realtimeNs();
        click.at = monotonicNs();
        button->click();
        click.returned = monotonicNs();
    });
    return pumpUntil([&] { return click.at != 0; }, 5000);
}

// Taken as text, so two snapshots are compared byte by byte, order included.
QByteArray routes()
{
    QByteArray out;
    test::runProgram(u"ip"_s, {u"-4"_s, u"route"_s, u"show"_s, u"table"_s, u"main"_s}, &out);
    return out;
}

QByteArray resolvConf()
{
    QFile f(u"/etc/resolv.conf"_s);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}


QByteArray gameRoutesIni()
{
    // The leading newline puts the section name on a line of its own, whatever the existing file
    // ends with.
    QByteArray ini = "\n[big]\n";
    ini.reserve(Ranges * 32);
    for (int i = 0; i < Ranges; ++i)
        ini += 'r' + QByteArray::number(i) + " = " + net::dottedQuad(FirstRange + quint32(i) * 256).toLatin1()
            + "|255.255.255.0\n";
    return ini;
}

struct JournalSize
{
    qint64 bytes = 0;
    qint64 lines = 0;
    QString text() const
    {
        // A missing file and an empty one both leave 0 bytes, so the text names both.
        return bytes == 0 ? u"absent or empty"_s : u"%1 bytes, %2 lines"_s.arg(bytes).arg(lines);
    }
};

JournalSize journalSize()
{
    JournalSize s;
    QFile f(JournalPath);
    if (f.open(QIODevice::ReadOnly)) {
        const QByteArray all = f.readAll();
        s.bytes = all.size();
        // Counts line ends, so an unfinished last line is in the bytes but not in the lines.
        s.lines = all.count('\n');
    }
    return s;
}

double median(QList<double> v)
{
    if (v.isEmpty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Stats
{
    QList<double> v;
    void add(double x) { v << x; }
    QString text(int decimals = 1) const
    {
        if (v.isEmpty())
            return u"-"_s;
        QList<double> s = v;
        std::sort(s.begin(), s.end());
        if (s.size() == 1)
            return QString::number(s.first(), 'f', decimals);
        return u"%1 (%2-%3)"_s.arg(s[s.size() / 2], 0, 'f', decimals)
            .arg(s.first(), 0, 'f', decimals)
            .arg(s.last(), 0, 'f', decimals);
    }
};

void row(const char *what, const Stats &s) { std::printf("  %-52s %s\n", what, qPrintable(s.text())); }

// One connect: the moments of a run, relative to the click, in ms.
// The window's largest stall during a step, and the longest helper call.
struct StepStall
{
    // Negative until measured, which is how stats() knows to leave it out.
    double gap = -1;
    LoopWatch::Gap gapSpan;
    QString gapDuring;
    QString longestCall;
    double longestCallMs = 0;
};

struct ConnectRun : StepStall
{
    double report = -1, linkUp = -1, connected = -1, routesIn = -1;
    std::optional<double> sinceTick; // "Connected" after the status tick that found the link up
    double tickToRoutes = -1;        // that tick -> all routes in the kernel
};

struct DisconnectRun : StepStall
{
    double handlerReturned = -1, routesGone = -1, disconnected = -1;
    // Separates routes removed by a request from those that vanished together with their
    // interface.
    int deleted = 0, goneWithInterface = 0;
};

// Where the time of a gap went: the helper calls that ran during it (by
// name, longest first) and the time outside any of them.
QString describeGap(const CallLog &log, const LoopWatch::Gap &gap)
{
    std::vector<std::pair<int64_t, int64_t>> spans;
    std::map<std::string, int64_t> byName;
    for (const Call &c : log.calls) {
        // The call is cut to the part inside the gap, so one that began earlier or ended later
        // counts only for its share.
        const int64_t from = std::max(c.start, gap.from), to = std::min(c.end, gap.to);
        if (to <= from)
            continue;
        spans.emplace_back(from, to);
        byName[c.name] += to - from;
    }
    // Sorted by start, so the loop below can count overlapping calls once. For a gap of 100 ms
    // with calls at 10 to 40 and 30 to 50, it adds 30 and then 10, which leaves 60 ms outside the
    // calls.
    std::sort(spans.begin(), spans.end());
    int64_t covered = 0, reach = gap.from;
    for (const auto &[from, to] : spans) {
        covered += std::max<int64_t>(0, to - std::max(from, reach));
        reach = std::max(reach, to);
    }
    // The time comes first in each pair, so sorting backwards puts the longest total at the front.
    std::vector<std::pair<int64_t, std::string>> names;
    for (const auto &[name, ns] : byName)
        names.emplace_back(ns, name);
    std::sort(names.rbegin(), names.rend());
    QStringList parts;
    // Totals under half a millisecond are left out of the text. They still count as covered, so
    // the printed parts can add up to a little less than the gap.
    for (const auto &[ns, name] : names)
        if (ns >= 500000)
            parts << u"%1 in %2"_s.arg(ms(ns), 0, 'f', 1).arg(QString::fromStdString(name));
    parts << u"%1 outside helper calls"_s.arg(ms(gap.to - gap.from - covered), 0, 'f', 1);
    return parts.join(u", "_s);
}

// The helper calls during a gap, in order, from the gap's start: the time
// between them is the window's own work.
void printTimeline(const char *what, const CallLog &log, const LoopWatch::Gap &gap)
{
    std::printf("%s, the run with the median largest gap (%.1f ms), call by call (ms from the gap's start):\n", what,
                gap.ms());
    // The first interval is measured from the start of the gap, since no call has ended yet.
    int64_t last = gap.from;
    for (const Call &c : log.calls) {
        if (c.end <= gap.from || c.start >= gap.to)
            continue;
        // A call that was already running when the gap began gets a negative offset.
        std::printf("    +%7.1f  %-26s %7.1f   (%.1f since the previous call ended)\n", ms(c.start - gap.from), c.name,
                    ms(c.end - c.start), ms(c.start - last));
        last = c.end;
    }
    // The last call can outlast the gap, and then there is no remaining time to print.
    if (last <= gap.to)
        std::printf("    +%7.1f  end of the gap (%.1f since the last call ended)\n", gap.ms(), ms(gap.to - last));
    else
        std::printf("    +%7.1f  end of the gap (inside the last call)\n", gap.ms());
}

} // namespace

int main(int argc, char *argv[])
{
    const QString error = test::enterWindowNamespaces();
    if (!error.isEmpty()) {
        std::fprintf(stderr, "needs root: %s\n", qPrintable(error));
        return 1;
    }
    QApplication app(argc, argv);
    QTemporaryDir home;
    test::setUpWindowMachine(home, LocalResolvConf);

    // The anchor's own interface: a point-to-point TUN, as a tunnel is.
    if (test::createTunWithAddress("anchor0", {u"198.51.100.2"_s, u"peer"_s, u"198.51.100.1"_s}) < 0) {
        std::fprintf(stderr, "cannot make anchor0\n");
        return 1;
    }
    KernelRouteWatch watch(FirstRange, Ranges);
    std::string watchError;
    if (!watch.start(&watchError)) {
        std::fprintf(stderr, "%s\n", watchError.c_str());
        return 1;
    }

    // The game "big": 20000 /24 ranges, as the backend hands the route list out.
    RefBackendFixture backend;
    if (!backend.prepare() || !backend.writeDataFile(u"routes.ini"_s, backend.readDataFile(u"routes.ini"_s)
                                                                         + gameRoutesIni())
        || !backend.start()) {
        std::fprintf(stderr, "reference backend: %s\n", qPrintable(backend.errorString()));
        return 1;
    }
    backend.serveAsAllHosts();
    modal::setHook([](modal::Kind, const QString &) { return true; });

    auto helper = helper::HelperClient::launch(test::helperProgram());
    if (!helper->waitReady(10000)) {
        std::fprintf(stderr, "helper: %s\n", qPrintable(helper->failure()));
        return 1;
    }
    CallLog log;
    TimedNet net(helper.get(), log);
    TimedDial dialer(helper.get(), log);
    Tfrmmain main(&net, &dialer);
    // The window's progress bar follows the route batches, as in the program.
    const auto showProgress = [&main](qsizetype done, qsizetype total) { main.showRouteProgress(done, total); };
    helper->setBatchProgressListener(showProgress);
    if (!test::loginAs(main, home.filePath(u"machine.ini"_s), u"demo"_s, u"demo123"_s))
        return 1;
    main.show();
    auto &state = SessionState::instance();
    if (!QTest::qWaitFor([&] { return state.mainshown == u"1"; }, 10000)) {
        std::fprintf(stderr, "the main window did not finish its start-up\n");
        return 1;
    }
    state.dnsvalue = u"10.64.0.53"_s;
    main.sPageControl1->setCurrentWidget(main.sTabSheet1);
    main.routetype->setCurrentIndex(main.routetype->findText(u"big"_s));
    if (main.routetype->currentText() != u"big") {
        std::fprintf(stderr, "the game \"big\" is not in the route type box\n");
        return 1;
    }
    main.vt1->setCurrentIndex(main.lineModel()->index(0, 0));
    main.vt1Click();
    const QByteArray routesBefore = routes();

    // The game's list sent straight to the helper in one request, through
    // anchor0, until the kernel has all of it; then taken out again.
    QList<net::RouteRow> anchorRows;
    const int anchorIndex = int(if_nametoindex("anchor0"));
    for (int i = 0; i < Ranges; ++i) {
        net::RouteRow r;
        r.destination = FirstRange + quint32(i) * 256;
        r.mask = 0xffffff00u;
        r.gateway = 0xC6336402u; // 198.51.100.2, anchor0's own address
        r.ifindex = anchorIndex;
        anchorRows.append(r);
    }

    LoopWatch loop;
    const TimerWatch ticks(main.connection()->dialupstatus);
    int64_t connectedAt = 0, disconnectedAt = 0, droppedAt = 0;
    loop.onTick = [&] {
        const QString status = main.statuslabel->text();
        const int64_t now = loop.ticks.back();
        if (!connectedAt && state.vpnconnected && status == ConnectedText)
            connectedAt = now;
        if (!disconnectedAt && !state.vpnconnected && status == DisconnectedText)
            disconnectedAt = now;
        if (!droppedAt && !state.vpnconnected && status == DroppedText)
            droppedAt = now;
    };
    loop.start();

    auto measureStall = [&](StepStall &r, int64_t from, int64_t to) {
        const LoopWatch::Gap gap = loop.largest(from, to);
        r.gap = gap.ms();
        r.gapSpan = gap;
        r.gapDuring = describeGap(log, gap);
        if (const Call *c = log.longest(from, to)) {
            r.longestCall = QString::fromLatin1(c->name);
            r.longestCallMs = ms(c->end - c->start);
        }
    };

    auto connectOnce = [&](ConnectRun &r) -> bool {
        watch.recount();
        dialer.resetLinkUp();
        connectedAt = disconnectedAt = droppedAt = 0;
        Click click;
        if (!press(main.btn_conn, click)) {
            std::fprintf(stderr, "the connect button is not enabled\n");
            return false;
        }
        // The status timer runs from the dial's start: its first tick is
        // when the window can first find the link up.
        const QTimer *tick = main.connection()->dialupstatus;
        const int64_t tickAt = tick->isActive() ? monotonicNs() + int64_t(tick->remainingTime()) * 1000000 : 0;
        const bool done = pumpUntil(
            [&] { return click.returned && dialer.linkUpAt && connectedAt && watch.fullAt(); }, StepTimeoutMs);
        if (!done) {
            std::fprintf(stderr, "no connection: link up %d, status \"%s\", %d routes in the kernel\n",
                         dialer.linkUpAt != 0, qPrintable(main.statuslabel->text()), watch.routes());
            return false;
        }
        pumpFor(20); // a tick after the last moment closes the last gap
        const int64_t end = std::max(watch.fullAt(), click.returned);
        if (dialer.reportWrittenAt)
            r.report = ms(dialer.reportWrittenAt - click.realAt);
        r.linkUp = ms(dialer.linkUpAt - click.at);
        r.connected = ms(connectedAt - click.at);
        if (tickAt)
            r.sinceTick = ms(connectedAt - tickAt);
        if (const int64_t tick = ticks.lastAtOrBefore(connectedAt))
            r.tickToRoutes = ms(watch.fullAt() - tick);
        r.routesIn = ms(watch.fullAt() - click.at);
        measureStall(r, click.at, end);
        return true;
    };

    auto disconnectOnce = [&](DisconnectRun &r) -> bool {
        watch.recount();
        connectedAt = disconnectedAt = droppedAt = 0;
        Click click;
        if (!press(main.btn_disconn, click)) {
            std::fprintf(stderr, "the disconnect button is not enabled\n");
            return false;
        }
        const bool done
            = pumpUntil([&] { return click.returned && disconnectedAt && watch.routes() == 0; }, StepTimeoutMs);
        if (!done) {
            std::fprintf(stderr, "no disconnect: status \"%s\", %d routes in the kernel\n",
                         qPrintable(main.statuslabel->text()), watch.routes());
            return false;
        }
        pumpFor(20);
        const int64_t gone = watch.emptyAt() ? watch.emptyAt() : click.returned;
        const int64_t end = std::max(gone, click.returned);
        r.handlerReturned = ms(click.returned - click.at);
        r.routesGone = ms(gone - click.at);
        r.disconnected = ms(disconnectedAt - click.at);
        r.deleted = watch.deleted();
        r.goneWithInterface = watch.goneWithInterface();
        measureStall(r, click.at, end);
        if (routes() != routesBefore || resolvConf() != LocalResolvConf)
            std::fprintf(stderr, "warning: routes or DNS not as before the connect\n");
        // The next dial must not meet the last one's pppd.
        return pumpUntil([] { return test::dialProcesses().isEmpty(); }, 10000);
    };

    auto anchorOnce = [&](double *took) -> bool {
        watch.recount();
        const int64_t start = monotonicNs();
        const QJsonObject answer = helper->call(QString::fromUtf16(helper::op::CreateRoutes),
                                                {{u"rowCount"_s, qint64(Ranges)}}, helper::packRoutes(anchorRows));
        if (!pumpUntil([&] { return watch.fullAt() != 0; }, StepTimeoutMs)) {
            std::fprintf(stderr, "the anchor's routes did not all arrive: %s\n",
                         QJsonDocument(answer).toJson(QJsonDocument::Compact).constData());
            return false;
        }
        *took = ms(watch.fullAt() - start);
        helper->call(QString::fromUtf16(helper::op::DeleteRoutes), {{u"rowCount"_s, qint64(Ranges)}},
                     helper::packRoutes(anchorRows));
        return pumpUntil([&] { return watch.routes() == 0; }, StepTimeoutMs);
    };

    // --- clean connects and disconnects, each followed by the anchor
    QList<ConnectRun> connects;
    Stats anchor;
    QList<DisconnectRun> disconnects;
    QList<JournalSize> afterClean;
    for (int i = 0; i < CleanRuns; ++i) {
        ConnectRun c;
        if (!connectOnce(c))
            return 1;
        connects << c;
        pumpFor(300); // the tunnel settles
        DisconnectRun d;
        if (!disconnectOnce(d))
            return 1;
        disconnects << d;
        afterClean << journalSize();
        double took = -1;
        if (!anchorOnce(&took))
            return 1;
        anchor.add(took);
    }

    // --- drops, with a fresh helper so its journal starts empty. The first
    // helper undoes what it recorded and leaves before the second starts:
    // both would use the same journal file. The drop watch looks every 20 s;
    // here every second, to keep the run short.
    {
        const pid_t first = helper->childPid();
        helper->setLinkListener({});
        helper->setBatchProgressListener({});
        helper.reset();
        const int64_t deadline = monotonicNs() + 60 * int64_t(1000000000);
        while (first > 0 && ::waitpid(first, nullptr, WNOHANG) == 0 && monotonicNs() < deadline)
            ::usleep(10000);
        // The wrappers point at the new one before anything can run.
        helper = helper::HelperClient::launch(test::helperProgram());
        helper->setBatchProgressListener(showProgress);
        net.target = helper.get();
        dialer.setTarget(helper.get());
        if (!helper->waitReady(10000)) {
            std::fprintf(stderr, "second helper: %s\n", qPrintable(helper->failure()));
            return 1;
        }
    }
    pumpFor(200);
    const JournalSize freshJournal = journalSize();
    state.redialon = u"0"_s;
    main.connection()->autodialstatus->setInterval(1000);

    QList<ConnectRun> dropConnects;
    Stats dropNoticed;
    JournalSize afterOneDrop, afterAllDrops;
    for (int cycle = 1; cycle <= DropCycles; ++cycle) {
        ConnectRun c;
        if (!connectOnce(c))
            return 1;
        dropConnects << c;
        pumpFor(100);
        droppedAt = 0;
        const QList<pid_t> pids = test::dialProcesses();
        const int64_t hungUp = monotonicNs();
        for (pid_t pid : pids)
            ::kill(pid, SIGHUP); // the stand-in's line drops: "Modem hangup", exit 16
        if (pids.isEmpty() || !pumpUntil([&] { return droppedAt != 0; }, StepTimeoutMs)) {
            std::fprintf(stderr, "cycle %d: the client did not notice the drop (status \"%s\")\n", cycle,
                         qPrintable(main.statuslabel->text()));
            return 1;
        }
        dropNoticed.add(ms(droppedAt - hungUp));
        if (!pumpUntil([] { return test::dialProcesses().isEmpty(); }, 10000)) {
            std::fprintf(stderr, "cycle %d: the stand-in did not end\n", cycle);
            return 1;
        }
        pumpFor(50);
        if (cycle == 1)
            afterOneDrop = journalSize();
        if (cycle == DropCycles)
            afterAllDrops = journalSize();
    }
    ConnectRun lastConnect;
    DisconnectRun lastDisconnect;
    if (!connectOnce(lastConnect))
        return 1;
    pumpFor(300);
    if (!disconnectOnce(lastDisconnect))
        return 1;
    const JournalSize afterDropsAndClean = journalSize();

    // --- figures
    auto stats = [](const QList<ConnectRun> &runs, double ConnectRun::*field) {
        Stats s;
        for (const ConnectRun &r : runs)
            if (r.*field >= 0)
                s.add(r.*field);
        return s;
    };
    auto dstats = [](const QList<DisconnectRun> &runs, double DisconnectRun::*field) {
        Stats s;
        for (const DisconnectRun &r : runs)
            s.add(r.*field);
        return s;
    };
    std::printf("%d connects and disconnects through the window, a game of %d /24 ranges, mode 1, DNS switching\n",
                CleanRuns, Ranges);
    std::printf("median (min-max) in ms, from the button's click\n");
    std::printf("connect:\n");
    row("click -> the hook's link report written (file time)", stats(connects, &ConnectRun::report));
    row("click -> the helper reports the link up", stats(connects, &ConnectRun::linkUp));
    {
        Stats s;
        for (const ConnectRun &r : connects)
            if (r.report >= 0)
                s.add(r.linkUp - r.report);
        row("link up - report", s);
    }
    row("click -> \"Connected\" status", stats(connects, &ConnectRun::connected));
    {
        Stats s;
        for (const ConnectRun &r : connects)
            if (r.sinceTick)
                s.add(*r.sinceTick);
        row("the status tick (1000 ms after the dial) -> \"Connected\"", s);
    }
    row("click -> all routes in the kernel table", stats(connects, &ConnectRun::routesIn));
    {
        const Stats installed = stats(connects, &ConnectRun::tickToRoutes);
        row("the status tick finding the link up -> all routes in", installed);
        row("the same list straight to the helper, one batch", anchor);
        // Each connect's against the anchor of its own cycle.
        Stats perCycle;
        for (qsizetype i = 0; i < connects.size() && i < anchor.v.size(); ++i)
            if (connects[i].tickToRoutes >= 0)
                perCycle.add(connects[i].tickToRoutes / anchor.v[i]);
        std::printf("  ratio, tick -> routes in / one batch: %.3f (of the medians); cycle by cycle %s\n",
                    median(installed.v) / median(anchor.v), qPrintable(perCycle.text(3)));
    }
    row("largest event-loop gap, click -> routes installed", stats(connects, &ConnectRun::gap));
    for (int i = 0; i < connects.size(); ++i)
        std::printf("    run %d: gap %.1f ms (%s); longest helper call %s %.1f ms\n", i + 1, connects[i].gap,
                    qPrintable(connects[i].gapDuring), qPrintable(connects[i].longestCall),
                    connects[i].longestCallMs);
    std::printf("disconnect:\n");
    row("click -> the click's handler returned", dstats(disconnects, &DisconnectRun::handlerReturned));
    row("click -> the game routes gone from the kernel", dstats(disconnects, &DisconnectRun::routesGone));
    row("click -> \"Disconnected\" status", dstats(disconnects, &DisconnectRun::disconnected));
    row("largest event-loop gap, click -> routes removed", dstats(disconnects, &DisconnectRun::gap));
    for (int i = 0; i < disconnects.size(); ++i)
        std::printf("    run %d: gap %.1f ms (%s); longest helper call %s %.1f ms; routes deleted by request %d, "
                    "gone with the interface %d\n",
                    i + 1, disconnects[i].gap, qPrintable(disconnects[i].gapDuring),
                    qPrintable(disconnects[i].longestCall), disconnects[i].longestCallMs, disconnects[i].deleted,
                    disconnects[i].goneWithInterface);

    // The run whose gap is the median one, as the typical case.
    auto medianRun = [](auto runs) {
        std::sort(runs.begin(), runs.end(), [](const auto &a, const auto &b) { return a.gap < b.gap; });
        return runs[runs.size() / 2];
    };
    printTimeline("connect", log, medianRun(connects).gapSpan);
    printTimeline("disconnect", log, medianRun(disconnects).gapSpan);

    std::printf("the helper's route journal (%s):\n", qPrintable(JournalPath));
    for (int i = 0; i < afterClean.size(); ++i)
        std::printf("  after clean disconnect %d: %s\n", i + 1, qPrintable(afterClean[i].text()));
    std::printf("  a fresh helper: %s\n", qPrintable(freshJournal.text()));
    std::printf("  after 1 connect/drop cycle: %s\n", qPrintable(afterOneDrop.text()));
    std::printf("  after %d connect/drop cycles: %s\n", DropCycles, qPrintable(afterAllDrops.text()));
    std::printf("  after those and one clean connect and disconnect: %s\n", qPrintable(afterDropsAndClean.text()));

    std::printf("%d connect/drop cycles (the stand-in hangs up; the drop watch, set to 1 s here, notices; the bench "
                "connects again):\n",
                DropCycles);
    row("hang-up -> the window shows the drop", dropNoticed);
    std::printf("  click -> all routes in the kernel: cycle 1 %.1f, cycle %d %.1f, median %s\n",
                dropConnects.first().routesIn, DropCycles, dropConnects.last().routesIn,
                qPrintable(stats(dropConnects, &ConnectRun::routesIn).text()));
    std::printf("  largest event-loop gap during the connect: cycle 1 %.1f (%s), cycle %d %.1f (%s)\n",
                dropConnects.first().gap, qPrintable(dropConnects.first().gapDuring), DropCycles,
                dropConnects.last().gap, qPrintable(dropConnects.last().gapDuring));
    std::printf("  then a clean connect: routes in %.1f, gap %.1f (%s); disconnect: routes gone %.1f, gap %.1f (%s)\n",
                lastConnect.routesIn, lastConnect.gap, qPrintable(lastConnect.gapDuring), lastDisconnect.routesGone,
                lastDisconnect.gap, qPrintable(lastDisconnect.gapDuring));
    if (watch.overflowed())
        std::printf("warning: route notifications were lost at least once; counts were taken again from dumps\n");
    std::printf("The connect waits for the 1000 ms dial status timer before it installs routes.\n");
    helper->setBatchProgressListener({}); // the window goes first
    main.close();
    return 0;
}
