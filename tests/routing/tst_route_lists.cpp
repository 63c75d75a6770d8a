// SPDX-License-Identifier: MIT
// The route lists without a kernel: what each fill writes into which slot,
// which rows the installs build and the removals pick, and that each list
// reaches the platform in one call.
#include "route_lists.h"

#include "language.h"
#include "session_state.h"
#include "traditional.h"

#include <QTest>

using namespace nivora;
using namespace Qt::StringLiterals;
using net::RouteRow;

namespace {

// The parse result is dereferenced unchecked, so pass only well-formed dotted quads here.
// Malformed text belongs in the route lists themselves, as in malformedRowsSkipped.
quint32 ip(const char *text)
{
    return *net::parseDottedQuad(QString::fromLatin1(text));
}

// Builds the rows the tests feed in as a table and the rows they expect back. The defaults give a
// plain kernel unicast route with metric 0, so a case that depends on type, protocol or metric
// must spell them out.
RouteRow route(const char *dest, const char *mask, const char *gw, int ifindex, quint8 type = net::RouteTypeUnicast,
    quint8 protocol = net::ProtocolKernel, quint32 metric = 0)
{
    RouteRow r;
    r.destination = ip(dest);
    r.mask = ip(mask);
    r.gateway = ip(gw);
    r.ifindex = ifindex;
    r.type = type;
    r.protocol = protocol;
    r.metric = metric;
    return r;
}

// Tables that can be made unreadable, and every change recorded call by call.
class RecordingPlatform : public net::NetPlatform
{
public:
    // For these three tables std::nullopt stands for one that could not be read and an empty list
    // for one that was read and held nothing. Tests overwrite them directly to choose the state.
    std::optional<QList<RouteRow>> table = QList<RouteRow>();
    std::optional<QList<net::LocalAddress>> addresses = QList<net::LocalAddress>();
    std::optional<QList<net::Neighbour>> neighbours = QList<net::Neighbour>();
    // The outer size counts calls and the inner size counts rows, so a test can tell one call with
    // many rows from many calls with one row.
    QList<QList<RouteRow>> created; // one entry per call
    QList<QList<RouteRow>> deleted;
    int singleCalls = 0;

