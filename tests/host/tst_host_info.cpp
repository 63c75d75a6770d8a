// SPDX-License-Identifier: MIT
#include "host_info.h"
#include "net_platform.h"
#include "netns_sandbox.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <sched.h>
#include <unistd.h>

using namespace nivora;
using namespace nivora::net;
using namespace Qt::StringLiterals;

namespace {

// Tests the facts reported about the host: name lookup, system name, machine width, computer name,
// first gateway with its hardware address, and user SID. main() calls isolate() before anything
// else and keeps the outcome here; empty means success, and the tests that rely on the isolation
// fail with this text otherwise. Lookup tests install a SlowResolver, which cleanup() clears
// again, and the gateway tests read tables from a TablePlatform.
QString g_isolation = u"main() did not run"_s;

// A machine's tables held in memory; only what the host facts read.
class TablePlatform : public NetPlatform
{
public:
    // No value stands for a table that cannot be read, which is a different case from an empty
    // list.
    std::optional<QList<RouteRow>> routes;
    std::optional<QList<Adapter>> adapterList;

    std::optional<QList<RouteRow>> routeTable() override { return routes; }
    std::optional<QList<Adapter>> adapters() override { return adapterList; }

    // The remaining overrides are there only to make the class concrete; they change nothing and
    // report no tables.
    OpResult createRoute(const RouteRow &) override { return {}; }
    OpResult deleteRoute(const RouteRow &) override { return {}; }
    BatchResult createRoutes(const QList<RouteRow> &) override { return {}; }
    BatchResult deleteRoutes(const QList<RouteRow> &) override { return {}; }
    std::optional<QList<LocalAddress>> addressTable() override { return std::nullopt; }
    std::optional<QList<Neighbour>> neighbourTable() override { return std::nullopt; }
    std::optional<AdapterDns> adapterDns(const QString &) override { return std::nullopt; }
    OpResult setAdapterDns(const QString &, const QStringList &) override { return {}; }
    OpResult restoreAdapterDns(const QString &) override { return {}; }
    OpResult writeMachineSettings(const QList<std::pair<QString, QString>> &) override { return {}; }
};

quint32 ip(const char *text)
{
    // value() throws on a malformed literal, so a typo in a test does not pass as some address.
    return parseDottedQuad(QString::fromLatin1(text)).value();
}

// A null gateway becomes 0, an on-link row. The interface index is the same for every row, and
// adapter() sets none, so the cases tie a route to an adapter by gateway address alone.
RouteRow route(const char *dest, int prefix, const char *gateway)
{
    RouteRow r;
    r.destination = ip(dest);
    r.mask = maskOfPrefix(prefix);
    r.gateway = gateway ? ip(gateway) : 0;
    r.ifindex = 2;
    return r;
}

Adapter adapter(const char *name, QList<quint32> gateways, QByteArray hwaddr)
{
    Adapter a;
    a.name = QString::fromLatin1(name);
    a.gateways = std::move(gateways);
    a.hwaddr = std::move(hwaddr);
    return a;
}

const QByteArray mac = QByteArray::fromHex("001a2b3c4d5e");

// A resolver that answers 192.0.2.99 once the test releases it, or by itself
// after `answerMs` (a name server far slower than the caller may wait). Its
// state is shared with the lookup, which may outlive the call.
class SlowResolver
{
public:
    explicit SlowResolver(int answerMs)
        : m_state(std::make_shared<State>())
    {
        m_state->answerMs = answerMs;
    }
    // Wakes a lookup that is still waiting, so an abandoned one ends now instead of sleeping out
    // its answerMs.
    ~SlowResolver() { release(); }

    void install() const
    {
        // The lambda holds its own reference to the state, so a lookup that outlives this object
        // still has a valid mutex and flags.
        setIpv4Resolver([state = m_state](const QByteArray &) -> std::optional<quint32> {
            std::unique_lock lock(state->mutex);
            ++state->calls;
            // The wait gives up the mutex while it sleeps, which lets release() and calls() in.
            // The predicate covers a release that came before the wait as well as spurious
            // wake-ups. Release and timeout lead to the same answer.
            state->wake.wait_for(lock, std::chrono::milliseconds(state->answerMs), [&] { return state->released; });
            state->returned = true;
            return ip("192.0.2.99");
        });
    }
    // Const because it changes only the shared state, so tests can keep the resolver itself const.
    // Releasing twice is harmless, and the destructor relies on that.
    void release() const
    {
        const std::lock_guard lock(m_state->mutex);
        m_state->released = true;
        m_state->wake.notify_all();
    }
    int calls() const
    {
        const std::lock_guard lock(m_state->mutex);
        return m_state->calls;
    }
    bool returned() const
    {
        // True means the resolver has passed its wait and is about to hand back its answer, not
        // that the caller has received it.
        const std::lock_guard lock(m_state->mutex);
        return m_state->returned;
    }

private:
    struct State
    {
        std::mutex mutex;
        std::condition_variable wake;
        int answerMs = 0;
        bool released = false;
        bool returned = false;
        int calls = 0;
    };
    std::shared_ptr<State> m_state;
};

} // namespace

