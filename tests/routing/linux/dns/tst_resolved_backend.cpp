// SPDX-License-Identifier: MIT
#include "netns_sandbox.h"
#include "private_bus.h"
#include "resolved_backend.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QFile>
#include <QMap>
#include <QMutex>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <cerrno>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace nivora::net;
using namespace nivora::test;
using namespace Qt::StringLiterals;

namespace {

// Builds an address in the form the bus carries: the family and the raw bytes in network order.
// The array must have its full size, 4 or 16 bytes, before inet_pton() writes into it.
resolved::DnsServer server(int family, const char *text)
{
    resolved::DnsServer s{family, QByteArray(family == AF_INET ? 4 : 16, '\0')};
    ::inet_pton(family, text, s.address.data());
    return s;
}

// A link as resolved keeps it; DefaultRoute is unset until someone sets it.
struct FakeLink
{
    // Not part of any reply; it stays the same when the link is reverted.
    QString name;
    resolved::DnsServers dns;
    resolved::Domains domains;
    // Unset and false are different states here, and a test can tell whether a restore really went
    // back to unset.
    std::optional<bool> defaultRoute;

    // What resolved reports when nobody set the flag: on for a link with
    // servers and no routing-only domain.
    bool effectiveDefaultRoute() const
    {
        if (defaultRoute)
            return *defaultRoute;
        return !dns.isEmpty()
            && std::none_of(domains.cbegin(), domains.cend(), [](const auto &d) { return d.routingOnly; });
    }
    // Compares the raw flag, not the effective one, so a link left with an explicit value doesn't
    // equal one where it was never set.
    bool operator==(const FakeLink &) const = default;
};

// resolved's Manager and Link objects as far as the backend uses them.
class FakeResolved
{
public:
    QMap<int, FakeLink> links;
    QString refuse; // a method answered with AccessDenied
    // Entries read "method ifindex", such as "RevertLink 7". Property reads are not listed, since
    // handle() answers them before it gets to the log.
    QStringList calls;
    // Guards links, refuse and calls between handle() and the test functions; mutable so that the
    // const readers can lock it.
    mutable QMutex mutex;

    // Answers one call: property reads on a link path first, then manager methods, whose first
    // argument is the interface index. Every path sends exactly one reply, so the caller isn't
    // left waiting for its timeout.
    void handle(const QDBusMessage &call, const QDBusConnection &bus)
    {
        QMutexLocker lock(&mutex);
        const QList<QVariant> args = call.arguments();
        const QString method = call.member();
        if (call.interface() == u"org.freedesktop.DBus.Properties") {
            // Takes what follows the last "/_": ".../link/_7" gives 7. A path without that part
            // converts to 0, which is no link, and gets the error below.
            const int ifindex = call.path().section(u"/_"_s, -1).toInt();
            if (method != u"Get" || !links.contains(ifindex))
                return (void)bus.send(call.createErrorReply(u"org.freedesktop.DBus.Error.UnknownObject"_s, {}));
            const FakeLink &l = links[ifindex];
            // Get carries the interface name first and the property name second.
            const QString property = args.value(1).toString();
            QVariant value;
            if (property == u"DNS")
                value = QVariant::fromValue(l.dns);
            else if (property == u"Domains")
                value = QVariant::fromValue(l.domains);
            else if (property == u"DefaultRoute")
                value = l.effectiveDefaultRoute();
            // Get is declared to return a variant, so the value needs the QDBusVariant wrapper;
            // sent bare, it would have another signature.
            return (void)bus.send(call.createReply(QVariant::fromValue(QDBusVariant(value))));
        }

        const int ifindex = args.value(0).toInt();
        // Logged before the checks below, so refused calls and calls for unknown links appear in
        // the list too.
        calls.append(method + u' ' + QString::number(ifindex));
        // Refused before anything is changed, so the link keeps what earlier calls have set.
        if (method == refuse)
            return (void)bus.send(call.createErrorReply(u"org.freedesktop.DBus.Error.AccessDenied"_s, u"no"_s));
        if (!links.contains(ifindex))
            return (void)bus.send(call.createErrorReply(QLatin1StringView(resolved::NoSuchLinkError), u"no link"_s));
        FakeLink &l = links[ifindex];
        // The path ends in "/_" and the index, the form that the property branch above takes apart
        // again.
        if (method == u"GetLink") {
            bus.send(call.createReply(QVariant::fromValue(
                QDBusObjectPath(u"/org/freedesktop/resolve1/link/_"_s + QString::number(ifindex)))));
            return;
        }
        // Compound arguments arrive still marshalled as QDBusArgument; qdbus_cast unpacks them
        // with the types that initTestCase() registers.
        if (method == u"SetLinkDNS")
            l.dns = qdbus_cast<resolved::DnsServers>(args.value(1));
        else if (method == u"SetLinkDomains")
            l.domains = qdbus_cast<resolved::Domains>(args.value(1));
        else if (method == u"SetLinkDefaultRoute")
            l.defaultRoute = args.value(1).toBool();
        else if (method == u"RevertLink")
            l = FakeLink{l.name, {}, {}, std::nullopt};
        else
            return (void)bus.send(call.createErrorReply(u"org.freedesktop.DBus.Error.UnknownMethod"_s, method));
        bus.send(call.createReply());
    }