    std::optional<QList<RouteRow>> routeTable() override { return table; }
    net::OpResult createRoute(const RouteRow &row) override
    {
        // A single-row call leaves the same record as a batch of one. This counter is what tells
        // them apart, and installRules depends on it because its cases expect exactly one row.
        ++singleCalls;
        created.append({ row });
        return net::OpResult::success();
    }
    net::OpResult deleteRoute(const RouteRow &row) override
    {
        ++singleCalls;
        deleted.append({ row });
        return net::OpResult::success();
    }
    net::BatchResult createRoutes(const QList<RouteRow> &rows) override
    {
        // Recorded even when the list is empty, so an empty record proves that no call was made at
        // all. The table is left as it was: a test that wants created rows to be found later has
        // to add them itself.
        created.append(rows);
        return { int(rows.size()), 0, {} };
    }
    net::BatchResult deleteRoutes(const QList<RouteRow> &rows) override
    {
        deleted.append(rows);
        return { int(rows.size()), 0, {} };
    }
    std::optional<QList<net::LocalAddress>> addressTable() override { return addresses; }
    std::optional<QList<net::Neighbour>> neighbourTable() override { return neighbours; }
    // The adapter, DNS and settings calls give fixed answers and leave no record, so a test built
    // on this class cannot tell whether one of them was made.
    std::optional<QList<net::Adapter>> adapters() override { return QList<net::Adapter>(); }
    std::optional<net::AdapterDns> adapterDns(const QString &) override { return std::nullopt; }
    net::OpResult setAdapterDns(const QString &, const QStringList &) override { return net::OpResult::success(); }
    net::OpResult restoreAdapterDns(const QString &) override { return net::OpResult::success(); }
    net::OpResult writeMachineSettings(const QList<std::pair<QString, QString>> &) override
    {
        return net::OpResult::success();
    }
};

// The local network: gateway 192.168.1.1 on interface 2, the tunnel's
// client address 10.8.0.6 on interface 9. The first row of the table is the
// template, with a metric and protocol the managed routes must not take over
// unless told to.
void setUpNetwork(RecordingPlatform &p)
{
    // The order matters: the default route has to stay first, because the expected rows take their
    // metric from the first row, and gatewayCapture reaches the default route through first().
    p.table = QList<RouteRow>{
        route("0.0.0.0", "0.0.0.0", "192.168.1.1", 2, 7, net::ProtocolKernel, 100),
        route("192.168.1.0", "255.255.255.0", "0.0.0.0", 2, net::RouteTypeUnicast, net::ProtocolKernel, 100),
    };
    p.addresses = QList<net::LocalAddress>{ { ip("10.8.0.6"), ip("255.255.255.255"), 9 },
        { ip("192.168.1.20"), ip("255.255.255.0"), 2 } };
    p.neighbours = QList<net::Neighbour>{ { ip("192.168.1.7"), 2, {}, 0 }, { ip("192.168.1.1"), 2, {}, 0 } };
}

using Slots = QList<std::pair<int, Tmyrouter>>;

// An empty destination marks a gap. The slot number is kept beside each entry, so a comparison
// fails when the right route lands in the wrong slot, not only when a route is missing.
Slots filled(const Tmyrouters &list)
{
    Slots out;
    for (int i = 0; i < list.size(); ++i) {
        if (!list[i].destionation.isEmpty())
            out.append({ i, list[i] });
    }
    return out;
}

// The %1 takes the section name. Of the five keys only r1 and r5 give a route: r2 is empty, r3 has
// no mask and r4 no destination. They land in slots 0 and 4, since a bad value still uses up its
// slot, and the fields after the mask in r5 are ignored. The route under [global] must not show up
// when another section is asked for.
const QString GameIni = QStringLiteral("[global]\n"
                                       "a=1.1.1.0|255.255.255.0\n"
                                       "[%1]\n"
                                       "r1=1.2.3.0|255.255.255.0\n"
                                       "r2=\n"
                                       "r3=5.6.0.0\n"
                                       "r4=|255.0.0.0\n"
                                       "r5=7.0.0.0|255.0.0.0|extra|fields\n");

} // namespace

// Each test builds its own RecordingPlatform and RouteLists, so the session singleton is the only
// state they share. A function ending in _data supplies the rows for the test of the same name,
// which runs once per row.
class TestRouteLists : public QObject
{
    Q_OBJECT

private slots:
    // Qt runs this before every data row too, not just once per function. Without it the addresses
    // and the route list one row puts into the singleton would still be there for the next.
    void init() { SessionState::instance().resetForTests(); }

    void gameRoutesFill_data();
    void gameRoutesFill();
    void allGamesCategory_data();
    void allGamesCategory();
    void installRules_data();
    void installRules();
    void installNothing_data();
    void installNothing();
    void malformedRowsSkipped();
    void removalByDestination_data();
    void removalByDestination();
    void dnsRoutes_data();
    void dnsRoutes();
    void gatewayCapture_data();
    void gatewayCapture();
    void fullListOneCallEachWay();
};

void TestRouteLists::gameRoutesFill_data()
{
    QTest::addColumn<QString>("ini");
    QTest::addColumn<QString>("category");
    QTest::addColumn<Slots>("expected");

    const QString client = QStringLiteral("10.8.0.6");
    QTest::newRow("key n fills slot n, bad values leave gaps")
        << GameIni.arg(QStringLiteral("game7")) << QStringLiteral("game7")
        << Slots{ { 0, { u"1.2.3.0"_s, u"255.255.255.0"_s, client } },
               { 4, { u"7.0.0.0"_s, u"255.0.0.0"_s, client } } };
    QTest::newRow("section names match regardless of case")
        << GameIni.arg(QStringLiteral("Game7")) << QStringLiteral("GAME7")
        << Slots{ { 0, { u"1.2.3.0"_s, u"255.255.255.0"_s, client } },
               { 4, { u"7.0.0.0"_s, u"255.0.0.0"_s, client } } };
    QTest::newRow("empty pieces between separators do not count")
        << QStringLiteral("[g]\nx=|1.2.3.0||255.255.255.0|\ny=9.9.9.9|\nz=8.8.8.0|255.255.255.0||\n")
        << QStringLiteral("g")
        << Slots{ { 0, { u"1.2.3.0"_s, u"255.255.255.0"_s, client } },
               { 2, { u"8.8.8.0"_s, u"255.255.255.0"_s, client } } };
    // The gap matters beyond the fill: addgameroutes installs nothing while slot 0 is empty, as
    // installNothing checks.
    QTest::newRow("empty first value leaves slot 0 empty")
        << QStringLiteral("[g]\nx=\ny=9.9.9.9|255.255.255.255\n") << QStringLiteral("g")
        << Slots{ { 1, { u"9.9.9.9"_s, u"255.255.255.255"_s, client } } };
    // With the leftovers planted by the test, this also shows that the old entries are cleared
    // when the category has no section at all.
    QTest::newRow("unknown category") << GameIni.arg(QStringLiteral("game7")) << QStringLiteral("game8") << Slots{};
}

