// SPDX-License-Identifier: MIT
// Which routes send all traffic through a link, and when the tunnel server
// needs a way around it.
#include "tunnel_gateway.h"

#include <QTest>

// Checks allTrafficRoutes() by value: a test passes it a route table, the machine's own addresses,
// the link's interface index and the server's address, then compares the rows it returns. The
// expected result is two /1 routes through the link, preceded by a /32 route for the server when
// those halves would otherwise capture its traffic. lanTable() is the base that most cases extend,
// and serverRoute() runs once for each row of serverRoute_data().
Q_DECLARE_METATYPE(nivora::net::RouteRow)

using namespace nivora;
using namespace nivora::helper;
using namespace Qt::StringLiterals;

namespace {

constexpr int Lan = 2;
constexpr int Wifi = 3;
constexpr int Ppp = 9;

// The text must be a valid dotted quad, as the parse result is dereferenced unchecked. A null
// gateway is stored as 0, which marks an on-link row.
net::RouteRow route(const char *destination, int prefix, const char *gateway, int ifindex, quint32 metric = 0,
                    quint8 type = net::RouteTypeUnicast)
{
    net::RouteRow r;
    r.destination = *net::parseDottedQuad(QString::fromLatin1(destination));
    r.mask = net::maskOfPrefix(prefix);
    r.gateway = gateway ? *net::parseDottedQuad(QString::fromLatin1(gateway)) : 0;
    r.ifindex = ifindex;
    r.metric = metric;
    r.type = type;
    r.protocol = net::ProtocolBoot;
    return r;
}

quint32 addr(const char *text) { return *net::parseDottedQuad(QString::fromLatin1(text)); }

// The uplink of a typical machine: a LAN with a default route through its router.
QList<net::RouteRow> lanTable()
{
    return {route("0.0.0.0", 0, "192.0.2.1", Lan, 100), route("192.0.2.0", 24, nullptr, Lan, 100)};
}

} // namespace

class TestTunnelGateway : public QObject
{
    Q_OBJECT
private slots:
    void halvesThroughTheLink()
    {
        const QList<net::RouteRow> rows = allTrafficRoutes(lanTable(), {addr("192.0.2.10")}, Ppp, addr("192.0.2.77"));
        // A server on the LAN keeps its connected route: only the halves.
        QCOMPARE(rows.size(), 2);
        // The two halves together cover every IPv4 address and are more specific than a /0, so
        // they win while the old default route stays in place.
        QCOMPARE(rows[0], route("0.0.0.0", 1, nullptr, Ppp));
        QCOMPARE(rows[1], route("128.0.0.0", 1, nullptr, Ppp));
    }

    void serverRoute_data()
    {
        QTest::addColumn<QList<net::RouteRow>>("table");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("pin"); // the server's host route, empty for none

        QTest::newRow("behind the default: pinned to it")
            << lanTable() << u"203.0.113.7"_s << u"203.0.113.7/32 via 192.0.2.1 if 2 type 1 proto 3 metric 100"_s;
        QTest::newRow("the better of two defaults")
            << (lanTable() << route("0.0.0.0", 0, "198.51.100.1", Wifi, 600)) << u"203.0.113.7"_s
            << u"203.0.113.7/32 via 192.0.2.1 if 2 type 1 proto 3 metric 100"_s;
        QTest::newRow("the lower metric wins, whatever the order")
            << QList<net::RouteRow>{route("0.0.0.0", 0, "198.51.100.1", Wifi, 50), lanTable()[0]}
            << u"203.0.113.7"_s << u"203.0.113.7/32 via 198.51.100.1 if 3 type 1 proto 3 metric 50"_s;
        QTest::newRow("a network route of /2 or longer already wins")
            << (lanTable() << route("203.0.0.0", 8, "192.0.2.254", Lan)) << u"203.0.113.7"_s << QString();
        QTest::newRow("a host route already there (stop-local)")
            << QList<net::RouteRow>{route("203.0.113.7", 32, "192.0.2.1", Lan)} << u"203.0.113.7"_s << QString();
        QTest::newRow("a /1 elsewhere is as good as a default")
            << QList<net::RouteRow>{route("0.0.0.0", 0, "192.0.2.1", Lan, 100), route("0.0.0.0", 1, nullptr, Wifi)}
            << u"10.1.2.3"_s << u"10.1.2.3/32 if 3 type 1 proto 3 metric 0"_s;
        // If the /24 on Ppp counted, the server would seem reachable already and get no pin.
        QTest::newRow("routes through the link itself are ignored")
            << (lanTable() << route("203.0.113.0", 24, nullptr, Ppp) << route("0.0.0.0", 1, nullptr, Ppp))
            << u"203.0.113.7"_s
            << u"203.0.113.7/32 via 192.0.2.1 if 2 type 1 proto 3 metric 100"_s;
        QTest::newRow("a blackhole is no way there")
            << QList<net::RouteRow>{route("0.0.0.0", 0, nullptr, 0, 0, 6)} << u"203.0.113.7"_s << QString();
        QTest::newRow("no route at all") << QList<net::RouteRow>{} << u"203.0.113.7"_s << QString();
        QTest::newRow("on loopback") << lanTable() << u"127.0.0.11"_s << QString();
        // serverRoute() passes this address as one of the machine's own; by the table alone it
        // would match the default route and be pinned.
        QTest::newRow("an address of this machine") << lanTable() << u"198.51.100.20"_s << QString();
    }

    void serverRoute()
    {
        QFETCH(QList<net::RouteRow>, table);
        QFETCH(QString, server);
        QFETCH(QString, pin);
        const QList<net::RouteRow> rows
            = allTrafficRoutes(table, {addr("192.0.2.10"), addr("198.51.100.20")}, Ppp, *net::parseDottedQuad(server));
        QCOMPARE(rows.size(), pin.isEmpty() ? 2 : 3);
        // The way around comes first: it must exist before the halves do.
        if (!pin.isEmpty())
            QCOMPARE(rows.first().toString(), pin);
        QCOMPARE(rows.constLast(), route("128.0.0.0", 1, nullptr, Ppp));
    }
};

QTEST_GUILESS_MAIN(TestTunnelGateway)
#include "tst_tunnel_gateway.moc"
