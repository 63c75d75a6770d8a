// SPDX-License-Identifier: MIT
// The Linux platform against the real kernel, inside namespaces of the
// test's own: a veth "LAN" with a gateway neighbour and a TUN "tunnel".
#include "linux_net_platform.h"
#include "netns_sandbox.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <net/if.h>
#include <unistd.h>

using namespace nivora::net;
using nivora::test::ip;
using namespace Qt::StringLiterals;

namespace {

quint32 addr(const char *text) { return *parseDottedQuad(QString::fromLatin1(text)); }

// if_nametoindex returns 0 for an unknown name, so a missing device shows up as a comparison
// against 0, not as an error here.
int ifindexOf(const char *name) { return int(if_nametoindex(name)); }

// `ip -4 route show table main` lines for a device, as an outside witness.
QStringList witnessRoutes(const QStringList &filter = {})
{
    // Only the main table is listed, so the entries the kernel keeps in its local table do not
    // appear in the counts. The filter words are appended last and narrow the listing, for example
    // to "dev tun0".
    QStringList args{u"-4"_s, u"route"_s, u"show"_s, u"table"_s, u"main"_s};
    args += filter;
    const QString out = QString::fromLocal8Bit(ip(args));
    // The output ends with a newline. Without SkipEmptyParts the split would add an empty last
    // entry, and callers that use size() as a route count would be one too high.
    QStringList lines = out.split(u'\n', Qt::SkipEmptyParts);
    for (QString &l : lines)
        l = l.trimmed();
    return lines;
}

} // namespace

// Qt Test runs the slots in the order they are declared, and they share one platform object and
// one set of kernel tables. initTestCase builds the network the others read, and the table check
// follows before any slot changes a route. Each slot that adds routes has to remove them again:
// kernelRefusalsRowByRow, for instance, counts every /24 on tun0 and would be thrown off by
// leftovers.
class TestLinuxNetPlatform : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void tableIsSortedAndComplete();
    void createAndDeleteOne();
    void deleteMatchesWhatIsGiven();
    void refusals_data();
    void refusals();
    void batchOfTwentyThousand();
    void kernelRefusalsRowByRow();
    void addressAndNeighbourTables();
    void adapters();
    void machineSettings();

private:
    LinuxNetPlatform m_platform;
    // Stays negative until initTestCase has built the network. If that step fails, Qt Test runs
    // none of the test functions.
    int m_tun = -1;
};

void TestLinuxNetPlatform::initTestCase()
{
    m_tun = nivora::test::makeLanAndTunnel();
    QVERIFY(m_tun >= 0);
}

void TestLinuxNetPlatform::tableIsSortedAndComplete()
{
    const auto table = m_platform.routeTable();
    QVERIFY(table);
    // Comparing the row count with the output of ip catches both a dropped row and one taken from
    // another table.
    QCOMPARE(table->size(), witnessRoutes().size());
    // Neighbouring rows may have equal destinations, since several routes can share one, so the
    // check is "not descending". Starting at 1 keeps i - 1 inside the list.
    for (qsizetype i = 1; i < table->size(); ++i)
        QVERIFY((*table)[i - 1].destination <= (*table)[i].destination);

    // A default route has destination 0, the smallest unsigned value, so the sort order puts it in
    // front.
    const RouteRow &first = table->constFirst();
    QCOMPARE(first.destination, 0u);
    QCOMPARE(first.mask, 0u);
    QCOMPARE(first.gateway, addr("192.0.2.1"));
    QCOMPARE(first.ifindex, ifindexOf("lan0"));
    QCOMPARE(first.protocol, quint8(16)); // dhcp
    QCOMPARE(first.metric, 100u);
}

void TestLinuxNetPlatform::createAndDeleteOne()
{
    RouteRow row;
    row.destination = addr("203.0.113.7");
    row.mask = 0xffffffff;
    row.gateway = addr("198.51.100.2");
    row.ifindex = ifindexOf("tun0");
    row.protocol = ProtocolBoot;

    OpResult r = m_platform.createRoute(row);
    QVERIFY2(r.ok, qPrintable(r.error));
    // The query itself filters on proto boot, so a count of 1 also proves that the protocol
    // reached the kernel. ip prints a /32 without its prefix length, which is why the text goes
    // straight from the address to "via".
    QCOMPARE(witnessRoutes({u"dev"_s, u"tun0"_s, u"proto"_s, u"boot"_s}).filter(u"203.0.113.7 via 198.51.100.2"_s).size(),
             1);

    // Creating is exclusive: an identical second row is refused with EEXIST and does not replace
    // the first.
    r = m_platform.createRoute(row);
    QVERIFY(!r.ok);
    QCOMPARE(r.errnum, EEXIST);

    r = m_platform.deleteRoute(row);
    QVERIFY2(r.ok, qPrintable(r.error));
    QVERIFY(witnessRoutes({u"dev"_s, u"tun0"_s}).filter(u"203.0.113.7"_s).isEmpty());

    // Deleting a route that is already gone is reported as a failure with ESRCH, so callers can
    // tell it from a real removal.
    r = m_platform.deleteRoute(row);
    QVERIFY(!r.ok);
    QCOMPARE(r.errnum, ESRCH);
}

