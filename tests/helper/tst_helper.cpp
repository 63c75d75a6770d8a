// SPDX-License-Identifier: MIT
// The root helper as a separate process, inside namespaces of the test's own:
// the IPC round trip, the journal's undo when the client goes away (closed,
// or killed outright) or when the helper itself dies, and hostile requests.
#include "dial_fixture.h"
#include "helper_client.h"
#include "netns_sandbox.h"
#include "protocol.h"
#include "route_journal.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <grp.h>
#include <sys/stat.h>
#include <thread>
#include <atomic>
#include <net/if.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

using namespace nivora;
using namespace nivora::net;
using namespace nivora::helper;
using nivora::test::ip;
using nivora::test::routeGet6;
using namespace Qt::StringLiterals;

namespace {

const QByteArray OriginalResolvConf = "# written by the test\nsearch example.test\nnameserver 192.0.2.53\noptions edns0\n";

quint32 addr(const char *text) { return *parseDottedQuad(QString::fromLatin1(text)); }

QString helperPath() { return QCoreApplication::applicationDirPath() + u"/nivora-helper"_s; }

// The machine's routing as tests compare it: both route tables and the
// packet filter's rule set.
QByteArray routes()
{
    return ip({u"-4"_s, u"route"_s, u"show"_s, u"table"_s, u"main"_s})
         + ip({u"-6"_s, u"route"_s, u"show"_s, u"table"_s, u"main"_s}) + nivora::test::nftRuleset();
}

QByteArray resolvConf()
{
    QFile f(u"/etc/resolv.conf"_s);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

RouteRow hostRoute(const char *dest, const char *dev)
{
    RouteRow row;
    row.destination = addr(dest);
    row.mask = 0xffffffff;
    row.ifindex = int(if_nametoindex(dev));
    return row;
}

// `count` consecutive host routes from `first` on `dev`, through `gateway`
// when one is given.
QList<RouteRow> hostRoutes(const char *first, int count, const char *dev, const char *gateway = nullptr)
{
    QList<RouteRow> rows;
    rows.reserve(count);
    for (int i = 0; i < count; ++i) {
        RouteRow row = hostRoute(first, dev);
        row.destination += quint32(i);
        if (gateway)
            row.gateway = addr(gateway);
        rows.append(row);
    }
    return rows;
}

// A delete request that matches whatever default route there is.
RouteRow anyDefaultRoute()
{
    RouteRow row;
    row.protocol = 0;
    row.type = 0;
    return row;
}

// Changes a client makes in several tests: routes of ours, a deleted default
// route, and DNS. Returns what went wrong, empty when all went through.
QString makeChanges(HelperClient &client)
{
    QList<RouteRow> rows;
    for (int i = 0; i < 100; ++i) {
        RouteRow row = hostRoute("10.80.0.0", "tun0");
        row.destination += quint32(i);
        rows.append(row);
    }
    if (client.createRoutes(rows).succeeded != 100)
        return u"batch of routes"_s;
    if (const OpResult r = client.createRoute(hostRoute("203.0.113.50", "lan0")); !r.ok)
        return u"single route: "_s + r.error;
    const RouteRow anyDefault = anyDefaultRoute();
    if (const OpResult r = client.deleteRoute(anyDefault); !r.ok)
        return u"deleting the default route: "_s + r.error;
    if (const OpResult r = client.setAdapterDns(u"lan0"_s, {u"198.51.100.53"_s, u"198.51.100.54"_s}); !r.ok)
        return u"DNS: "_s + r.error;
    if (!resolvConf().contains("198.51.100.53"))
        return u"resolv.conf unchanged"_s;
    if (ip({u"-4"_s, u"route"_s, u"show"_s}).contains("default"))
        return u"default route still there"_s;
    if (const OpResult r = client.setLocalBlock(true, {addr("203.0.113.50")}); !r.ok)
        return u"stop-local's block: "_s + r.error;
    if (!nivora::test::nftHelperTable().contains("203.0.113.50"))
        return u"no block in the packet filter"_s;
    return {};
}

// The helper's directory on /run on a small tmpfs of its own (mount's
// options), for as long as this lives: the journal meets a full /run.
struct SmallRun
{
    explicit SmallRun(const char *options)
    {
        QDir().mkpath(u"/run/razuvudivir"_s);
        mounted = ::mount("tmpfs", "/run/razuvudivir", "tmpfs", 0, options) == 0;
    }
    ~SmallRun()
    {
        if (mounted)
            ::umount2("/run/razuvudivir", MNT_DETACH);
    }
    bool mounted = false;
};

bool waitForExit(pid_t pid, int timeoutMs, int *status = nullptr)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        int st = 0;
        if (::waitpid(pid, &st, WNOHANG) == pid) {
            if (status)
                *status = st;
            return true;
        }
        QTest::qWait(10);
    }
    return false;
}

// Starts the helper on a socket pair with the given arguments before it;
// returns our end of the socket.
// `peerUid`: the socket is made as that user, so the helper sees a peer of
// that user (0: this process's own).
int spawnHelper(const QList<QByteArray> &prefix, pid_t *pid, const QList<QByteArray> &env = {}, uid_t peerUid = 0)
{
    int sv[2];
    if (peerUid != 0 && ::seteuid(peerUid) != 0)
        return -1;
    const int made = ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv);
    if (peerUid != 0 && ::seteuid(0) != 0)
        ::abort();
    if (made != 0)
        return -1;
    QList<QByteArray> args = prefix;
    args << QFile::encodeName(helperPath());
    QList<char *> argv;
    for (QByteArray &a : args)
        argv << a.data();
    argv << nullptr;
    QList<QByteArray> envCopy = env;
    QList<char *> envp;
    for (QByteArray &e : envCopy)
        envp << e.data();
    envp << nullptr;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, sv[1], 0);
    const int rc = posix_spawn(pid, argv[0], &actions, nullptr, argv.data(), env.isEmpty() ? environ : envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(sv[1]);
    if (rc != 0) {
        ::close(sv[0]);
        return -1;
    }
    return sv[0];
}

} // namespace

class TestHelper : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void roundTrip();
    void largeBatchWhileTheLoopTurns();
    void undoWhenClientCloses();
    void undoWhenClientIsKilled();
    void recoverAfterHelperIsKilled();
    void lostHelperIsReaped();
    void killedInsideABatch();
    void someoneElsesRouteIsNeverOurs_data();
    void someoneElsesRouteIsNeverOurs();
    void oneHelperPerMachine();
    void ipv6OffWhileTheDefaultRouteIsAway();
    void hostRoutesFollowTheUplink();
    void fullRunRefusesEveryChange();
    void runFillsInsideABatch();
    void plantedLinksAreNotFollowed_data();
    void plantedLinksAreNotFollowed();
    void logTellsTheClientItsOwnSession();
    void logTailStartsNoHelper();
    void routesGoWithAForeignInterface();
    void defaultRouteBackBeforeUs_data();
    void defaultRouteBackBeforeUs();
    void hostileRequests_data();
    void hostileRequests();
    void brokenFrameEndsTheSession();
    void refusesStrangers_data();
    void refusesStrangers();
    void machineStoreStartsNoHelper();
    void machineSettingsThroughHelper();
    void helperUnavailable_data();
    void helperUnavailable();

private:
    QByteArray m_routesBefore;
    int m_tun = -1;
};

