// SPDX-License-Identifier: MIT
// Which host routes the helper keeps on the uplink, and where each goes
// when the main table changes under it.
#include "uplink_follower.h"

#include <QTest>

using namespace nivora;
using namespace nivora::helper;
using namespace Qt::StringLiterals;

namespace {

// Builds small routing tables by hand and checks three decisions made on them: which routes may be
// pinned to the uplink, where a pinned route goes once the table changes, and which default route
// counts as the uplink. The cases share one picture of the machine, two ordinary links and a
// tunnel, held in the constants below. Each data function fills rows that its namesake fetches,
// calls the function under test with, and compares, so no real interface or kernel table is
// touched.
quint32 addr(const char *text) { return *net::parseDottedQuad(QString::fromLatin1(text)); }

constexpr int Lan = 2;      // 192.0.2.10/24, gateway .1
constexpr int Wifi = 3;     // 198.18.0.10/24, gateway .1
constexpr int Tunnel = 9;   // 10.64.0.2 peer to peer

// A null gateway becomes 0, which stands for a route straight out of the device. The texts must be
// valid dotted quads, because addr dereferences the parse result unchecked.
net::RouteRow route(const char *dest, int prefix, const char *gateway, int ifindex, quint32 metric = 0)
{
    net::RouteRow r;
    r.destination = addr(dest);
    r.mask = net::maskOfPrefix(prefix);
    r.gateway = gateway ? addr(gateway) : 0;
    r.ifindex = ifindex;
    r.metric = metric;
    return r;
}

const QList<net::LocalAddress> Addresses{{addr("192.0.2.10"), net::maskOfPrefix(24), Lan},
                                        {addr("198.18.0.10"), net::maskOfPrefix(24), Wifi},
                                        {addr("10.64.0.2"), 0xffffffffu, Tunnel}};
const QSet<int> Tunnels{Tunnel};

// The baseline of most cases: a single host outside every local network, reached through a gateway
// that is inside the Lan network.
const net::RouteRow Pin = route("203.0.113.7", 32, "192.0.2.1", Lan);

} // namespace

Q_DECLARE_METATYPE(nivora::net::RouteRow)

class TestUplinkFollower : public QObject
{
    Q_OBJECT
private slots:
    void pinnable_data()
    {
        QTest::addColumn<net::RouteRow>("row");
        QTest::addColumn<bool>("pinnable");
        QTest::newRow("host route through the gateway") << Pin << true;
        QTest::newRow("host on the local network, no gateway") << route("192.0.2.53", 32, nullptr, Lan) << true;
        QTest::newRow("host route through a tunnel") << route("203.0.113.7", 32, nullptr, Tunnel) << false;
        QTest::newRow("device route to a host off every network") << route("203.0.113.7", 32, nullptr, Lan)
                                                                  << false;
        // Same gateway and link as Pin; only the /24 prefix differs, so the prefix alone must
        // cause the refusal.
        QTest::newRow("a game range") << route("203.0.113.0", 24, "192.0.2.1", Lan) << false;
    }
    void pinnable()
    {
        QFETCH(net::RouteRow, row);
        QFETCH(bool, pinnable);
        QCOMPARE(isPinnable(row, Addresses, Tunnels), pinnable);
    }