using Routes = std::optional<QList<RouteRow>>;
using Adapters = std::optional<QList<Adapter>>;
// addColumn() and QFETCH carry these optionals through QMetaType, so gateway_data() needs both
// declared.
Q_DECLARE_METATYPE(Routes)
Q_DECLARE_METATYPE(Adapters)

class TestHostInfo : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs this after every test function and data row, even a failed one, so a fake
    // resolver never leaks into the next case.
    void cleanup() { setIpv4Resolver({}); }
    void resolveipv4_data();
    void resolveipv4();
    void literalAddressNeedsNoLookup_data();
    void literalAddressNeedsNoLookup();
    void windowTurnsDuringLookup();
    void slowLookupGivesUpAtLimit();
    void osproductname_data();
    void osproductname();
    void is64bitmachine_data();
    void is64bitmachine();
    void computernameKeepsFifteenCharacters();
    void gateway_data();
    void gateway();
    void usersidtextUsesRealUid();
};

void TestHostInfo::resolveipv4_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("resolves");
    QTest::addColumn<QString>("address");
    QTest::newRow("dotted address gives itself") << u"192.0.2.7"_s << true << u"192.0.2.7"_s;
    QTest::newRow("localhost") << u"localhost"_s << true << u"127.0.0.1"_s;
    // The private resolv.conf points at loopback in a network of this test's
    // own, so the failed lookup sends nothing anywhere.
    QTest::newRow("unknown name") << u"no-such-host.invalid"_s << false << QString();
    QTest::newRow("empty") << QString() << false << QString();
    // A valid address, but with no IPv4 form to return, so it counts as a failure.
    QTest::newRow("IPv6 only") << u"::1"_s << false << QString();
}

void TestHostInfo::resolveipv4()
{
    // Without the private network and resolv.conf the unknown name could be sent to a real name
    // server, so fail before any lookup.
    if (!g_isolation.isEmpty())
        QFAIL(qPrintable(g_isolation));
    QFETCH(QString, name);
    QFETCH(bool, resolves);
    QFETCH(QString, address);
    // A preset text shows that a failed lookup leaves the output untouched; an empty one could not
    // tell that from being cleared.
    QString out = u"unchanged"_s;
    QCOMPARE(nivora::resolveipv4(name, out), resolves);
    QCOMPARE(out, resolves ? address : u"unchanged"_s);
}

void TestHostInfo::literalAddressNeedsNoLookup_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("address");
    QTest::newRow("dotted quad") << u"192.0.2.7"_s << u"192.0.2.7"_s;
    // In the short form the last number fills all remaining bytes, so 127.1 is 127.0.0.1.
    QTest::newRow("short form") << u"127.1"_s << u"127.0.0.1"_s;
}

void TestHostInfo::literalAddressNeedsNoLookup()
{
    QFETCH(QString, name);
    QFETCH(QString, address);
    // The resolver would take 5000 ms against a limit of 100 ms, so a literal that went through it
    // would fail the call as well as the count.
    const SlowResolver resolver(5000);
    resolver.install();
    QString out;
    QVERIFY(nivora::resolveipv4(name, out, 100));
    QCOMPARE(out, address);
    QCOMPARE(resolver.calls(), 0);
}

void TestHostInfo::windowTurnsDuringLookup()
{
    // The lookup stalls until a timer of the waiting thread has fired a few
    // times and releases it; a wait that blocks the thread sees no tick.
    const SlowResolver resolver(3000);
    resolver.install();
    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, this, [&] {
        // The fifth tick, about 50 ms in, releases the lookup; later ticks only count.
        if (++ticks == 5)
            resolver.release();
    });
    timer.start(10);
    QString out;
    QVERIFY(nivora::resolveipv4(u"slow.example"_s, out));
    // This is the check that matters: if the wait blocked the thread, the resolver would still
    // answer by itself after 3 seconds and the address would be right, but no tick would have been
    // counted.
    QVERIFY(ticks >= 5);
    QCOMPARE(out, u"192.0.2.99"_s);
}

void TestHostInfo::slowLookupGivesUpAtLimit()
{
    const SlowResolver resolver(3000);
    resolver.install();
    QString out = u"unchanged"_s;
    // The limit of 200 ms is far below the 3000 ms the resolver needs, so the call has to give up
    // first.
    QVERIFY(!nivora::resolveipv4(u"slow.example"_s, out, 200));
    QCOMPARE(out, u"unchanged"_s);

    // The abandoned lookup still answers later; that answer goes nowhere.
    resolver.release();
    // Wait until the late answer exists, then run pending events, so that a result delivered
    // through the event loop would have reached the output before the last comparison.
    QTRY_VERIFY(resolver.returned());
    QCoreApplication::processEvents();
    QCOMPARE(out, u"unchanged"_s);
}

