// SPDX-License-Identifier: MIT
// The helper's packet-filter table in the real kernel, inside namespaces of
// the test's own: what leaves the machine while it is there (datagrams
// counted at the far end of the LAN's veth pair), whatever routes anyone
// adds; changes in place; another program's table left alone, and a drop
// of theirs never undone by an accept of ours.
#include "linux_net_platform.h"
#include "netns_sandbox.h"
#include "packet_filter.h"
#include "packet_probe.h"

#include <QTemporaryFile>
#include <QTest>

#include <net/if.h>

using namespace nivora;
using namespace nivora::net;
using nivora::test::ip;
using namespace Qt::StringLiterals;

namespace {

constexpr quint16 Port = 33333;
constexpr int Probes = 5;

quint32 addr(const char *text) { return *parseDottedQuad(QString::fromLatin1(text)); }

// The rules the helper would make here: local networks from the addresses.
FilterRules rulesHere(bool keep4, bool keep6)
{
    FilterRules r;
    r.keepIpv4Local = keep4;
    r.keepIpv6Local = keep6;
    r.allowedHosts = {addr("203.0.113.50")};
    r.tunnels = {u"tun0"_s};
    LinuxNetPlatform platform;
    const auto addresses = platform.interfaceAddresses();
    const LocalNetworks nets = localNetworksOf(addresses.value_or(QList<InterfaceAddress>()),
                                               {int(if_nametoindex("tun0"))});
    r.localNets4 = nets.v4;
    r.localNets6 = nets.v6;
    return r;
}

} // namespace