    // Returns a copy taken under the lock, so tests can compare it while further calls arrive. An
    // unknown index gives a default FakeLink.
    FakeLink link(int ifindex) const
    {
        QMutexLocker lock(&mutex);
        return links.value(ifindex);
    }
    QStringList callsMade() const
    {
        QMutexLocker lock(&mutex);
        return calls;
    }
};

} // namespace

// Runs ResolvedBackend against a fake resolved on a private bus, with a real TUN interface and lo
// as links. The bus, the service and the interface live for the whole run, while init() resets the
// links, the call log and the state directory for each test. Most tests replace the servers, undo
// that, and then compare the fake's link with its starting value and check that the state file is
// gone.
class TestResolvedBackend : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void readGivesTheIPv4Servers();
    void replaceAndRestorePutBackWhatTheManagerPushed();
    void linkWithoutSettingsIsReverted();
    void secondReplaceKeepsTheFirstValues();
    void recover_data();
    void recover();
    void restoreAfterTheLinkWentAway();
    void restoreAllRestoresEveryLink();
    void badServersAreRefused_data();
    void badServersAreRefused();
    void emptyListClearsTheLink();
    void refusedChangeIsRolledBack();
    void withoutResolvedNothingIsSaved();

private:
    // Each call makes a new backend over the same client connection and files. What a second one
    // knows of the first comes from the state file, as after a restart of the program.
    ResolvedBackend backend() const
    {
        return ResolvedBackend(m_client, m_dir->filePath(u"state"_s), m_dir->filePath(u"boot_id"_s));
    }
    QString statePath() const { return backend().statePath(); }
    // The truncation matters, as recover() writes a second id over the first. A failing QVERIFY
    // here leaves only this helper, not the calling test.
    void setBoot(const QByteArray &id) const
    {
        QFile f(m_dir->filePath(u"boot_id"_s));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(id + '\n');
    }

    // Members are destroyed in reverse order, so the service goes before the fake it calls into
    // and before the bus it runs on.
    PrivateBus m_bus;
    FakeResolved m_resolved;
    std::unique_ptr<FakeService> m_service;
    // An unconnected placeholder until initTestCase() assigns the real client connection.
    QDBusConnection m_client{QString()};
    std::unique_ptr<QTemporaryDir> m_dir;
    int m_tunFd = -1;
    Adapter m_tun; // a real interface, so its index has a name
    Adapter m_lo;
    // The starting state of the TUN link, which init() installs and a successful restore has to
    // reproduce exactly.
    FakeLink m_managed;
};