void TestHostInfo::osproductname_data()
{
    QTest::addColumn<QByteArray>("osRelease");
    QTest::addColumn<QString>("name");
    QTest::newRow("double quotes") << QByteArray("NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 "
                                                 "(bookworm)\"\nID=debian\n")
                                   << u"Debian GNU/Linux 12 (bookworm)"_s;
    QTest::newRow("single quotes") << QByteArray("PRETTY_NAME='Fedora Linux 40'\n") << u"Fedora Linux 40"_s;
    QTest::newRow("unquoted") << QByteArray("PRETTY_NAME=Arch\n") << u"Arch"_s;
    // The file holds a backslash before each inner quote, and the expected name has them removed.
    // It also ends without a newline, so the last line must count without one.
    QTest::newRow("escaped quote") << QByteArray("PRETTY_NAME=\"Some \\\"X\\\" OS\"") << u"Some \"X\" OS"_s;
    QTest::newRow("utf-8") << QByteArray("PRETTY_NAME=\"深度 Deepin 23\"\n") << u"深度 Deepin 23"_s;
    QTest::newRow("key missing: the os-release default") << QByteArray("NAME=Foo\n") << u"Linux"_s;
    // An empty value is kept and not replaced by the default, so osproductname() expects just a
    // space and the width here.
    QTest::newRow("empty value") << QByteArray("PRETTY_NAME=\"\"\n") << QString();
}

void TestHostInfo::osproductname()
{
    QFETCH(QByteArray, osRelease);
    QFETCH(QString, name);
    QTemporaryDir dir;
    QFile f(dir.filePath(u"os-release"_s));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(osRelease);
    f.close();
    // Taken from the running system, so the test holds on 32-bit and 64-bit machines alike.
    const QString width = is64bitos() ? u"(64)"_s : u"(32)"_s;
    QCOMPARE(nivora::osproductname(f.fileName()), name + u' ' + width);
    // A file that cannot be opened gives the same default name as a file without the key.
    QCOMPARE(nivora::osproductname(dir.filePath(u"missing"_s)), u"Linux "_s + width);
}

void TestHostInfo::is64bitmachine_data()
{
    QTest::addColumn<QString>("machine");
    QTest::addColumn<bool>("wide");
    QTest::newRow("x86_64") << u"x86_64"_s << true;
    QTest::newRow("aarch64") << u"aarch64"_s << true;
    QTest::newRow("ppc64le") << u"ppc64le"_s << true;
    QTest::newRow("s390x") << u"s390x"_s << true;
    QTest::newRow("i686") << u"i686"_s << false;
    QTest::newRow("armv7l") << u"armv7l"_s << false;
    QTest::newRow("empty") << QString() << false;
}

void TestHostInfo::is64bitmachine()
{
    QFETCH(QString, machine);
    QFETCH(bool, wide);
    QCOMPARE(nivora::is64bitmachine(machine), wide);
}

void TestHostInfo::computernameKeepsFifteenCharacters()
{
    // Outside its own UTS namespace this test would rename the real machine, so it must not go on.
    if (!g_isolation.isEmpty())
        QFAIL(qPrintable(g_isolation));
    // The host name belongs to this test's own UTS namespace.
    const QByteArray longName = "nivora-test-host-with-a-long-name";
    QCOMPARE(::sethostname(longName.constData(), static_cast<size_t>(longName.size())), 0);
    // The 33 characters set above are cut after the fifteenth, in the middle of "host".
    QCOMPARE(computername(), u"nivora-test-hos"_s);
    QCOMPARE(::sethostname("box", 3), 0);
    // A name below the limit comes back as it is, without padding.
    QCOMPARE(computername(), u"box"_s);
}