void TestHelper::initTestCase()
{
    // Journals and the machine store live on fixed paths: give this test
    // private copies of /var/lib and /etc/resolv.conf.
    QCOMPARE(::mount("tmpfs", "/var/lib", "tmpfs", 0, "mode=0755"), 0);
    QVERIFY(nivora::test::bindFile(u"/etc/resolv.conf"_s, OriginalResolvConf).isEmpty());

    m_tun = nivora::test::makeLanAndTunnel();
    QVERIFY(m_tun >= 0);
    nivora::test::addIpv6Uplink(u"lan0"_s);
    m_routesBefore = routes();
}

void TestHelper::init()
{
    // Every test starts from the same machine.
    QCOMPARE(routes(), m_routesBefore);
    QCOMPARE(resolvConf(), OriginalResolvConf);
}

void TestHelper::roundTrip()
{
    auto client = HelperClient::launch(helperPath());
    QVERIFY2(client->waitReady(10000), qPrintable(client->failure()));
    QCOMPARE(client->call(u"ping"_s).value(u"result"_s).toString(), u"pong"_s);

    const RouteRow row = hostRoute("203.0.113.9", "tun0");
    QVERIFY(client->createRoute(row).ok);
    QVERIFY(routes().contains("203.0.113.9 dev tun0"));
    // Reads are made in this process and see the change.
    QVERIFY(client->routeTable()->contains(RouteRow{row.destination, row.mask, 0, row.ifindex, 1, 3, 0, 254}));
    QCOMPARE(client->createRoute(row).errnum, EEXIST);
    QVERIFY(client->deleteRoute(row).ok);
    QCOMPARE(client->deleteRoute(row).errnum, ESRCH);
}

void TestHelper::largeBatchWhileTheLoopTurns()
{
    auto client = HelperClient::launch(helperPath());
    QVERIFY(client->waitReady(10000));
    const QList<RouteRow> rows = hostRoutes("10.96.0.0", 20000, "tun0");
    QList<qsizetype> progress;
    client->setBatchProgressListener([&](qsizetype done, qsizetype total) { progress.append(total - done); });
    // A timer's handler calls the helper while the batch is under way: both
    // get their own answers.
    QString nestedAnswer;
    QTimer::singleShot(0, [&] { nestedAnswer = client->call(u"ping"_s).value(u"result"_s).toString(); });
    const BatchResult created = client->createRoutes(rows);
    QCOMPARE(created.succeeded, 20000);
    QCOMPARE(created.failed, 0);
    QCOMPARE(nestedAnswer, u"pong"_s);
    // Rows left after each part the kernel answered: the helper told of
    // them as it went, in parts smaller than the old 4096-row requests.
    QVERIFY2(progress.size() > 20000 / HelperClient::ProgressRows + 1, qPrintable(QString::number(progress.size())));
    QCOMPARE(progress.last(), 0);
    for (qsizetype i = 1; i < progress.size(); ++i)
        QVERIFY(progress[i] < progress[i - 1] && progress[i - 1] - progress[i] <= HelperClient::ProgressRows);
    client->setBatchProgressListener({});
    QCOMPARE(routes().count(" dev tun0 "), m_routesBefore.count(" dev tun0 ") + 20000);

    // Every failing row is counted, though the kernel acknowledged only the
    // last of each chunk.
    QList<RouteRow> mixed = rows.mid(0, 10000);
    for (qsizetype i = 0; i < mixed.size(); i += 3)
        mixed[i].destination = addr("10.97.0.0") + quint32(i); // not there
    const BatchResult removed = client->deleteRoutes(mixed);
    QCOMPARE(removed.failed, 3334);
    QCOMPARE(removed.succeeded, 6666);
    QVERIFY(!removed.firstError.isEmpty());
    QCOMPARE(client->deleteRoutes(rows).succeeded, 20000 - 6666);
    QCOMPARE(routes(), m_routesBefore);
}

void TestHelper::undoWhenClientCloses()
{
    auto client = HelperClient::launch(helperPath());
    QVERIFY(client->waitReady(10000));
    const QString changed = makeChanges(*client);
    QVERIFY2(changed.isEmpty(), qPrintable(changed));
    const pid_t pid = client->childPid();
    client.reset(); // closes the socket and waits for the helper
    QCOMPARE(::kill(pid, 0), -1);
    QCOMPARE(routes(), m_routesBefore);
    QCOMPARE(resolvConf(), OriginalResolvConf);
}

void TestHelper::undoWhenClientIsKilled()
{
    // This test program plays the client in a child process and is killed
    // outright once it has made its changes.
    QProcess gui;
    gui.setProgram(QCoreApplication::applicationFilePath());
    gui.setArguments({u"--act-as-client"_s});
    gui.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    gui.start();
    QVERIFY(gui.waitForStarted());
    QVERIFY(gui.waitForReadyRead(20000));
    const QByteArray line = gui.readLine().trimmed();
    QVERIFY2(line.startsWith("changed "), line.constData());
    const pid_t helperPid = line.mid(8).toInt();
    QVERIFY(!ip({u"-4"_s, u"route"_s, u"show"_s}).contains("default"));

    ::kill(pid_t(gui.processId()), SIGKILL);
    QVERIFY(gui.waitForFinished(5000));
    // The orphaned helper comes to us (we are its subreaper) once it is done.
    QVERIFY(waitForExit(helperPid, 10000));
    QCOMPARE(routes(), m_routesBefore);
    QCOMPARE(resolvConf(), OriginalResolvConf);
}

void TestHelper::recoverAfterHelperIsKilled()
{
    // The client notices its helper is gone (the socket closes) and starts
    // a new one, which puts everything back before it greets. A helper that
    // was never reached (a client over a bare descriptor) is not replaced.
    auto client = HelperClient::launch(helperPath());
    QVERIFY(client->waitReady(10000));
    QStringList heard;
    client->setLossListener([&](const QString &why, bool restarted) {
        heard << why;
        QVERIFY(restarted);
    });
    const QString changed = makeChanges(*client);
    QVERIFY2(changed.isEmpty(), qPrintable(changed));
    const pid_t first = client->childPid();
    ::kill(first, SIGKILL);
    QTRY_COMPARE_WITH_TIMEOUT(heard, QStringList{u"the helper was killed"_s}, 10000);
    QCOMPARE(client->state(), HelperClient::State::Ready);
    QVERIFY(client->childPid() != first);
    // The lost one is reaped, not left a zombie for the rest of the run.
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(u"/proc/%1"_s.arg(first)), 5000);
    QCOMPARE(routes(), m_routesBefore);
    QCOMPARE(resolvConf(), OriginalResolvConf);
    QVERIFY(!QFile::exists(u"/run/razuvudivir/routes.journal"_s));

    // The new helper serves: the same changes again, undone at the end.
    const QString again = makeChanges(*client);
    QVERIFY2(again.isEmpty(), qPrintable(again));
    QCOMPARE(client->restarts(), 1);
    client.reset();
}