void TestRouteLists::gameRoutesFill()
{
    QFETCH(QString, ini);
    QFETCH(QString, category);
    // The alias is needed here: the comma inside std::pair<int, Tmyrouter> would split the
    // arguments of the macro.
    QFETCH(Slots, expected);

    RecordingPlatform platform;
    SessionState &s = SessionState::instance();
    s.routelistini = IniDocument::parse(ini);
    RouteLists lists(platform, s);
    // Leftovers of an earlier fill must not survive.
    lists.routerlist[3] = { u"8.8.8.0"_s, u"255.255.255.0"_s, u"10.0.0.1"_s };
    // The last slot lies past every key in these lists, and slot 3 is the gap r4 leaves in
    // GameIni. A fill that wrote only the slots it has values for would leave both entries
    // standing.
    lists.routerlist[RouteLists::SlotCount - 1] = { u"8.8.9.0"_s, u"255.255.255.0"_s, u"10.0.0.1"_s };

    lists.loadgameroutes(category, QStringLiteral("10.8.0.6"), LangSimplified);

    QCOMPARE(filled(lists.routerlist), expected);
    // Gaps are empty entries, not missing ones: the list keeps its full length however few keys
    // were read.
    QCOMPARE(lists.routerlist.size(), RouteLists::SlotCount);
}

void TestRouteLists::allGamesCategory_data()
{
    QTest::addColumn<int>("langindex");
    QTest::addColumn<QString>("category");
    QTest::addColumn<bool>("filled");

    const QString simplified = QStringLiteral("全部游戏");
    QTest::newRow("English global") << LangEnglish << QStringLiteral("global") << false;
    QTest::newRow("Simplified") << LangSimplified << simplified << false;
    QTest::newRow("Traditional") << LangTraditional << toTraditional(simplified) << false;
    // Each interface knows only its own name for the all-games entry.
    QTest::newRow("Chinese name in English interface") << LangEnglish << simplified << true;
    QTest::newRow("global in Chinese interface") << LangSimplified << QStringLiteral("global") << true;
}

void TestRouteLists::allGamesCategory()
{
    QFETCH(int, langindex);
    QFETCH(QString, category);
    QFETCH(bool, filled);

    RecordingPlatform platform;
    SessionState &s = SessionState::instance();
    // The section is named after the category under test and holds a valid route. An empty slot 0
    // therefore means the name was recognised as the all-games entry, not that the section was
    // missing.
    s.routelistini = IniDocument::parse(QStringLiteral("[%1]\na=1.2.3.0|255.255.255.0\n").arg(category));
    RouteLists lists(platform, s);
    lists.loadgameroutes(category, QStringLiteral("10.8.0.6"), langindex);
    QCOMPARE(!lists.routerlist[0].destionation.isEmpty(), filled);
}