class TestPacketFilter : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        m_tun = test::makeLanAndTunnel();
        QVERIFY(m_tun >= 0);
        test::addIpv6Uplink(u"lan0"_s);
        test::addLanPeers({u"192.0.2.77"_s, u"2001:db8:1::20"_s, u"fe80::5"_s}, u"lan0"_s);
        test::addIpv6RoutesAround(u"lan0"_s);
        ip({u"route"_s, u"add"_s, u"10.99.0.0/16"_s, u"dev"_s, u"tun0"_s});
        m_before = test::nftRuleset();
    }

    void cleanup()
    {
        PacketFilter filter;
        QVERIFY(filter.remove().ok);
        QCOMPARE(test::nftRuleset(), m_before);
    }

    // What leaves through lan0 with the table in place, for each family
    // kept local or not.
    void whatLeaves_data()
    {
        QTest::addColumn<bool>("keep4");
        QTest::addColumn<bool>("keep6");
        QTest::addColumn<QString>("destination");
        QTest::addColumn<quint16>("fromPort");
        QTest::addColumn<int>("onLan");   // datagrams seen at the far end
        QTest::addColumn<int>("accepted"); // datagrams the kernel took

        struct Row
        {
            const char *name;
            const char *destination;
            quint16 fromPort;
            int onLanKept;  // with the family kept local
            int acceptedKept;
        };
        // With the family kept local.
        const Row rows4[] = {
            {"IPv4 outside", "203.0.113.99", 0, 0, 0},
            {"IPv4 allowed host", "203.0.113.50", 0, Probes, Probes},
            {"IPv4 on the LAN", "192.0.2.77", 0, Probes, Probes},
            {"IPv4 LAN broadcast", "192.0.2.255", 0, Probes, Probes},
            {"DHCP renewal to a server elsewhere", "203.0.113.67", 68, Probes, Probes},
            {"IPv4 through the tunnel", "10.99.0.1", 0, 0, Probes},
        };
        const Row rows6[] = {
            {"IPv6 outside, default route", "2001:db8:99::1", 0, 0, 0},
            {"IPv6 route information /48", "2001:db8:77::5", 0, 0, 0},
            {"IPv6 static 2000::/4", "2a00::1", 0, 0, 0},
            {"IPv6 on the LAN", "2001:db8:1::20", 0, Probes, Probes},
            {"IPv6 link-local", "fe80::5%lan0", 0, Probes, Probes},
        };
        for (const bool keep : {true, false}) {
            for (const Row &r : rows4) {
                const bool tunnel = QByteArray(r.destination).startsWith("10.99.");
                QTest::addRow("%s, IPv4 %s", r.name, keep ? "kept local" : "free")
                    << keep << true << QString::fromLatin1(r.destination) << r.fromPort
                    << (keep ? r.onLanKept : (tunnel ? 0 : Probes)) << (keep ? r.acceptedKept : Probes);
            }
            for (const Row &r : rows6)
                QTest::addRow("%s, IPv6 %s", r.name, keep ? "kept local" : "free")
                    << false << keep << QString::fromLatin1(r.destination) << r.fromPort
                    << (keep ? r.onLanKept : Probes) << (keep ? r.acceptedKept : Probes);
        }
    }

    void whatLeaves()
    {
        QFETCH(bool, keep4);
        QFETCH(bool, keep6);
        QFETCH(QString, destination);
        QFETCH(quint16, fromPort);
        QFETCH(int, onLan);
        QFETCH(int, accepted);
        PacketFilter filter;
        const FilterRules rules = rulesHere(keep4, keep6);
        if (rules.active()) {
            const OpResult r = filter.apply(rules);
            QVERIFY2(r.ok, qPrintable(r.error));
        }
        test::ProbeCounter lan(QByteArrayLiteral("lan1"));
        QVERIFY(lan.isOpen());
        QCOMPARE(test::sendUdp(destination, fromPort == 68 ? 67 : Port, Probes, fromPort), accepted);
        QCOMPARE(lan.take(fromPort == 68 ? 67 : Port), onLan);
    }

    // Loopback stays open.
    void loopback()
    {
        PacketFilter filter;
        QVERIFY(filter.apply(rulesHere(true, true)).ok);
        QCOMPARE(test::sendUdp(u"127.0.0.1"_s, Port), Probes);
        QCOMPARE(test::sendUdp(u"::1"_s, Port), Probes);
    }

    // Hosts, networks and tunnels change in place; a change of what is
    // kept local makes the table afresh. Either way it holds exactly the
    // rules asked for.
    void changesInPlace()
    {
        PacketFilter filter;
        FilterRules rules = rulesHere(true, true);
        QVERIFY(filter.apply(rules).ok);
        rules.allowedHosts = {addr("203.0.113.51"), addr("203.0.113.52")};
        rules.tunnels = {u"ppp3"_s, u"tun0"_s};
        QVERIFY(!PacketFilter::updateScript(filter.table(), rulesHere(true, true), rules).contains("chain"));
        QVERIFY(filter.apply(rules).ok);
        const QByteArray table = test::nftHelperTable();
        QVERIFY2(table.contains("203.0.113.51") && !table.contains("203.0.113.50"), table.constData());
        QVERIFY(table.contains("\"ppp3\""));
        QCOMPARE(test::sendUdp(u"203.0.113.50"_s, Port), 0);
        QCOMPARE(test::sendUdp(u"203.0.113.52"_s, Port), Probes);

        rules.keepIpv4Local = false;
        QVERIFY(filter.apply(rules).ok);
        QVERIFY(!test::nftHelperTable().contains("egress4"));
        QCOMPARE(test::sendUdp(u"203.0.113.99"_s, Port), Probes);
        QCOMPARE(test::sendUdp(u"2001:db8:99::1"_s, Port), 0);

        // A table some earlier helper left is replaced, not added to.
        PacketFilter another;
        QVERIFY(another.apply(rulesHere(true, false)).ok);
        QCOMPARE(test::nftHelperTable().count("chain output"), 1);
        QCOMPARE(test::sendUdp(u"2001:db8:99::1"_s, Port), Probes);
    }

    // Another program's table: untouched by ours, and its drops hold
    // whatever ours accepts.
    void coexists()
    {
        QByteArray theirs = "table inet theirs {\n chain out {\n  type filter hook output priority 10; policy accept;\n"
                            "  ip daddr 203.0.113.50 udp dport 33333 drop\n }\n}\n";
        QTemporaryFile file;
        QVERIFY(file.open());
        file.write(theirs);
        file.flush();
        QCOMPARE(test::runProgram(u"nft"_s, {u"-f"_s, file.fileName()}), 0);
        const QByteArray withTheirs = test::nftRuleset();

        PacketFilter filter;
        QVERIFY(filter.apply(rulesHere(true, true)).ok);
        QCOMPARE(test::sendUdp(u"203.0.113.50"_s, Port), 0);   // ours accepts, theirs drops
        QCOMPARE(test::sendUdp(u"192.0.2.77"_s, Port), Probes); // neither drops
        QVERIFY(filter.remove().ok);
        QCOMPARE(test::nftRuleset(), withTheirs);
        QCOMPARE(test::runProgram(u"nft"_s, {u"delete"_s, u"table"_s, u"inet"_s, u"theirs"_s}), 0);
    }

    void removingNothingIsFine()
    {
        PacketFilter filter;
        QVERIFY(filter.remove().ok);
        QCOMPARE(filter.present(), std::optional<bool>(false));
        QVERIFY(filter.apply(rulesHere(false, true)).ok);
        QCOMPARE(filter.present(), std::optional<bool>(true));
    }

private:
    int m_tun = -1;
    QByteArray m_before;
};

NIVORA_NAMESPACE_TEST_MAIN(TestPacketFilter)
#include "tst_packet_filter.moc"