void TestLinuxNetPlatform::deleteMatchesWhatIsGiven()
{
    // The route is installed by ip and not by the platform, so its protocol is known to be dhcp
    // whatever createRoute does.
    ip({u"route"_s, u"add"_s, u"198.18.0.0/15"_s, u"via"_s, u"192.0.2.1"_s, u"proto"_s, u"dhcp"_s});
    RouteRow row;
    row.destination = addr("198.18.0.0");
    row.mask = maskOfPrefix(15);
    row.protocol = ProtocolBoot; // not how it was installed
    // A protocol that is given must match. The refusal also has to leave the route in place,
    // because the next delete is expected to find it.
    QCOMPARE(m_platform.deleteRoute(row).errnum, ESRCH);

    row.protocol = ProtocolUnspec; // any protocol
    row.type = 0;                  // any type
    const OpResult r = m_platform.deleteRoute(row);
    QVERIFY2(r.ok, qPrintable(r.error));
    QVERIFY(witnessRoutes().filter(u"198.18.0.0"_s).isEmpty());
}

void TestLinuxNetPlatform::refusals_data()
{
    QTest::addColumn<QString>("dest");
    QTest::addColumn<QString>("mask");
    QTest::addColumn<int>("ifindex");
    QTest::addColumn<int>("errnum");
    QTest::newRow("mask with a hole") << u"203.0.113.0"_s << u"255.0.255.0"_s << 0 << EINVAL;
    QTest::newRow("host bits outside the mask") << u"203.0.113.9"_s << u"255.255.255.0"_s << 0 << EINVAL;
    // Destination and mask are valid here, so the interface index is the only thing left to
    // refuse, and the error differs from the two rows above.
    QTest::newRow("no such interface") << u"203.0.113.9"_s << u"255.255.255.255"_s << 65540000 << ENODEV;
}

void TestLinuxNetPlatform::refusals()
{
    QFETCH(QString, dest);
    QFETCH(QString, mask);
    QFETCH(int, ifindex);
    QFETCH(int, errnum);
    // Snapshot for the last check: a refused row must leave the table exactly as it was.
    const auto before = m_platform.routeTable();
    RouteRow row;
    row.destination = *parseDottedQuad(dest);
    row.mask = *parseDottedQuad(mask);
    row.gateway = addr("192.0.2.1");
    row.ifindex = ifindex;
    const OpResult r = m_platform.createRoute(row);
    QVERIFY(!r.ok);
    QCOMPARE(r.errnum, errnum);
    QCOMPARE(m_platform.routeTable(), before);
}

void TestLinuxNetPlatform::batchOfTwentyThousand()
{
    QList<RouteRow> rows;
    for (int i = 0; i < 20000; ++i) {
        RouteRow row;
        row.destination = addr("10.64.0.0") + quint32(i);
        row.mask = 0xffffffff;
        row.ifindex = ifindexOf("tun0");
        rows.append(row);
    }
    // One bad row in the middle does not stop the rest.
    rows[777].mask = 0xff00ff00;
    BatchResult b = m_platform.createRoutes(rows);
    QCOMPARE(b.succeeded, 19999);
    QCOMPARE(b.failed, 1);
    QVERIFY(!b.firstError.isEmpty());
    QCOMPARE(witnessRoutes({u"dev"_s, u"tun0"_s}).filter(u"10.64."_s).size(), 19999);

    // The bad row is still in the list and fails again, so 19999 removals are enough to empty the
    // range.
    b = m_platform.deleteRoutes(rows);
    QCOMPARE(b.succeeded, 19999);
    QCOMPARE(witnessRoutes({u"dev"_s, u"tun0"_s}).filter(u"10.64."_s).size(), 0);
}