void TestRouteLists::installRules_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("clientAddress");
    QTest::addColumn<QString>("host"); // the bypass, server or DNS address
    QTest::addColumn<RouteRow>("expected");

    // Template: type 7, protocol kernel, metric 100 (see setUpNetwork).
    RouteRow game = route("1.2.3.0", "255.255.255.0", "10.8.0.6", 9, ManagedRouteType, net::ProtocolKernel, 100);
    QTest::newRow("game through the tunnel interface") << "addgameroutes"
                                                       << "10.8.0.6" << "" << game;
    game.gateway = ip("10.8.0.99");
    game.ifindex = int(NoAddressInterface);
    QTest::newRow("game, client address on no interface") << "addgameroutes"
                                                          << "10.8.0.99" << "" << game;

    // The kinds of route differ in what they share with the template. A bypass route has its type
    // 7 and its protocol, a game route only its protocol, and the default, server and DNS routes
    // neither. The metric 100 appears in all of them.
    QTest::newRow("bypass keeps template kind")
        << "addbypassroutes"
        << "" << "203.0.113.5" << route("203.0.113.5", "255.255.255.255", "192.168.1.1", 2, 7, net::ProtocolKernel, 100);
    QTest::newRow("default route put back")
        << "restoredefaultroute"
        << "" << "" << route("0.0.0.0", "0.0.0.0", "192.168.1.1", 2, ManagedRouteType, ManagedRouteProtocol, 100);
    QTest::newRow("server route") << "addserverroute"
                                  << "" << "198.51.100.4"
                                  << route("198.51.100.4", "255.255.255.255", "192.168.1.1", 2, ManagedRouteType,
                                         ManagedRouteProtocol, 100);
    QTest::newRow("dns route") << "adddnsroutes"
                               << "" << "198.51.100.53"
                               << route("198.51.100.53", "255.255.255.255", "192.168.1.1", 2, ManagedRouteType,
                                      ManagedRouteProtocol, 100);
    // A host on the machine's own network is reached without the gateway
    // (which need not send traffic back onto the network it came from).
    QTest::newRow("server on the local network")
        << "addserverroute"
        << "" << "192.168.1.44"
        << route("192.168.1.44", "255.255.255.255", "0.0.0.0", 2, ManagedRouteType, ManagedRouteProtocol, 100);
    QTest::newRow("dns on the local network")
        << "adddnsroutes"
        << "" << "192.168.1.53"
        << route("192.168.1.53", "255.255.255.255", "0.0.0.0", 2, ManagedRouteType, ManagedRouteProtocol, 100);
    QTest::newRow("bypass on the local network")
        << "addbypassroutes"
        << "" << "192.168.1.5" << route("192.168.1.5", "255.255.255.255", "0.0.0.0", 2, 7, net::ProtocolKernel, 100);
    // The tunnel's own /32 address makes no local network.
    QTest::newRow("server beside the tunnel's address")
        << "addserverroute"
        << "" << "10.8.0.7"
        << route("10.8.0.7", "255.255.255.255", "192.168.1.1", 2, ManagedRouteType, ManagedRouteProtocol, 100);
}

void TestRouteLists::installRules()
{
    QFETCH(QString, operation);
    QFETCH(QString, clientAddress);
    QFETCH(QString, host);
    QFETCH(RouteRow, expected);

    RecordingPlatform platform;
    setUpNetwork(platform);
    SessionState &s = SessionState::instance();
    s.routelistini = IniDocument::parse(QStringLiteral("[g]\na=1.2.3.0|255.255.255.0\n"));
    // One column serves several operations: the bypass and DNS routes read the host from the
    // session, the server route gets it as an argument. Only the first DNS server is set, so a DNS
    // case yields a single row.
    s.bypassaddr = host;
    s.dnsfirst = host;
    RouteLists lists(platform, s);

    if (operation == u"addgameroutes") {
        lists.loadgameroutes(QStringLiteral("g"), clientAddress, LangSimplified);
        lists.addgameroutes();
    } else if (operation == u"addbypassroutes") {
        // No preparedefaultroute is needed first, because preparebypassroute captures the gateway
        // and its interface itself.
        lists.preparebypassroute();
        lists.addbypassroutes();
    } else {
        lists.preparedefaultroute(); // captures the gateway and its interface
        if (operation == u"restoredefaultroute") {
            lists.preparerestoreroute();
            lists.restoredefaultroute();
        } else if (operation == u"addserverroute") {
            lists.prepareserverroute(host);
            lists.addserverroute();
        } else {
            // Empty text keeps the servers the session already knows, so the route goes to the
            // host stored in dnsfirst above.
            lists.preparednsroutes(QString());
            lists.adddnsroutes();
        }
    }

    QCOMPARE(platform.created, QList<QList<RouteRow>>{ { expected } });
    QCOMPARE(platform.singleCalls, 0);
}