void TestHelper::killedInsideABatch()
{
    // A helper killed while a large list of routes through the LAN's
    // gateway goes in (they do not vanish with any tunnel): the next helper
    // finds every one of them written down, and takes them all out.
    auto client = HelperClient::launch(helperPath());
    QVERIFY(client->waitReady(10000));
    const QList<RouteRow> rows = hostRoutes("10.112.0.0", 20000, "lan0", "192.0.2.1");
    const pid_t helper = client->childPid();
    // Killed as soon as the kernel has some of them: well inside the batch.
    std::atomic<bool> killed {false};
    std::thread killer([&] {
        for (int i = 0; i < 20000 && !killed; ++i) {
            QFile table(u"/proc/net/route"_s);
            if (table.open(QIODevice::ReadOnly) && table.readAll().count("\n") > 1000) {
                ::kill(helper, SIGKILL);
                killed = true;
            }
        }
    });
    const BatchResult batch = client->createRoutes(rows);
    killer.join();
    QVERIFY(killed);
    QVERIFY(batch.failed > 0);
    QTRY_COMPARE_WITH_TIMEOUT(client->restarts(), 1, 10000);
    QTRY_VERIFY2_WITH_TIMEOUT(routes() == m_routesBefore,
                              qPrintable(u"%1 routes left"_s.arg(ip({u"-4"_s, u"route"_s, u"show"_s}).count("10.112."))),
                              10000);
    client.reset();
}

void TestHelper::someoneElsesRouteIsNeverOurs_data()
{
    QTest::addColumn<bool>("killHelper");
    QTest::newRow("the client goes away") << false;
    QTest::newRow("the helper is killed") << true;
}

void TestHelper::someoneElsesRouteIsNeverOurs()
{
    // An administrator's route the client also asks for (the kernel refuses
    // the second one) stays when everything of ours is taken out, however
    // the helper ends.
    QFETCH(bool, killHelper);
    ip({u"route"_s, u"add"_s, u"203.0.113.70"_s, u"via"_s, u"192.0.2.1"_s, u"dev"_s, u"lan0"_s});
    const QByteArray withTheirs = routes();
    auto client = HelperClient::launch(helperPath());
    QVERIFY(client->waitReady(10000));
    const QList<RouteRow> rows = hostRoutes("203.0.113.64", 10, "lan0", "192.0.2.1");
    const BatchResult batch = client->createRoutes(rows);
    QCOMPARE(batch.succeeded, 9);
    QCOMPARE(batch.failed, 1);
    if (killHelper) {
        ::kill(client->childPid(), SIGKILL);
        QTRY_COMPARE_WITH_TIMEOUT(client->restarts(), 1, 10000);
    }
    client.reset();
    QCOMPARE(routes(), withTheirs);
    ip({u"route"_s, u"del"_s, u"203.0.113.70"_s});
}

void TestHelper::lostHelperIsReaped()
{
    // A helper whose socket closes a moment before it ends (the client sees
    // it lost while the process is still there) is replaced at once; the
    // one that went must be reaped once it has ended, not left a zombie for
    // the rest of the run. A stand-in greets, lets go of the socket, and
    // lingers a second.
    QTemporaryDir dir;
    const QString program = dir.filePath(u"lingering-helper"_s);
    QFile script(program);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\n"
                 "printf '\\000\\000\\000\\045{\"hello\":\"nivora-helper\",\"version\":2}' >&0\n"
                 "exec 0<&- 1>&- 2>&-\n"
                 "sleep 1\n");
    script.close();
    QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    HelperClient client(program);
    QStringList heard;
    client.setLossListener([&](const QString &why, bool) { heard << why; });
    QVERIFY(client.waitReady(10000));
    const pid_t first = client.childPid();
    QTRY_VERIFY_WITH_TIMEOUT(client.restarts() >= 1, 10000);
    QVERIFY(client.childPid() != first);
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(u"/proc/%1"_s.arg(first)), 5000);
}

void TestHelper::oneHelperPerMachine()
{
    // A second helper (another client on this machine) refuses, saying who
    // serves, and leaves the first one's changes and dials alone: it must
    // not take them for leftovers of a dead helper.
    auto first = HelperClient::launch(helperPath());
    QVERIFY(first->waitReady(10000));
    const QString changed = makeChanges(*first);
    QVERIFY2(changed.isEmpty(), qPrintable(changed));
    const QByteArray changedRoutes = routes();
    const QByteArray changedResolvConf = resolvConf();

    auto second = HelperClient::launch(helperPath());
    QVERIFY(!second->waitReady(30000));
    QCOMPARE(second->state(), HelperClient::State::Failed);
    QVERIFY2(second->failure().contains(u"another helper (process %1)"_s.arg(first->childPid())),
             qPrintable(second->failure()));
    QVERIFY(!second->createRoute(hostRoute("203.0.113.60", "lan0")).ok);
    second.reset();
    QCOMPARE(routes(), changedRoutes);
    QCOMPARE(resolvConf(), changedResolvConf);
    QVERIFY(first->createRoute(hostRoute("203.0.113.61", "lan0")).ok); // the first still serves
    first.reset();
}

void TestHelper::ipv6OffWhileTheDefaultRouteIsAway()
{
    // Taking the default route away keeps the machine off the Internet;
    // IPv6 must not stay a way around that. The local network and
    // link-local addresses still work, and everything comes back with the
    // default route, or when the helper is killed and the next one
    // restores.
    const QString outside = u"2001:db8:99::1"_s;
    QVERIFY(routeGet6(outside).contains("via 2001:db8:1::1 dev lan0"));
    auto client = HelperClient::launch(helperPath());
    QVERIFY(client->waitReady(10000));
    const RouteRow anyDefault = anyDefaultRoute();
    QVERIFY(client->deleteRoute(anyDefault).ok);
    QVERIFY2(routeGet6(outside).contains("No route to host"), routeGet6(outside).constData());
    QVERIFY2(routeGet6(u"2001:db8:1::20"_s).contains("dev lan0"), routeGet6(u"2001:db8:1::20"_s).constData());
    QVERIFY2(routeGet6(u"fe80::5"_s).contains("fe80::5 from :: dev lan"), routeGet6(u"fe80::5"_s).constData());

    RouteRow back = hostRoute("0.0.0.0", "lan0");
    back.mask = 0;
    back.gateway = addr("192.0.2.1");
    QVERIFY(client->createRoute(back).ok);
    QVERIFY(routeGet6(outside).contains("via 2001:db8:1::1 dev lan0"));
    QCOMPARE(routes(), m_routesBefore);

    QVERIFY(client->deleteRoute(anyDefault).ok);
    QVERIFY(routeGet6(outside).contains("No route to host"));
    client.reset();
    QCOMPARE(routes(), m_routesBefore);
}