// The order matters: the D-Bus types are registered before any message uses them, and the service
// is ready on the bus before the client connects.
void TestResolvedBackend::initTestCase()
{
    resolved::registerTypes();
    const QString error = m_bus.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    m_service = std::make_unique<FakeService>(m_bus, QLatin1StringView(resolved::Service),
        QLatin1StringView(resolved::ManagerPath),
        [this](const QDBusMessage &call, const QDBusConnection &bus) { m_resolved.handle(call, bus); });
    QVERIFY(m_service->isReady());
    m_client = m_bus.connect(u"client"_s);
    QVERIFY(m_client.isConnected());

    m_tunFd = createTun("nvdns0");
    QVERIFY(m_tunFd >= 0);
    m_tun.name = u"nvdns0"_s;
    // if_nametoindex() returns 0 on failure, which the check below catches.
    m_tun.ifindex = int(if_nametoindex("nvdns0"));
    m_lo.name = u"lo"_s;
    m_lo.ifindex = int(if_nametoindex("lo"));
    QVERIFY(m_tun.ifindex > 0 && m_lo.ifindex > 0);

    // As NetworkManager leaves a Wi-Fi link: servers from DHCP (one IPv6),
    // a search domain, and the default-route flag set explicitly.
    m_managed = FakeLink{m_tun.name,
        {server(AF_INET, "192.0.2.53"), server(AF_INET6, "2001:db8::53"), server(AF_INET, "198.51.100.53")},
        {{u"lan"_s, false}}, false};
}

// QTest runs this before each test function and each data row. Replacing m_dir deletes the
// previous directory with any state file left in it, so no saved values leak into the next case.
void TestResolvedBackend::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    setBoot("boot-1");
    QMutexLocker lock(&m_resolved.mutex);
    // The two links cover both kinds: one with a manager's settings, and one with nothing set, not
    // even the flag.
    m_resolved.links = {{m_tun.ifindex, m_managed}, {m_lo.ifindex, FakeLink{m_lo.name, {}, {}, std::nullopt}}};
    m_resolved.refuse.clear();
    m_resolved.calls.clear();
}

void TestResolvedBackend::cleanupTestCase()
{
    if (m_tunFd >= 0)
        ::close(m_tunFd);
}

void TestResolvedBackend::readGivesTheIPv4Servers()
{
    ResolvedBackend dns = backend();
    const auto read = dns.read(m_tun);
    QVERIFY(read);
    // The IPv6 server between these two is left out, and the others keep their order.
    QCOMPARE(read->servers, (QStringList{u"192.0.2.53"_s, u"198.51.100.53"_s}));
    QCOMPARE(read->source, AdapterDns::Unknown);
    QCOMPARE(dns.read(m_lo)->servers, QStringList());

    Adapter unknown;
    unknown.name = u"gone0"_s;
    // No fake link has this index, so the lookup is answered with an error. Index 0, tried next,
    // never names an interface. Both must give no result, unlike lo, which gives an empty list.
    unknown.ifindex = 999;
    QVERIFY(!dns.read(unknown));
    unknown.ifindex = 0;
    QVERIFY(!dns.read(unknown));
}

void TestResolvedBackend::replaceAndRestorePutBackWhatTheManagerPushed()
{
    ResolvedBackend dns = backend();
    const OpResult replaced = dns.replace(m_tun, {u"8.8.8.8"_s, u"8.8.4.4"_s});
    QVERIFY2(replaced.ok, qPrintable(replaced.error));
    FakeLink now = m_resolved.link(m_tun.ifindex);
    QCOMPARE(now.dns, (resolved::DnsServers{server(AF_INET, "8.8.8.8"), server(AF_INET, "8.8.4.4")}));
    // The manager had set this flag to false; replacing turns it on, while the search domain stays
    // as it was.
    QCOMPARE(now.defaultRoute, std::optional<bool>(true));
    QCOMPARE(now.domains, m_managed.domains);
    QCOMPARE(dns.read(m_tun)->servers, (QStringList{u"8.8.8.8"_s, u"8.8.4.4"_s}));
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(statePath()).constData(), &st), 0);
    // The mask keeps the permission bits with setuid, setgid and sticky, so the file must be
    // readable and writable by its owner and nothing more.
    QCOMPARE(st.st_mode & 07777, mode_t(0600));

    const OpResult restored = dns.restore(m_tun);
    QVERIFY2(restored.ok, qPrintable(restored.error));
    QCOMPARE(m_resolved.link(m_tun.ifindex), m_managed);
    // RevertLink would have wiped the manager's settings.
    QVERIFY(!m_resolved.callsMade().contains(u"RevertLink "_s + QString::number(m_tun.ifindex)));
    // The only saved link has been restored, so the file goes as well.
    QVERIFY(!QFile::exists(statePath()));
}