void TestRouteLists::installNothing_data()
{
    QTest::addColumn<bool>("slot0");
    QTest::addColumn<int>("tableState"); // 0 readable, 1 empty, 2 unreadable

    QTest::newRow("empty slot 0, later slots filled") << false << 0;
    QTest::newRow("empty table") << true << 1;
    QTest::newRow("unreadable table") << true << 2;
}

void TestRouteLists::installNothing()
{
    QFETCH(bool, slot0);
    QFETCH(int, tableState);

    RecordingPlatform platform;
    setUpNetwork(platform);
    if (tableState == 1)
        platform.table = QList<RouteRow>();
    else if (tableState == 2)
        platform.table = std::nullopt;
    RouteLists lists(platform, SessionState::instance());
    if (slot0)
        lists.routerlist[0] = { u"1.2.3.0"_s, u"255.255.255.0"_s, u"10.8.0.6"_s };
    // Slots 1 and 500 hold valid routes in every case. An empty record is thus due to the gap in
    // slot 0 or to a table without a first row to copy, not to a lack of routes.
    lists.routerlist[1] = { u"1.2.4.0"_s, u"255.255.255.0"_s, u"10.8.0.6"_s };
    lists.routerlist[500] = { u"1.2.5.0"_s, u"255.255.255.0"_s, u"10.8.0.6"_s };

    lists.addgameroutes();
    QVERIFY(platform.created.isEmpty());
    QCOMPARE(platform.singleCalls, 0);
}

void TestRouteLists::malformedRowsSkipped()
{
    RecordingPlatform platform;
    setUpNetwork(platform);
    RouteLists lists(platform, SessionState::instance());
    const QString gw = QStringLiteral("10.8.0.6");
    // Slot 0 must be valid, since a gap there would stop the whole install. The bad rows have an
    // octet over 255, a mask of three parts, a blank after the gateway and a letter after the
    // destination. Slot 5 is valid again, to show that a bad row is skipped and does not end the
    // run.
    lists.routerlist[0] = { u"1.2.3.0"_s, u"255.255.255.0"_s, gw };
    lists.routerlist[1] = { u"1.2.300.0"_s, u"255.255.255.0"_s, gw };
    lists.routerlist[2] = { u"1.2.4.0"_s, u"255.255.0"_s, gw };
    lists.routerlist[3] = { u"1.2.5.0"_s, u"255.255.255.0"_s, u"10.8.0.6 "_s };
    lists.routerlist[4] = { u"1.2.6.0x"_s, u"255.255.255.0"_s, gw };
    lists.routerlist[5] = { u"1.2.7.0"_s, u"255.255.255.0"_s, gw };

    lists.addgameroutes();

    QCOMPARE(platform.created.size(), 1);
    QList<quint32> destinations;
    for (const RouteRow &r : platform.created[0])
        destinations << r.destination;
    QCOMPARE(destinations, (QList<quint32>{ ip("1.2.3.0"), ip("1.2.7.0") }));
}