// Only the last request of each chunk asks for an acknowledgement; every
// row the kernel refuses is still known, wherever it stands in the batch
// (first, in the middle, last of a chunk, last of all).
void TestLinuxNetPlatform::kernelRefusalsRowByRow()
{
    QList<RouteRow> rows;
    for (int i = 0; i < 6000; ++i) {
        RouteRow row;
        row.destination = addr("10.80.0.0") + quint32(i) * 256;
        row.mask = 0xffffff00;
        row.ifindex = ifindexOf("tun0");
        rows.append(row);
    }
    // Positions that must be refused: both ends of the list, some in the middle, and some directly
    // beside multiples of 1024. Installing them first makes the kernel reject them as duplicates.
    const QList<int> existing{0, 1, 777, 1023, 1024, 2047, 4000, 5999};
    QList<RouteRow> first;
    for (int i : existing)
        first.append(rows[i]);
    QCOMPARE(m_platform.createRoutes(first).succeeded, int(existing.size()));

    // The flag selects creating (true) or deleting (false). Results come back in row order, so
    // results[i] belongs to rows[i].
    QList<OpResult> results = m_platform.changeRoutes(rows, true);
    for (int i = 0; i < rows.size(); ++i) {
        QCOMPARE(results[i].ok, !existing.contains(i));
        if (!results[i].ok)
            QCOMPARE(results[i].errnum, EEXIST);
    }
    // 5992 rows were added now and 8 were there before.
    QCOMPARE(witnessRoutes({u"dev"_s, u"tun0"_s}).filter(u"/24"_s).size(), 6000);

    // Delete all but the rows removed beforehand: those are missing.
    QCOMPARE(m_platform.deleteRoutes(first).succeeded, int(existing.size()));
    results = m_platform.changeRoutes(rows, false);
    for (int i = 0; i < rows.size(); ++i) {
        QCOMPARE(results[i].ok, !existing.contains(i));
        if (!results[i].ok)
            QCOMPARE(results[i].errnum, ESRCH);
    }
    QCOMPARE(witnessRoutes({u"dev"_s, u"tun0"_s}).filter(u"/24"_s).size(), 0);
}

void TestLinuxNetPlatform::addressAndNeighbourTables()
{
    const auto addresses = m_platform.addressTable();
    QVERIFY(addresses);
    QVERIFY(addresses->contains(LocalAddress{addr("192.0.2.10"), maskOfPrefix(24), ifindexOf("lan0")}));
    QVERIFY(addresses->contains(LocalAddress{addr("198.51.100.2"), 0xffffffff, ifindexOf("tun0")}));
    QVERIFY(addresses->contains(LocalAddress{addr("127.0.0.1"), maskOfPrefix(8), ifindexOf("lo")}));
    for (qsizetype i = 1; i < addresses->size(); ++i)
        QVERIFY((*addresses)[i - 1].address <= (*addresses)[i].address);

    const auto neighbours = m_platform.neighbourTable();
    QVERIFY(neighbours);
    // Without this flag, a table that lacks the gateway would pass, because the checks inside the
    // loop would never run.
    bool found = false;
    for (const Neighbour &n : *neighbours)
        if (n.address == addr("192.0.2.1")) {
            found = true;
            QCOMPARE(n.ifindex, ifindexOf("lan0"));
            QCOMPARE(n.hwaddr, QByteArray::fromHex("02005e000001"));
        }
    QVERIFY(found);
}

void TestLinuxNetPlatform::adapters()
{
    const auto list = m_platform.adapters();
    QVERIFY(list);
    // These point into *list, which is const and lives to the end of the function, so they stay
    // valid. They remain null if the device is not listed.
    const Adapter *lan = nullptr;
    const Adapter *tun = nullptr;
    for (const Adapter &a : *list) {
        if (a.name == u"lan0")
            lan = &a;
        if (a.name == u"tun0")
            tun = &a;
    }
    QVERIFY(lan && tun);
    QCOMPARE(lan->ifindex, ifindexOf("lan0"));
    QCOMPARE(lan->hwaddr, QByteArray::fromHex("020000000a01"));
    QCOMPARE(lan->gateways, QList<quint32>{addr("192.0.2.1")});
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    QCOMPARE(lan->addresses, (QList<AdapterAddress>{{addr("192.0.2.10"), maskOfPrefix(24)}}));
    QVERIFY(tun->gateways.isEmpty());
    QCOMPARE(tun->addresses, (QList<AdapterAddress>{{addr("198.51.100.2"), 0xffffffff}}));
    // Strictly ascending, so this also rules out an interface listed twice.
    for (qsizetype i = 1; i < list->size(); ++i)
        QVERIFY((*list)[i - 1].ifindex < (*list)[i].ifindex);
    QCOMPARE(m_platform.localAdapterName(), u"lan0"_s);
}

void TestLinuxNetPlatform::machineSettings()
{
    QTemporaryDir dir;
    // A platform of its own, so that the settings go to the temporary directory. The lib folder
    // does not exist there yet, so writing has to create it.
    LinuxNetPlatform platform(nullptr, dir.filePath(u"lib/machine.ini"_s));
    const OpResult r = platform.writeMachineSettings({{u"apptype"_s, u"1"_s}, {u"gamenameinfo"_s, u"魔兽"_s}});
    QVERIFY2(r.ok, qPrintable(r.error));
    QFile f(dir.filePath(u"lib/machine.ini"_s));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.readAll().contains("apptype=1"));
    // Without a DNS backend, DNS operations are refused, not crashed.
    QCOMPARE(platform.setAdapterDns(u"lan0"_s, {u"192.0.2.53"_s}).errnum, ENOTSUP);
}

NIVORA_NAMESPACE_TEST_MAIN(TestLinuxNetPlatform)
#include "tst_linux_net_platform.moc"