// SetLinkDefaultRoute can only store true or false. For a link that had nothing set, RevertLink is
// therefore the way back to an unset flag, which the comparison of the whole link checks.
void TestResolvedBackend::linkWithoutSettingsIsReverted()
{
    ResolvedBackend dns = backend();
    QVERIFY(dns.replace(m_lo, {u"8.8.8.8"_s}).ok);
    QVERIFY(dns.restore(m_lo).ok);
    QCOMPARE(m_resolved.link(m_lo.ifindex), (FakeLink{m_lo.name, {}, {}, std::nullopt}));
    QVERIFY(m_resolved.callsMade().contains(u"RevertLink "_s + QString::number(m_lo.ifindex)));
}

void TestResolvedBackend::secondReplaceKeepsTheFirstValues()
{
    ResolvedBackend dns = backend();
    QVERIFY(dns.replace(m_tun, {u"8.8.8.8"_s}).ok);
    QVERIFY(dns.replace(m_tun, {u"1.1.1.1"_s}).ok);
    QCOMPARE(dns.read(m_tun)->servers, QStringList{u"1.1.1.1"_s});
    QVERIFY(dns.restore(m_tun).ok);
    QCOMPARE(m_resolved.link(m_tun.ifindex), m_managed);
}

void TestResolvedBackend::recover_data()
{
    QTest::addColumn<QByteArray>("bootAfter");
    QTest::addColumn<bool>("renamed");
    QTest::addColumn<bool>("restored");
    QTest::newRow("same boot: put back") << QByteArray("boot-1") << false << true;
    // resolved forgot per-link settings at the reboot; nothing to put back.
    QTest::newRow("after a reboot: dropped") << QByteArray("boot-2") << false << false;
    // The index now names another interface.
    QTest::newRow("index reused: dropped") << QByteArray("boot-1") << true << false;
}