void TestRouteLists::removalByDestination_data()
{
    QTest::addColumn<QList<RouteRow>>("table");
    QTest::addColumn<QStringList>("destinations"); // slots 0, 1, ...; empty = gap
    QTest::addColumn<QList<RouteRow>>("expected"); // as read, before type/protocol are cleared

    const RouteRow def1 = route("0.0.0.0", "0.0.0.0", "192.168.1.1", 2, 1, 3, 100);
    const RouteRow def2 = route("0.0.0.0", "0.0.0.0", "10.0.0.1", 4, 1, 16, 600);
    const RouteRow lan = route("192.168.1.0", "255.255.255.0", "0.0.0.0", 2, 1, 2, 100);
    const RouteRow game = route("1.2.3.0", "255.255.255.0", "10.8.0.6", 9, 1, 3, 100);
    // Shares only its destination with the game row; mask, gateway, interface and metric all
    // differ. It is still expected to go, because a removal matches on the destination alone.
    const RouteRow older = route("1.2.3.0", "255.255.0.0", "192.168.1.9", 2, 1, 4, 50);
    const RouteRow other = route("1.2.4.0", "255.255.255.0", "10.8.0.6", 9, 1, 3, 100);

    QTest::newRow("every default route, whatever its gateway")
        << QList<RouteRow>{ def1, def2, lan } << QStringList{ u"0.0.0.0"_s } << QList<RouteRow>{ def1, def2 };
    QTest::newRow("an older route to the same destination goes too")
        << QList<RouteRow>{ def1, older, game, other } << QStringList{ u"1.2.3.0"_s } << QList<RouteRow>{ older, game };
    // The table is walked row by row and each row is checked against the slots. The game row
    // matches slot 2 once; the other row matches slots 0 and 3 and is therefore listed twice.
    QTest::newRow("row once per matching slot, in table order")
        << QList<RouteRow>{ game, other } << QStringList{ u"1.2.4.0"_s, u""_s, u"1.2.3.0"_s, u"1.2.4.0"_s }
        << QList<RouteRow>{ game, other, other };
    // Unlike an install, which stops at an empty slot 0, a removal goes on to the later slots.
    QTest::newRow("gap in slot 0 does not stop a removal")
        << QList<RouteRow>{ game, other } << QStringList{ u""_s, u"1.2.4.0"_s } << QList<RouteRow>{ other };
    QTest::newRow("nothing listed is in the table")
        << QList<RouteRow>{ def1, lan } << QStringList{ u"9.9.9.9"_s, u"bogus"_s } << QList<RouteRow>{};
}

void TestRouteLists::removalByDestination()
{
    QFETCH(QList<RouteRow>, table);
    QFETCH(QStringList, destinations);
    QFETCH(QList<RouteRow>, expected);

    RecordingPlatform platform;
    platform.table = table;
    RouteLists lists(platform, SessionState::instance());
    // This mask and gateway occur in none of the table's rows, so a removal that compared them as
    // well would find nothing.
    for (int i = 0; i < destinations.size(); ++i)
        lists.routerlistip[i] = { destinations[i], u"255.255.255.255"_s, u"1.1.1.1"_s };

    lists.delserverroute();

    // When nothing matches, no call is made, not even one with an empty list.
    if (expected.isEmpty()) {
        QVERIFY(platform.deleted.isEmpty());
        return;
    }
    // A removal passes the rows on as read except for type and protocol, which it sets to 0. For
    // the second default route, 1 and 16 become 0 while interface 4 and metric 600 stay.
    for (RouteRow &r : expected) {
        r.type = 0;
        r.protocol = 0;
    }
    QCOMPARE(platform.deleted, QList<QList<RouteRow>>{ expected });
    QCOMPARE(platform.singleCalls, 0);
}

void TestRouteLists::dnsRoutes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");

    // Known before: 192.168.1.53 and 192.168.1.54.
    QTest::newRow("empty keeps both") << ""
                                      << "192.168.1.53"
                                      << "192.168.1.54";
    QTest::newRow("comma list") << "8.8.8.8,8.8.4.4"
                                << "8.8.8.8"
                                << "8.8.4.4";
    QTest::newRow("blank list from DHCP") << "10.0.0.2 10.0.0.3"
                                          << "10.0.0.2"
                                          << "10.0.0.3";
    // Runs of blanks and tabs count as one separator, and blanks at either end add no empty
    // server. The third address is dropped, since only two are kept.
    QTest::newRow("blanks and tabs, three servers") << " 10.0.0.2 \t10.0.0.3  10.0.0.4 "
                                                    << "10.0.0.2"
                                                    << "10.0.0.3";
    QTest::newRow("comma and blank") << "10.0.0.2, 10.0.0.3"
                                     << "10.0.0.2"
                                     << "10.0.0.3";
    // Text with any server in it replaces both known ones: the old second server must not linger
    // beside a new first one.
    QTest::newRow("one server clears the second") << "10.0.0.2"
                                                  << "10.0.0.2"
                                                  << "";
}