    // The column "present" tells whether the pinned route is still in the table, and "to" is where
    // it should end up. Where "moves" is false, follow() reads neither of them, so their values
    // there have no effect.
    void follow_data()
    {
        QTest::addColumn<net::RouteRow>("pinned");
        QTest::addColumn<QList<net::RouteRow>>("table");
        QTest::addColumn<bool>("moves");
        QTest::addColumn<bool>("present");
        QTest::addColumn<net::RouteRow>("to");

        const net::RouteRow lanDefault = route("0.0.0.0", 0, "192.0.2.1", Lan, 100);
        const net::RouteRow newGateway = route("0.0.0.0", 0, "192.0.2.254", Lan, 100);
        const net::RouteRow wifiDefault = route("0.0.0.0", 0, "198.18.0.1", Wifi, 600);
        // A /1 route covers half of the address space, so it must not be taken for a default
        // route, whose prefix is 0.
        const net::RouteRow halves = route("0.0.0.0", 1, nullptr, Tunnel);

        QTest::newRow("uplink unchanged") << Pin << QList{lanDefault, Pin} << false << true << Pin;
        QTest::newRow("a new gateway on the same link")
            << Pin << QList{newGateway, Pin} << true << true << route("203.0.113.7", 32, "192.0.2.254", Lan);
        QTest::newRow("moved to another link")
            << Pin << QList{wifiDefault, Pin} << true << true << route("203.0.113.7", 32, "198.18.0.1", Wifi);
        // A second uplink beside the first moves nothing: the tunnel on the
        // first still works.
        QTest::newRow("a second uplink comes up beside it")
            << Pin << QList{route("0.0.0.0", 0, "198.18.0.1", Wifi, 50), lanDefault, Pin} << false << true << Pin;
        // Stop-local took the default routes away: nothing to follow.
        QTest::newRow("no default route at all") << Pin << QList{Pin} << false << true << Pin;
        QTest::newRow("gone with its link, no way out yet") << route("203.0.113.7", 32, "198.51.100.1", 7)
                                                              << QList<net::RouteRow>{} << false << false
                                                              << net::RouteRow();
        QTest::newRow("removed by someone, gateway still there")
            << Pin << QList{lanDefault} << true << false << Pin;
        QTest::newRow("removed by someone, no default route")
            << Pin << QList<net::RouteRow>{} << true << false << Pin;
        QTest::newRow("gone, a new uplink came")
            << route("203.0.113.7", 32, "198.51.100.1", 7) << QList{wifiDefault} << true << false
            << route("203.0.113.7", 32, "198.18.0.1", Wifi);
        // The tunnel's halves are not an uplink.
        QTest::newRow("only the tunnel's routes") << Pin << QList{halves, Pin} << false << true << Pin;
        // A server that is now on a local network needs no gateway.
        QTest::newRow("the server joined a local network")
            << route("198.18.0.44", 32, "192.0.2.1", Lan) << QList{lanDefault, route("198.18.0.44", 32, "192.0.2.1", Lan)}
            << true << true << route("198.18.0.44", 32, nullptr, Wifi);
        // The default gateway changed here too, but a route without a gateway does not depend on
        // it.
        QTest::newRow("on the local network, stays")
            << route("192.0.2.53", 32, nullptr, Lan) << QList{newGateway, route("192.0.2.53", 32, nullptr, Lan)}
            << false << true << route("192.0.2.53", 32, nullptr, Lan);
    }
    void follow()
    {
        QFETCH(net::RouteRow, pinned);
        QFETCH(QList<net::RouteRow>, table);
        QFETCH(bool, moves);
        QFETCH(bool, present);
        QFETCH(net::RouteRow, to);
        const QList<PinMove> result = followUplink({pinned}, table, Addresses, Tunnels);
        QCOMPARE(result.size(), moves ? 1 : 0);
        // Without a move the list is empty, and result[0] below would be out of range.
        if (!moves)
            return;
        QCOMPARE(result[0].from, pinned);
        QCOMPARE(result[0].present, present);
        QCOMPARE(result[0].to.toString(), to.toString());
    }

    // The tunnel's default has the lowest metric, 1, yet is passed over; of the other two, 100
    // beats 600 although it is listed second, so neither metric alone nor list order explains the
    // answer.
    void uplinkIsTheBestDefault()
    {
        const QList<net::RouteRow> table{route("0.0.0.0", 0, "198.18.0.1", Wifi, 600),
                                         route("0.0.0.0", 0, "192.0.2.1", Lan, 100),
                                         route("0.0.0.0", 0, "10.64.0.1", Tunnel, 1)};
        const auto up = currentUplink(table, Tunnels);
        QVERIFY(up);
        QCOMPARE(up->ifindex, Lan);
        QVERIFY(!currentUplink({route("0.0.0.0", 1, nullptr, Tunnel)}, Tunnels));
    }
};

QTEST_APPLESS_MAIN(TestUplinkFollower)
#include "tst_uplink_follower.moc"