void TestHelper::hostRoutesFollowTheUplink()
{
    // A second uplink, as a laptop meets on another network. Without IPv6,
    // whose addresses coming up later would tell the helper of a change
    // of their own.
    ip({u"link"_s, u"add"_s, u"lan2"_s, u"type"_s, u"veth"_s, u"peer"_s, u"name"_s, u"lan3"_s});
    for (const char *dev : {"lan2", "lan3"}) {
        QFile off(u"/proc/sys/net/ipv6/conf/%1/disable_ipv6"_s.arg(QLatin1StringView(dev)));
        QVERIFY(off.open(QIODevice::WriteOnly) && off.write("1") == 1);
    }
    ip({u"addr"_s, u"add"_s, u"198.18.0.10/24"_s, u"dev"_s, u"lan2"_s});
    ip({u"link"_s, u"set"_s, u"lan2"_s, u"up"_s});
    ip({u"link"_s, u"set"_s, u"lan3"_s, u"up"_s});
    ip({u"neigh"_s, u"add"_s, u"198.18.0.1"_s, u"lladdr"_s, u"02:00:5e:00:00:12"_s, u"dev"_s, u"lan2"_s, u"nud"_s,
        u"permanent"_s});
    const QByteArray before = routes();

    auto client = HelperClient::launch(helperPath());
    QVERIFY(client->waitReady(10000));
    QList<HelperClient::NetworkEvent> events;
    client->setNetworkListener([&](const HelperClient::NetworkEvent &e) { events.append(e); });
    RouteRow server = hostRoute("203.0.113.40", "lan0");
    server.gateway = addr("192.0.2.1");
    QVERIFY(client->createRoute(server).ok);
    // A game's thousands of routes come and go: the kernel's notice of each
    // is not listened to while they do, but the helper listens again once
    // they are done. Someone removes the host route then: it comes back.
    const QList<RouteRow> game = hostRoutes("10.96.0.0", 20000, "tun0");
    QCOMPARE(client->createRoutes(game).succeeded, 20000);
    QCOMPARE(client->deleteRoutes(game).succeeded, 20000);
    // Nothing else tells the helper of a change meanwhile: the addresses
    // are settled, and its own look at the table after the batch is over.
    QTRY_VERIFY_WITH_TIMEOUT(!ip({u"-6"_s, u"addr"_s, u"show"_s}).contains("tentative"), 10000);
    QTest::qWait(600);
    ip({u"route"_s, u"del"_s, u"203.0.113.40"_s});
    QTRY_VERIFY2_WITH_TIMEOUT(routes().contains("203.0.113.40 via 192.0.2.1 dev lan0"), routes().constData(), 5000);
    events.clear();

    auto moveDefault = [](const QString &gateway, const QString &dev) {
        ip({u"route"_s, u"del"_s, u"default"_s});
        ip({u"route"_s, u"add"_s, u"default"_s, u"via"_s, gateway, u"dev"_s, dev, u"proto"_s, u"dhcp"_s,
            u"metric"_s, u"100"_s});
    };
    // The default route moves to the other uplink: the host route follows,
    // and the client hears where to.
    moveDefault(u"198.18.0.1"_s, u"lan2"_s);
    QTRY_VERIFY2_WITH_TIMEOUT(routes().contains("203.0.113.40 via 198.18.0.1 dev lan2"), routes().constData(), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(events.size(), 1, 5000);
    QCOMPARE(events[0].kind, HelperClient::NetworkEvent::UplinkMoved);
    QCOMPARE(events[0].gateway, u"198.18.0.1"_s);
    QCOMPARE(events[0].interface, u"lan2"_s);
    QCOMPARE(events[0].moved, 1);
    QCOMPARE(routes().count("203.0.113.40"), 1);

    // Someone removes it (nmcli device reapply does): it comes back.
    ip({u"route"_s, u"del"_s, u"203.0.113.40"_s});
    QTRY_VERIFY2_WITH_TIMEOUT(routes().contains("203.0.113.40 via 198.18.0.1 dev lan2"), routes().constData(), 5000);

    // A second way out beside it moves nothing.
    ip({u"route"_s, u"add"_s, u"default"_s, u"via"_s, u"192.0.2.1"_s, u"dev"_s, u"lan0"_s, u"metric"_s, u"50"_s});
    QTest::qWait(600);
    QVERIFY(routes().contains("203.0.113.40 via 198.18.0.1 dev lan2"));
    ip({u"route"_s, u"del"_s, u"default"_s, u"via"_s, u"192.0.2.1"_s, u"dev"_s, u"lan0"_s, u"metric"_s, u"50"_s});

    // Back to the first uplink; the client's own delete takes the route
    // wherever it went, and nothing is left.
    moveDefault(u"192.0.2.1"_s, u"lan0"_s);
    QTRY_VERIFY2_WITH_TIMEOUT(routes().contains("203.0.113.40 via 192.0.2.1 dev lan0"), routes().constData(), 5000);
    RouteRow any = server;
    any.gateway = 0;
    any.ifindex = 0;
    any.protocol = 0;
    QVERIFY(client->deleteRoute(any).ok);
    QTest::qWait(600);
    QCOMPARE(routes(), before);
    client.reset();
    QCOMPARE(routes(), before);
    ip({u"link"_s, u"del"_s, u"lan2"_s});
}

void TestHelper::fullRunRefusesEveryChange()
{
    // /run with no room left for the journal: every change is refused, with
    // the reason, rather than made and forgotten; the client hears of it,
    // and a helper killed then leaves nothing a next one could not put back.
    const SmallRun run("size=64k,mode=0700");
    QVERIFY(run.mounted);
    auto client = HelperClient::launch(helperPath());
    QVERIFY(client->waitReady(10000));
    QList<HelperClient::NetworkEvent> events;
    client->setNetworkListener([&](const HelperClient::NetworkEvent &e) { events.append(e); });
    {
        QFile filler(u"/run/razuvudivir/filler"_s);
        QVERIFY(filler.open(QIODevice::WriteOnly));
        while (filler.write(QByteArray(4096, 'x')) > 0 && filler.flush()) {
        }
    }

    const QList<RouteRow> rows = hostRoutes("10.96.0.0", 20000, "tun0");
    const BatchResult batch = client->createRoutes(rows);
    QCOMPARE(batch.succeeded, 0);
    QVERIFY2(batch.firstError.contains(u"journal"_s), qPrintable(batch.firstError));
    const OpResult single = client->createRoute(hostRoute("203.0.113.9", "tun0"));
    QCOMPARE(single.errnum, ENOSPC);
    QCOMPARE(client->deleteRoute(anyDefaultRoute()).errnum, ENOSPC);
    QCOMPARE(client->setLocalBlock(true, {addr("203.0.113.50")}).errnum, ENOSPC);
    QCOMPARE(routes(), m_routesBefore); // nothing was made, nothing went
    QTRY_VERIFY(!events.isEmpty());
    QCOMPARE(events.first().kind, HelperClient::NetworkEvent::JournalFailed);

    ::kill(client->childPid(), SIGKILL);
    QTRY_COMPARE_WITH_TIMEOUT(client->restarts(), 1, 10000);
    QCOMPARE(routes(), m_routesBefore);

    // Room again: changes go through, and the client hears that too.
    QVERIFY(QFile::remove(u"/run/razuvudivir/filler"_s));
    events.clear();
    QVERIFY(client->createRoute(hostRoute("203.0.113.9", "tun0")).ok);
    QVERIFY(client->deleteRoute(hostRoute("203.0.113.9", "tun0")).ok);
    client.reset();
    QCOMPARE(routes(), m_routesBefore);
}

void TestHelper::runFillsInsideABatch()
{
    // /run fills up while a large batch is being written down, a piece
    // ahead of the kernel: what went into the file is made, the rest is
    // refused with the reason and never asked for. Every route made is in
    // the journal, and a helper killed then leaves none of them behind.
    const SmallRun run("size=256k,mode=0700");
    QVERIFY(run.mounted);
    auto client = HelperClient::launch(helperPath());
    QVERIFY(client->waitReady(10000));

    const QList<RouteRow> rows = hostRoutes("10.96.0.0", 20000, "tun0");
    const BatchResult batch = client->createRoutes(rows);
    QVERIFY2(batch.succeeded > 0 && batch.failed > 0, qPrintable(QString::number(batch.succeeded)));
    QCOMPARE(batch.succeeded + batch.failed, 20000);
    QVERIFY2(batch.firstError.contains(u"journal"_s), qPrintable(batch.firstError));

    // What the kernel has is what was made, and all of it is written down.
    RouteJournal journal(u"/run/razuvudivir/routes.journal"_s);
    QVERIFY(journal.load());
    QSet<quint32> written;
    for (const RouteRow &r : journal.created())
        written.insert(r.destination);
    const auto table = client->routeTable();
    QVERIFY(table);
    int made = 0;
    for (const RouteRow &r : *table)
        if (r.ifindex == rows.first().ifindex && r.mask == 0xffffffffu && (r.destination >> 16) == 0x0a60) {
            ++made;
            QVERIFY2(written.contains(r.destination), qPrintable(dottedQuad(r.destination)));
        }
    QCOMPARE(made, batch.succeeded);

    ::kill(client->childPid(), SIGKILL);
    QTRY_COMPARE_WITH_TIMEOUT(client->restarts(), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(routes(), m_routesBefore, 10000);
    client.reset();
}

void TestHelper::plantedLinksAreNotFollowed_data()
{
    QTest::addColumn<QString>("planted"); // the helper's path
    QTest::addColumn<bool>("hardLink");   // else a symbolic one
    QTest::addColumn<bool>("starts");     // whether the helper still serves
    QTest::newRow("the runtime directory, a symbolic link") << u"/run/razuvudivir"_s << false << false;
    QTest::newRow("the lock, a hard link") << u"/run/razuvudivir/helper.lock"_s << true << false;
    QTest::newRow("the journal, a hard link") << u"/run/razuvudivir/routes.journal"_s << true << true;
    QTest::newRow("the journal, a symbolic link") << u"/run/razuvudivir/routes.journal"_s << false << true;
    QTest::newRow("the entries, a symbolic link") << u"/run/razuvudivir/entries"_s << false << true;
    QTest::newRow("the machine store, a symbolic link") << u"/var/lib/razuvudivir/machine.ini"_s << false << true;
    QTest::newRow("the log, a symbolic link") << u"/var/log/nivora/helper.log"_s << false << true;
    QTest::newRow("the log's directory, a symbolic link") << u"/var/log/nivora"_s << false << true;
}

void TestHelper::plantedLinksAreNotFollowed()
{
    // Someone planted a link at one of the helper's paths, to a file or a
    // directory elsewhere. The helper never writes through it: it refuses
    // to serve, or refuses the change that needs the path, and the victim
    // is as it was.
    QFETCH(QString, planted);
    QFETCH(bool, hardLink);
    QFETCH(bool, starts);
    QTemporaryDir elsewhere(u"/run/elsewhere-XXXXXX"_s); // a hard link needs the same file system
    const QString victim = elsewhere.filePath(u"victim"_s);
    {
        QFile v(victim);
        QVERIFY(v.open(QIODevice::WriteOnly));
        v.write("precious\n");
    }
    const bool directory =
        planted.endsWith(u"razuvudivir"_s) || planted.endsWith(u"entries"_s) || planted.endsWith(u"/nivora"_s);
    const QString target = directory ? elsewhere.path() : victim;
    // What an earlier test left at the path (no helper runs now) makes way.
    if (QFileInfo(planted).isDir() && !QFileInfo(planted).isSymLink())
        QVERIFY(QDir(planted).removeRecursively());
    else
        QFile::remove(planted);
    QVERIFY(QDir().mkpath(QFileInfo(planted).absolutePath()));
    const auto cleanUp = qScopeGuard([planted] {
        QFile::remove(planted);
        ::unlink(QFile::encodeName(planted).constData());
    });
    if (hardLink)
        QVERIFY(::link(QFile::encodeName(target).constData(), QFile::encodeName(planted).constData()) == 0);
    else
        QVERIFY(QFile::link(target, planted));

    auto client = HelperClient::launch(helperPath());
    QCOMPARE(client->waitReady(10000), starts);
    if (starts) {
        if (planted.endsWith(u"routes.journal"_s)) {
            QCOMPARE(client->createRoute(hostRoute("203.0.113.9", "tun0")).errnum, ENOSPC);
        } else if (planted.endsWith(u"entries"_s)) {
            QVERIFY(!client->putEntry(u"e1"_s, dial::EntryProperties()).ok);
        } else if (planted.startsWith(u"/var/log/"_s)) {
            // Changes that are logged go through; the log is just not written.
            QVERIFY(client->createRoute(hostRoute("203.0.113.9", "tun0")).ok);
            QVERIFY(client->deleteRoute(hostRoute("203.0.113.9", "tun0")).ok);
            QVERIFY(client->call(u"logTail"_s, {{u"lines"_s, 10}}).value(u"ok"_s).toBool());
        } else {
            QVERIFY(!client->writeMachineSettings({{u"apptype"_s, u"1"_s}}).ok);
        }
        QCOMPARE(client->call(u"ping"_s).value(u"ok"_s).toBool(), true);
    } else {
        QVERIFY2(client->failure().contains(planted), qPrintable(client->failure())); // says which path, and why
    }
    client.reset();
    QCOMPARE(routes(), m_routesBefore);
    QFile v(victim);
    QVERIFY(v.open(QIODevice::ReadOnly));
    QCOMPARE(v.readAll(), QByteArray("precious\n"));
    QCOMPARE(QDir(elsewhere.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{u"victim"_s});
}

void TestHelper::logTellsTheClientItsOwnSession()
{
    // The helper's log is root's, readable by the group adm; its lines
    // reach the client only through logTail, and only those of the client's
    // own session: not what a new helper did about an earlier one's
    // leftovers before it greeted.
    QDir(u"/var/log/nivora"_s).removeRecursively();
    auto client = HelperClient::launch(helperPath());
    QVERIFY(client->waitReady(10000));
    QVERIFY(client->createRoute(hostRoute("203.0.113.9", "tun0")).ok);
    ::kill(client->childPid(), SIGKILL); // the next helper finds the route in the journal
    QTRY_COMPARE_WITH_TIMEOUT(client->restarts(), 1, 10000);
    QVERIFY(client->createRoute(hostRoute("203.0.113.10", "tun0")).ok);

    bool answered = false;
    QStringList tail;
    QString error;
    client->logTail(MaxLogTailLines, [&](const QStringList &lines, const QString &why) {
        answered = true;
        tail = lines;
        error = why;
    });
    QVERIFY(!answered); // answered from the event loop, never while asked
    QTRY_VERIFY(answered);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QString lines = tail.join(u'\n');
    QVERIFY2(lines.contains(u"serving the client"_s) && lines.contains(u"created route 203.0.113.10/32"_s),
             qPrintable(lines));
    QVERIFY2(!lines.contains(u"restoring what an earlier helper left"_s), qPrintable(lines));
    QVERIFY(!lines.contains(u"203.0.113.9/32"_s));
    QVERIFY(QRegularExpression(u"^\\d{4}-\\d\\d-\\d\\dT[^ ]+ info nivora\\.helper: serving the client$"_s,
                               QRegularExpression::MultilineOption)
                .match(lines)
                .hasMatch());
    QVERIFY(client->deleteRoute(hostRoute("203.0.113.10", "tun0")).ok);
    client.reset();

    // The file keeps both sessions, the earlier helper's leftovers included.
    QFile log(u"/var/log/nivora/helper.log"_s);
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    QVERIFY2(text.contains("restoring what an earlier helper left") && text.contains("created route 203.0.113.10/32"),
             text.constData());
    struct stat dir {};
    struct stat file {};
    QCOMPARE(::lstat("/var/log/nivora", &dir), 0);
    QCOMPARE(::lstat("/var/log/nivora/helper.log", &file), 0);
    QCOMPARE(dir.st_mode & 07777, mode_t(02750));
    QCOMPARE(file.st_mode & 07777, mode_t(0640));
    QCOMPARE(dir.st_uid, uid_t(0));
    QCOMPARE(file.st_uid, uid_t(0));
    if (const struct group *adm = ::getgrnam("adm")) {
        QCOMPARE(dir.st_gid, adm->gr_gid);
        QCOMPARE(file.st_gid, adm->gr_gid);
    }
}

void TestHelper::logTailStartsNoHelper()
{
    // The diagnostic summary asks for the helper's lines: without a helper
    // there is nothing to ask, and no administrator prompt for it.
    auto client = HelperClient::launch(helperPath());
    bool answered = false;
    QString error;
    client->logTail(10, [&](const QStringList &, const QString &why) {
        answered = true;
        error = why;
    });
    QTRY_VERIFY(answered);
    QVERIFY(!error.isEmpty());
    QVERIFY(!client->started());
}

void TestHelper::routesGoWithAForeignInterface()
{
    // Routes of ours through an interface that is not one of the helper's
    // links (a Wi-Fi that drops, a dock unplugged) vanish with it; the
    // journal forgets them then, so interfaces that come and go do not
    // make it grow.
    auto client = HelperClient::launch(helperPath());
    QVERIFY(client->waitReady(10000));
    for (int cycle = 0; cycle < 3; ++cycle) {
        ip({u"link"_s, u"add"_s, u"dum0"_s, u"type"_s, u"veth"_s, u"peer"_s, u"name"_s, u"dum1"_s});
        ip({u"link"_s, u"set"_s, u"dum0"_s, u"up"_s});
        const QList<RouteRow> rows = hostRoutes("10.98.0.0", 500, "dum0");
        QCOMPARE(client->createRoutes(rows).succeeded, 500);
        ip({u"link"_s, u"del"_s, u"dum0"_s});
        QTRY_VERIFY_WITH_TIMEOUT(
            [] {
                RouteJournal journal(u"/run/razuvudivir/routes.journal"_s);
                journal.load();
                return journal.created().isEmpty();
            }(),
            5000);
    }
    client.reset();
    QCOMPARE(routes(), m_routesBefore);
}

void TestHelper::defaultRouteBackBeforeUs_data()
{
    QTest::addColumn<QString>("gateway"); // of the default route its owner puts back
    QTest::addColumn<bool>("killHelper"); // the next helper's undo instead of the client's request
    QTest::newRow("the same route, put back by the client") << u"192.0.2.1"_s << false;
    QTest::newRow("through another gateway, put back by the client") << u"192.0.2.254"_s << false;
    QTest::newRow("through another gateway, the helper killed") << u"192.0.2.254"_s << true;
}

void TestHelper::defaultRouteBackBeforeUs()
{
    // Stop-local took the default route away; a DHCP client or
    // NetworkManager put one back (a renewal: the same route; a new lease:
    // another gateway). Putting ours back then adds nothing (no second
    // default through a gateway that may be gone), and the journal lets it
    // go, so IPv6 is let back and the packet filter's table goes.
    QFETCH(QString, gateway);
    QFETCH(bool, killHelper);
    ip({u"neigh"_s, u"replace"_s, u"192.0.2.254"_s, u"lladdr"_s, u"02:00:5e:00:00:fe"_s, u"dev"_s, u"lan0"_s,
        u"nud"_s, u"permanent"_s});
    auto client = HelperClient::launch(helperPath());
    QVERIFY(client->waitReady(10000));
    const RouteRow anyDefault = anyDefaultRoute();
    QVERIFY(client->deleteRoute(anyDefault).ok);
    QVERIFY(!nivora::test::nftHelperTable().isEmpty()); // IPv6 kept off the Internet meanwhile
    ip({u"route"_s, u"add"_s, u"default"_s, u"via"_s, gateway, u"dev"_s, u"lan0"_s, u"proto"_s, u"dhcp"_s,
        u"metric"_s, u"100"_s});
    if (killHelper) {
        ::kill(client->childPid(), SIGKILL);
        client.reset();
        auto next = HelperClient::launch(helperPath());
        QVERIFY(next->waitReady(10000));
    } else {
        RouteRow back = hostRoute("0.0.0.0", "lan0");
        back.mask = 0;
        back.gateway = addr("192.0.2.1");
        client->createRoute(back); // refused (it is there) or not made: either way nothing changes
    }
    QTRY_VERIFY_WITH_TIMEOUT(nivora::test::nftHelperTable().isEmpty(), 5000);
    const QByteArray now = routes();
    const QByteArray now4 = ip({u"-4"_s, u"route"_s, u"show"_s});
    QCOMPARE(now4.count("default via"), 1);
    QVERIFY2(now4.contains((u"default via "_s + gateway + u" dev lan0 proto dhcp metric 100"_s).toLatin1()),
             now4.constData());
    QVERIFY(!now.contains("unreachable"));
    client.reset();
    QCOMPARE(routes(), now); // the client's end changes nothing more
    // The test's own default route again, for the next test.
    ip({u"route"_s, u"del"_s, u"default"_s});
    ip({u"route"_s, u"add"_s, u"default"_s, u"via"_s, u"192.0.2.1"_s, u"dev"_s, u"lan0"_s, u"proto"_s, u"dhcp"_s,
        u"metric"_s, u"100"_s});
    ip({u"neigh"_s, u"del"_s, u"192.0.2.254"_s, u"dev"_s, u"lan0"_s});
}

void TestHelper::hostileRequests_data()
{
    QTest::addColumn<QJsonObject>("request");
    QTest::addColumn<QByteArray>("attachment");
    const QJsonArray good = toJson(hostRoute("203.0.113.77", "tun0"));
    auto with = [&](int field, const QJsonValue &v) {
        QJsonArray row = good;
        row[field] = v;
        return QJsonObject{{u"op"_s, u"createRoute"_s}, {u"args"_s, QJsonObject{{u"row"_s, row}}}};
    };
    QTest::newRow("unknown operation") << QJsonObject{{u"op"_s, u"runShell"_s}, {u"args"_s, QJsonObject{}}} << QByteArray();
    QTest::newRow("no operation") << QJsonObject{} << QByteArray();
    QTest::newRow("address out of range") << with(0, 4294967296.0) << QByteArray();
    QTest::newRow("address as text with a command") << with(0, u"203.0.113.7;reboot"_s) << QByteArray();
    QTest::newRow("negative address") << with(0, -1) << QByteArray();
    QTest::newRow("mask with a hole") << with(1, qint64(0xff00ffff)) << QByteArray();
    QTest::newRow("host bits outside the mask") << with(1, qint64(0xffffff00)) << QByteArray();
    QTest::newRow("interface that is not there") << with(3, 65540000) << QByteArray();
    QTest::newRow("negative interface") << with(3, -1) << QByteArray();
    QTest::newRow("huge metric") << with(6, 1e12) << QByteArray();
    QTest::newRow("fractional type") << with(4, 1.5) << QByteArray();
    QTest::newRow("broadcast type") << with(4, 3) << QByteArray();
    QTest::newRow("other table") << with(7, 100) << QByteArray();
    QTest::newRow("short row") << QJsonObject{{u"op"_s, u"createRoute"_s},
                                              {u"args"_s, QJsonObject{{u"row"_s, QJsonArray{1, 2, 3}}}}} << QByteArray();
    QJsonArray tooMany;
    for (int i = 0; i < MaxBatchRows + 1; ++i)
        tooMany.append(good);
    QTest::newRow("too many rows") << QJsonObject{{u"op"_s, u"createRoutes"_s},
                                                  {u"args"_s, QJsonObject{{u"rows"_s, tooMany}}}} << QByteArray();
    QTest::newRow("one bad row spoils the batch")
        << QJsonObject{{u"op"_s, u"createRoutes"_s},
                       {u"args"_s, QJsonObject{{u"rows"_s, QJsonArray{good, QJsonArray{u"x"_s}}}}}} << QByteArray();
    QTest::newRow("dns of an unknown adapter")
        << QJsonObject{{u"op"_s, u"setAdapterDns"_s},
                       {u"args"_s, QJsonObject{{u"adapter"_s, u"../../etc"_s}, {u"servers"_s, QJsonArray{u"1.1.1.1"_s}}}}} << QByteArray();
    QTest::newRow("dns server with a newline")
        << QJsonObject{{u"op"_s, u"setAdapterDns"_s},
                       {u"args"_s, QJsonObject{{u"adapter"_s, u"lan0"_s},
                                               {u"servers"_s, QJsonArray{u"1.1.1.1\nnameserver 6.6.6.6"_s}}}}} << QByteArray();
    QTest::newRow("machine value of another name")
        << QJsonObject{{u"op"_s, u"writeMachineSettings"_s},
                       {u"args"_s, QJsonObject{{u"values"_s, QJsonArray{QJsonArray{u"../../etc/x"_s, u"1"_s}}}}}} << QByteArray();
    QTest::newRow("machine value too long")
        << QJsonObject{{u"op"_s, u"writeMachineSettings"_s},
                       {u"args"_s, QJsonObject{{u"values"_s, QJsonArray{QJsonArray{u"apptype"_s, QString(5000, u'x')}}}}}} << QByteArray();

    // Packed rows beside the request: the count must match, every field in range.
    const RouteRow goodRow = hostRoute("203.0.113.78", "tun0");
    auto packed = [](const QJsonValue &count) {
        return QJsonObject{{u"op"_s, u"createRoutes"_s}, {u"args"_s, QJsonObject{{u"rowCount"_s, count}}}};
    };
    QTest::newRow("packed: fewer rows than announced") << packed(2) << packRoutes({goodRow});
    QTest::newRow("packed: more rows than announced") << packed(1) << packRoutes({goodRow, goodRow});
    QTest::newRow("packed: a torn row") << packed(1) << packRoutes({goodRow}).chopped(1);
    QTest::newRow("packed: count as text") << packed(u"1"_s) << packRoutes({goodRow});
    QTest::newRow("packed: negative count") << packed(-1) << QByteArray();
    QTest::newRow("packed: no rows at all") << packed(1) << QByteArray();
    QTest::newRow("packed: beyond the limit") << packed(MaxBatchRows + 1)
                                              << packRoutes(QList<RouteRow>(MaxBatchRows + 1, goodRow));
    QByteArray wideInterface = packRoutes({goodRow});
    wideInterface[12] = '\x80'; // interface index 2^31 and more
    QTest::newRow("packed: interface out of range") << packed(1) << wideInterface;

    // Stop-local's block: hosts packed beside the request, each one host
    // elsewhere; the flag a flag.
    auto block = [](const QJsonValue &on, const QJsonValue &count) {
        return QJsonObject{{u"op"_s, u"setLocalBlock"_s}, {u"args"_s, QJsonObject{{u"on"_s, on}, {u"hostCount"_s, count}}}};
    };
    const quint32 host = addr("203.0.113.50");
    QTest::newRow("block: fewer hosts than announced") << block(true, 2) << packAddresses({host});
    QTest::newRow("block: a torn address") << block(true, 1) << packAddresses({host}).chopped(1);
    QTest::newRow("block: flag as text") << block(u"yes"_s, 1) << packAddresses({host});
    QTest::newRow("block: no count") << block(true, QJsonValue()) << packAddresses({host});
    QTest::newRow("block: beyond the limit") << block(true, MaxBlockHosts + 1)
                                             << packAddresses(QList<quint32>(MaxBlockHosts + 1, host));
    for (const char *bad : {"0.0.0.0", "127.0.0.1", "224.0.0.251", "255.255.255.255"})
        QTest::addRow("block: %s as an allowed host", bad) << block(true, 2) << packAddresses({host, addr(bad)});

    // Dial entries: names become paths and link names, properties and
    // credentials end up in pppd's files.
    const QJsonObject props = toJson(dial::EntryProperties());
    auto entry = [&](const QJsonValue &name, const QJsonValue &p) {
        return QJsonObject{{u"op"_s, u"putEntry"_s}, {u"args"_s, QJsonObject{{u"name"_s, name}, {u"props"_s, p}}}};
    };
    auto propsWith = [&](const QString &key, const QJsonValue &v) {
        QJsonObject p = props;
        p.insert(key, v);
        return p;
    };
    QTest::newRow("entry name climbing out") << entry(u"../../etc"_s, props) << QByteArray();
    QTest::newRow("entry name with a blank") << entry(u"a b"_s, props) << QByteArray();
    QTest::newRow("entry name too long") << entry(QString(33, u'a'), props) << QByteArray();
    QTest::newRow("entry name not text") << entry(12, props) << QByteArray();
    QTest::newRow("unknown tunnel kind") << entry(u"e1"_s, propsWith(u"strategy"_s, 3)) << QByteArray();
    QTest::newRow("flag as text") << entry(u"e1"_s, propsWith(u"requireDataEncryption"_s, u"yes"_s)) << QByteArray();
    QTest::newRow("server too long") << entry(u"e1"_s, propsWith(u"localPhoneNumber"_s, QString(300, u'1'))) << QByteArray();
    QTest::newRow("credentials for no entry")
        << QJsonObject{{u"op"_s, u"putCredentials"_s},
                       {u"args"_s, QJsonObject{{u"name"_s, u"none"_s}, {u"userName"_s, u"a"_s}, {u"password"_s, u"b"_s}}}} << QByteArray();
    QTest::newRow("dial of no entry")
        << QJsonObject{{u"op"_s, u"dial"_s}, {u"args"_s, QJsonObject{{u"name"_s, u"none"_s}}}} << QByteArray();
    QTest::newRow("hang-up of handle 0")
        << QJsonObject{{u"op"_s, u"hangUp"_s}, {u"args"_s, QJsonObject{{u"handle"_s, 0}}}} << QByteArray();
    QTest::newRow("no line count") << QJsonObject{{u"op"_s, u"logTail"_s}, {u"args"_s, QJsonObject{}}} << QByteArray();
    QTest::newRow("too many lines")
        << QJsonObject{{u"op"_s, u"logTail"_s}, {u"args"_s, QJsonObject{{u"lines"_s, 1e9}}}} << QByteArray();
    QTest::newRow("fractional handle")
        << QJsonObject{{u"op"_s, u"linkStatus"_s}, {u"args"_s, QJsonObject{{u"handle"_s, 1.5}}}} << QByteArray();
}

void TestHelper::hostileRequests()
{
    QFETCH(QJsonObject, request);
    QFETCH(QByteArray, attachment);
    auto client = HelperClient::launch(helperPath());
    QVERIFY(client->waitReady(10000));
    const QJsonObject response =
        client->call(request.value(u"op"_s).toString(), request.value(u"args"_s).toObject(), attachment);
    QCOMPARE(response.value(u"ok"_s).toBool(), false);
    QVERIFY(!response.value(u"error"_s).toString().isEmpty());
    // The helper is still there and nothing changed.
    QCOMPARE(client->call(u"ping"_s).value(u"ok"_s).toBool(), true);
    QCOMPARE(routes(), m_routesBefore);
    QCOMPARE(resolvConf(), OriginalResolvConf);
    QVERIFY(!QFile::exists(u"/var/lib/razuvudivir/machine.ini"_s));
    QVERIFY(nivora::test::nftHelperTable().isEmpty());
}

void TestHelper::brokenFrameEndsTheSession()
{
    pid_t pid = 0;
    const int fd = spawnHelper({}, &pid);
    QVERIFY(fd >= 0);
    QJsonObject hello;
    QVERIFY(readFrame(fd, &hello, 10000));
    QVERIFY(writeFrame(fd, {{u"op"_s, u"createRoute"_s}, {u"args"_s, QJsonObject{{u"row"_s, toJson(hostRoute("203.0.113.88", "tun0"))}}}}, 1000));
    QJsonObject answer;
    QVERIFY(readFrame(fd, &answer, 5000));
    QVERIFY(answer.value(u"ok"_s).toBool());
    // A length far beyond the limit: the helper drops the session and undoes.
    const char huge[] = {'\x7f', '\xff', '\xff', '\xff', 'x'};
    QCOMPARE(::send(fd, huge, sizeof(huge), MSG_NOSIGNAL), ssize_t(sizeof(huge)));
    QVERIFY(waitForExit(pid, 10000));
    ::close(fd);
    QCOMPARE(routes(), m_routesBefore);
}

void TestHelper::refusesStrangers_data()
{
    QTest::addColumn<QList<QByteArray>>("prefix");
    QTest::addColumn<QList<QByteArray>>("env");
    QTest::addColumn<uint>("peerUid");
    QTest::addColumn<bool>("served");
    const QList<QByteArray> direct;
    // A process in between: the peer is not the helper's parent.
    QTest::newRow("peer is not the parent") << QList<QByteArray>{"/bin/sh", "-c", "\"$0\"; exit $?"}
                                            << QList<QByteArray>{} << 0u << false;
    // A root client that was itself started through pkexec hands its
    // PKEXEC_UID down: it is still our own user.
    QTest::newRow("root client with an inherited PKEXEC_UID") << direct << QList<QByteArray>{"PKEXEC_UID=12345"}
                                                              << 0u << true;
    QTest::newRow("the user pkexec named") << direct << QList<QByteArray>{"PKEXEC_UID=12345"} << 12345u << true;
    QTest::newRow("not the user pkexec named") << direct << QList<QByteArray>{"PKEXEC_UID=54321"} << 12345u << false;
    QTest::newRow("another user, no pkexec") << direct << QList<QByteArray>{"PATH=/usr/bin:/bin"} << 12345u << false;
}

void TestHelper::refusesStrangers()
{
    QFETCH(QList<QByteArray>, prefix);
    QFETCH(QList<QByteArray>, env);
    QFETCH(uint, peerUid);
    QFETCH(bool, served);
    pid_t pid = 0;
    const int fd = spawnHelper(prefix, &pid, env, uid_t(peerUid));
    QVERIFY(fd >= 0);
    QJsonObject hello;
    QCOMPARE(readFrame(fd, &hello, 10000), served);
    ::close(fd); // a helper that serves leaves when its client goes
    int status = 0;
    QVERIFY(waitForExit(pid, 10000, &status));
    QCOMPARE(WIFEXITED(status) && WEXITSTATUS(status) == 0, served);
}

void TestHelper::machineStoreStartsNoHelper()
{
    // The close of a run that never needed the helper: no helper (and so no
    // administrator prompt) for the window's selections.
    auto client = HelperClient::launch(helperPath());
    const OpResult r = client->writeMachineSettings({{u"AREACombobox2"_s, u"2"_s}});
    QVERIFY(!r.ok);
    QCOMPARE(r.errnum, EAGAIN);
    QVERIFY(!client->started());
    QVERIFY(!QFile::exists(u"/var/lib/razuvudivir/machine.ini"_s));
}

void TestHelper::machineSettingsThroughHelper()
{
    auto client = HelperClient::launch(helperPath());
    QVERIFY(client->waitReady(10000));
    const OpResult r = client->writeMachineSettings({{u"AREACombobox2"_s, u"2"_s}, {u"gamenameinfo"_s, u"魔兽, 世界"_s}});
    QVERIFY2(r.ok, qPrintable(r.error));
    QFile f(u"/var/lib/razuvudivir/machine.ini"_s);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    QVERIFY(text.contains("AREACombobox2=2"));
    QFile::remove(u"/var/lib/razuvudivir/machine.ini"_s);
}

void TestHelper::helperUnavailable_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("program missing") << u"/nonexistent/nivora-helper"_s;
    QTest::newRow("refused, as pkexec exits when the prompt is cancelled") << u"/bin/false"_s;
}

void TestHelper::helperUnavailable()
{
    QFETCH(QString, program);
    auto client = HelperClient::launch(program);
    // Long enough that a client waiting out the time would be noticed: the
    // state below shows it knew the helper was gone rather than timing out.
    client->setStartTimeout(600000);
    // Reads still work; every change fails at once with a clear reason.
    QVERIFY(client->routeTable().has_value());
    const OpResult r = client->createRoute(hostRoute("203.0.113.99", "tun0"));
    QVERIFY(!r.ok);
    QCOMPARE(r.errnum, EPERM);
    QVERIFY(!r.error.isEmpty());
    QCOMPARE(client->state(), HelperClient::State::Failed);
    QCOMPARE(client->createRoutes({hostRoute("203.0.113.98", "tun0")}).failed, 1);
    QCOMPARE(routes(), m_routesBefore);
}

// The client stand-in of undoWhenClientIsKilled: make the changes, say so,
// and wait to be killed.
static int actAsClient()
{
    auto client = HelperClient::launch(helperPath());
    if (!client->waitReady(10000))
        return 1;
    const QString changed = makeChanges(*client);
    if (!changed.isEmpty()) {
        std::printf("failed %s\n", qPrintable(changed));
        std::fflush(stdout);
        return 1;
    }
    std::printf("changed %d\n", int(client->childPid()));
    std::fflush(stdout);
    for (;;)
        ::pause();
}

int main(int argc, char *argv[])
{
    if (argc == 2 && qstrcmp(argv[1], "--act-as-client") == 0) {
        QCoreApplication app(argc, argv);
        return actAsClient();
    }
    const QString error = nivora::test::enterPrivateNamespaces();
    if (!error.isEmpty()) {
        std::fprintf(stderr, "FAIL: cannot make private namespaces (run as root): %s\n", qPrintable(error));
        return 1;
    }
    // Orphaned helpers are reparented to this process, so it can wait for them.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    QCoreApplication app(argc, argv);
    TestHelper tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_helper.moc"