void TestRouteLists::dnsRoutes()
{
    QFETCH(QString, text);
    QFETCH(QString, first);
    QFETCH(QString, second);

    RecordingPlatform platform;
    SessionState &s = SessionState::instance();
    s.dnsfirst = QStringLiteral("192.168.1.53");
    s.dnssecond = QStringLiteral("192.168.1.54");
    RouteLists lists(platform, s);
    // Set by hand because no gateway capture runs here; the DNS entries take it as their gateway.
    lists.routergwdef = QStringLiteral("192.168.1.1");

    lists.preparednsroutes(text);

    QCOMPARE(s.dnsfirst, first);
    QCOMPARE(s.dnssecond, second);
    QCOMPARE(lists.routerlistdns[0], (Tmyrouter{ first, u"255.255.255.255"_s, u"192.168.1.1"_s }));
    // Only the destination is compared, as it is what marks the slot as empty when there is a
    // single server.
    QCOMPARE(lists.routerlistdns[1].destionation, second);
    QVERIFY(lists.routerlistdns[2].destionation.isEmpty());
}

void TestRouteLists::gatewayCapture_data()
{
    QTest::addColumn<bool>("knownNeighbour");
    QTest::addColumn<quint32>("ifindex");

    QTest::addColumn<bool>("routed");
    QTest::newRow("gateway is a neighbour") << true << quint32(2) << true;
    // Not spoken to since the link came up: the route through it says where.
    QTest::newRow("gateway not a neighbour yet") << false << quint32(2) << true;
    // Both sources fail here: the neighbours are unreadable and the default route names interface
    // 0, which counts as none. The gateway address is still captured; only its interface stays
    // unknown.
    QTest::newRow("gateway neither a neighbour nor on an interface") << false << NoNeighbourInterface << false;
}

void TestRouteLists::gatewayCapture()
{
    QFETCH(bool, knownNeighbour);
    QFETCH(quint32, ifindex);
    QFETCH(bool, routed);

    RecordingPlatform platform;
    setUpNetwork(platform);
    if (!knownNeighbour)
        platform.neighbours = std::nullopt; // unreadable counts as no match
    if (!routed)
        platform.table->first().ifindex = 0;
    SessionState &s = SessionState::instance();
    s.bypassaddr = QStringLiteral("203.0.113.5");
    RouteLists lists(platform, s);

    lists.preparebypassroute();
    QCOMPARE(lists.routergwdef, QStringLiteral("192.168.1.1"));
    QCOMPARE(lists.ifindexdef, ifindex);
    QCOMPARE(lists.routerlist2[0], (Tmyrouter{ u"203.0.113.5"_s, u"255.255.255.255"_s, u"192.168.1.1"_s }));

    // Wiped so that preparedefaultroute has to capture both values itself; otherwise those left by
    // preparebypassroute would satisfy the checks below.
    lists.ifindexdef = 0;
    lists.routergwdef.clear();
    lists.preparedefaultroute();
    QCOMPARE(lists.routergwdef, QStringLiteral("192.168.1.1"));
    QCOMPARE(lists.ifindexdef, ifindex);
    QCOMPARE(lists.routerlistdef[0], (Tmyrouter{ u"0.0.0.0"_s, u"0.0.0.0"_s, u"192.168.1.1"_s }));
}

void TestRouteLists::fullListOneCallEachWay()
{
    RecordingPlatform platform;
    setUpNetwork(platform);
    QString ini = QStringLiteral("[big]\n");
    for (int i = 0; i < RouteLists::SlotCount + 5; ++i)
        ini += QStringLiteral("k%1=%2|255.255.255.255\n").arg(i).arg(net::dottedQuad(0x0b000000u + quint32(i)));
    SessionState &s = SessionState::instance();
    s.routelistini = IniDocument::parse(ini);
    RouteLists lists(platform, s);

    lists.loadgameroutes(QStringLiteral("big"), QStringLiteral("10.8.0.6"), LangEnglish);
    lists.addgameroutes();
    QCOMPARE(platform.created.size(), 1);
    QCOMPARE(platform.created[0].size(), RouteLists::SlotCount); // keys past the last slot are dropped

    // The platform only records, so the created rows are put into the table by hand for the
    // removal to find. The two original rows stay, as no slot lists their destinations, and the
    // count is exactly SlotCount.
    platform.table = *platform.table + platform.created[0];
    lists.delgameroutes();
    QCOMPARE(platform.deleted.size(), 1);
    QCOMPARE(platform.deleted[0].size(), RouteLists::SlotCount);
    QCOMPARE(platform.singleCalls, 0);
}

// Runs on a QCoreApplication, so no display is needed. The moc include has to follow because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestRouteLists)
#include "tst_route_lists.moc"