void TestHostInfo::gateway_data()
{
    QTest::addColumn<Routes>("routes");
    QTest::addColumn<Adapters>("adapters");
    QTest::addColumn<QString>("gateway");
    QTest::addColumn<QString>("hwaddr");

    const QList<RouteRow> defaultFirst{route("0.0.0.0", 0, "192.0.2.1"), route("192.0.2.0", 24, nullptr)};
    // The wireless adapter comes before the wired one, so the default case passes only if the
    // adapter is found by its gateway and not by its position.
    const QList<Adapter> machine{adapter("lo", {}, QByteArray(6, '\0')),
        adapter("wlan0", {ip("198.51.100.1")}, QByteArray::fromHex("aabbccddeeff")),
        adapter("eth0", {ip("192.0.2.1")}, mac)};

    QTest::newRow("default route") << Routes(defaultFirst) << Adapters(machine) << u"192.0.2.1"_s
                                   << u"00-1A-2B-3C-4D-5E"_s;
    QTest::newRow("table unreadable") << Routes() << Adapters(machine) << QString() << QString();
    QTest::newRow("table empty") << Routes(QList<RouteRow>{}) << Adapters(machine) << QString() << QString();
    QTest::newRow("first row is not a default route, taken all the same")
        << Routes(QList<RouteRow>{route("10.0.0.0", 8, "198.51.100.1"), route("192.0.2.0", 24, nullptr)})
        << Adapters(machine) << u"198.51.100.1"_s << u"AA-BB-CC-DD-EE-FF"_s;
    // A gateway of 0 is still printed as an address, while the hardware address stays empty
    // because no adapter lists 0 as its gateway.
    QTest::newRow("first row on-link: no adapter has that gateway")
        << Routes(QList<RouteRow>{route("10.0.0.0", 8, nullptr)}) << Adapters(machine) << u"0.0.0.0"_s << QString();
    // An adapter that matches but has no hardware address gives six zero bytes, unlike the empty
    // text when no adapter matches.
    QTest::newRow("adapter without hardware address")
        << Routes(defaultFirst) << Adapters(QList<Adapter>{adapter("ppp0", {ip("192.0.2.1")}, {})}) << u"192.0.2.1"_s
        << u"00-00-00-00-00-00"_s;
    QTest::newRow("only the first gateway of an adapter counts")
        << Routes(defaultFirst) << Adapters(QList<Adapter>{adapter("eth1", {ip("203.0.113.1"), ip("192.0.2.1")}, mac)})
        << u"192.0.2.1"_s << QString();
    QTest::newRow("first matching adapter wins")
        << Routes(defaultFirst)
        << Adapters(QList<Adapter>{adapter("eth0", {ip("192.0.2.1")}, mac),
               adapter("eth1", {ip("192.0.2.1")}, QByteArray::fromHex("020000000001"))})
        << u"192.0.2.1"_s << u"00-1A-2B-3C-4D-5E"_s;
    // The gateway comes from the routes alone and survives the missing adapters; only the hardware
    // address is lost.
    QTest::newRow("adapters unreadable") << Routes(defaultFirst) << Adapters() << u"192.0.2.1"_s << QString();
}

void TestHostInfo::gateway()
{
    QFETCH(Routes, routes);
    QFETCH(Adapters, adapters);
    QFETCH(QString, gateway);
    QFETCH(QString, hwaddr);
    TablePlatform platform;
    platform.routes = routes;
    platform.adapterList = adapters;
    QCOMPARE(firstroutegateway(platform), gateway);
    QCOMPARE(gatewaymac(platform), hwaddr);
}

void TestHostInfo::usersidtextUsesRealUid()
{
    // Setting the real user id to another user below needs root.
    if (::geteuid() != 0)
        QFAIL("this test must run as root");
    QCOMPARE(usersidtext(), u"S-1-22-1-"_s + QString::number(::getuid()));
    // The real user counts, not the effective one (a set-uid start).
    QCOMPARE(::setresuid(1234, 0, 0), 0);
    // Kept in a variable and compared only after the ids are restored: a failing QCOMPARE returns
    // at once and would leave the process with the real user 1234.
    const QString asUser = usersidtext();
    // Allowed because the effective id stayed 0 throughout.
    QCOMPARE(::setresuid(0, 0, 0), 0);
    QCOMPARE(asUser, u"S-1-22-1-1234"_s);
}

// Own network, mounts and host name: the failed lookup and the host name
// change stay inside this process.
QString isolate()
{
    if (::geteuid() != 0)
        return u"this test must run as root (it makes private namespaces)"_s;
    // The host name has a namespace of its own, which computernameKeepsFifteenCharacters() needs
    // before it calls sethostname().
    if (::unshare(CLONE_NEWUTS) != 0)
        return u"unshare(CLONE_NEWUTS) failed"_s;
    if (QString e = nivora::test::enterPrivateNamespaces(); !e.isEmpty())
        return e;
    // Must follow the private mounts, or the replacement would cover the resolv.conf of the whole
    // machine. The result is passed on as it is, so empty again means success.
    return nivora::test::bindFile(u"/etc/resolv.conf"_s, "nameserver 127.0.0.1\n");
}

int main(int argc, char *argv[])
{
    // Runs before QCoreApplication because unshare() moves only the calling thread; threads
    // started later inherit the namespaces, earlier ones would stay outside. A failure does not
    // stop the run, so tests that need no isolation still report.
    g_isolation = isolate();
    QCoreApplication app(argc, argv);
    TestHostInfo t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_host_info.moc"