// Plays a program that ended between replace and restore: the first backend goes out of scope
// without restoring, and a new one has only the state file to work from.
void TestResolvedBackend::recover()
{
    QFETCH(QByteArray, bootAfter);
    QFETCH(bool, renamed);
    QFETCH(bool, restored);
    {
        ResolvedBackend dying = backend();
        QVERIFY(dying.replace(m_tun, {u"8.8.8.8"_s}).ok);
    }
    setBoot(bootAfter);
    if (renamed) {
        QFile f(statePath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Changes just the saved name and leaves the index, so the record no longer fits the
        // interface that has this index now. The quotes limit the match to the whole string.
        const QByteArray edited = f.readAll().replace("\"nvdns0\"", "\"old0\"");
        f.close();
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(edited);
    }
    // Taken after the replace, so where the record is dropped the link must still have 8.8.8.8.
    const FakeLink changed = m_resolved.link(m_tun.ifindex);
    backend().recover();
    QCOMPARE(m_resolved.link(m_tun.ifindex), restored ? m_managed : changed);
    // Holds for the dropped records too; otherwise each later start would find them again.
    QVERIFY(!QFile::exists(statePath()));
}

// With the link gone there is nothing to put back, so restore() must report success and still
// remove the record.
void TestResolvedBackend::restoreAfterTheLinkWentAway()
{
    ResolvedBackend dns = backend();
    QVERIFY(dns.replace(m_tun, {u"8.8.8.8"_s}).ok);
    {
        QMutexLocker lock(&m_resolved.mutex);
        m_resolved.links.remove(m_tun.ifindex); // the tunnel ended
    }
    const OpResult r = dns.restore(m_tun);
    QVERIFY2(r.ok, qPrintable(r.error));
    QVERIFY(!QFile::exists(statePath()));
}

// Mixes both ways of restoring in one state file: the TUN link gets its saved values back, and lo
// ends with nothing set.
void TestResolvedBackend::restoreAllRestoresEveryLink()
{
    ResolvedBackend dns = backend();
    QVERIFY(dns.replace(m_tun, {u"8.8.8.8"_s}).ok);
    QVERIFY(dns.replace(m_lo, {u"8.8.8.8"_s}).ok);
    dns.restoreAll();
    QCOMPARE(m_resolved.link(m_tun.ifindex), m_managed);
    QCOMPARE(m_resolved.link(m_lo.ifindex), (FakeLink{m_lo.name, {}, {}, std::nullopt}));
    QVERIFY(!QFile::exists(statePath()));
}

void TestResolvedBackend::badServersAreRefused_data()
{
    QTest::addColumn<QStringList>("servers");
    QTest::newRow("not an address") << QStringList{u"8.8.8"_s};
    QTest::newRow("IPv6") << QStringList{u"2001:db8::1"_s};
    QTest::newRow("two in one text") << QStringList{u"8.8.8.8,8.8.4.4"_s};
    // Each address is valid here; the number of them is what gets the list refused.
    QTest::newRow("four servers") << QStringList{u"1.1.1.1"_s, u"1.0.0.1"_s, u"8.8.8.8"_s, u"8.8.4.4"_s};
}

void TestResolvedBackend::badServersAreRefused()
{
    QFETCH(QStringList, servers);
    const OpResult r = backend().replace(m_tun, servers);
    QVERIFY(!r.ok);
    QCOMPARE(r.errnum, EINVAL);
    // The servers are checked before the first manager call, so even GetLink is missing from the
    // log and the link can't be left half changed.
    QVERIFY(m_resolved.callsMade().isEmpty());
    QVERIFY(!QFile::exists(statePath()));
}

// An empty list is a valid request, unlike the bad lists above: it removes all servers, IPv6
// included, and can be undone like any other replace.
void TestResolvedBackend::emptyListClearsTheLink()
{
    ResolvedBackend dns = backend();
    QVERIFY(dns.replace(m_tun, {}).ok);
    QCOMPARE(m_resolved.link(m_tun.ifindex).dns, resolved::DnsServers());
    QVERIFY(dns.restore(m_tun).ok);
    QCOMPARE(m_resolved.link(m_tun.ifindex), m_managed);
}

void TestResolvedBackend::refusedChangeIsRolledBack()
{
    {
        QMutexLocker lock(&m_resolved.mutex);
        // Refusing just this method lets SetLinkDNS succeed first, so there is something to roll
        // back. The AccessDenied reply must come out as EACCES.
        m_resolved.refuse = u"SetLinkDefaultRoute"_s;
    }
    // Servers already set when the second call is refused: they go back.
    const OpResult r = backend().replace(m_lo, {u"8.8.8.8"_s});
    QVERIFY(!r.ok);
    QCOMPARE(r.errnum, EACCES);
    QCOMPARE(m_resolved.link(m_lo.ifindex), (FakeLink{m_lo.name, {}, {}, std::nullopt}));
    QVERIFY(!QFile::exists(statePath()));
}

void TestResolvedBackend::withoutResolvedNothingIsSaved()
{
    // A second bus on which nobody offers the resolved service, so calls fail at the bus itself
    // and not in the fake.
    PrivateBus bare;
    const QString error = bare.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    ResolvedBackend dns(bare.connect(u"bare"_s), m_dir->filePath(u"state"_s), m_dir->filePath(u"boot_id"_s));
    QVERIFY(!dns.read(m_tun));
    const OpResult r = dns.replace(m_tun, {u"8.8.8.8"_s});
    QVERIFY(!r.ok);
    QVERIFY(!r.error.isEmpty());
    QVERIFY(!QFile::exists(dns.statePath()));
    // With no saved record, restore() succeeds even though the service can't be reached.
    QVERIFY(dns.restore(m_tun).ok); // nothing was replaced
}

NIVORA_NAMESPACE_TEST_MAIN(TestResolvedBackend)
#include "tst_resolved_backend.moc"
