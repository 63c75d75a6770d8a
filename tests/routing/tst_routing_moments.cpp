// SPDX-License-Identifier: MIT
// The order of route and DNS changes at each moment of a connection, on an
// in-memory platform.
#include "fake_net_platform.h"
#include "routing_moments.h"
#include "session_state.h"

#include <QTest>

using namespace nivora;
using namespace nivora::net;
using namespace Qt::StringLiterals;

namespace {

// The parse result is dereferenced without a check, so the text must be a valid dotted quad.
quint32 addr(const char *text) { return *parseDottedQuad(QString::fromLatin1(text)); }

// One default route leaves through lan0, interface 2. ppp0 is listed from the start with no
// gateway, and its address is the one the tests pass to tunnelUp.
void machine(FakeNetPlatform &p)
{
    RouteRow def;
    def.gateway = addr("192.0.2.1");
    def.ifindex = 2;
    p.table = {def};
    p.adapterList = {Adapter{u"lan0"_s, 2, {}, {addr("192.0.2.1")}, {{addr("192.0.2.10"), 0xffffff00}}},
                     Adapter{u"ppp0"_s, 5, {}, {}, {{addr("198.51.100.12"), 0xffffffff}}}};
    // Only lan0 has DNS settings recorded here, and they are static.
    p.dns.insert(u"lan0"_s, AdapterDns{{u"192.0.2.53"_s}, AdapterDns::Static});
}

SessionFields session()
{
    SessionFields s;
    s.bypassaddr = u"203.0.113.200"_s;
    // Each entry is address|mask. Section 1023 holds two, hence the "createRoutes 2" in the tunnel
    // tests, while the other section is empty and yields no route.
    s.routelistini = IniDocument::parse(u"[全部游戏]\n[1023]\na=10.1.0.0|255.255.0.0\nb=10.2.0.0|255.255.0.0\n");
    return s;
}

} // namespace

class TestRoutingMoments : public QObject
{
    Q_OBJECT
private slots:
    void bypassOncePerRun();
    void stopLocalOnAndOff();
    void refusedBlockIsNotClaimed();
    void unresolvedServerStillSetsTheFlag();
    void tunnelUpAndDown();
    void closePutsEverythingBack();
    void defaultDnsOption();
};

void TestRoutingMoments::bypassOncePerRun()
{
    FakeNetPlatform p;
    machine(p);
    SessionFields s = session();
    // With "1" and the default routes still in place, beforeDial has no default or host routes to
    // change, so the single recorded call is the bypass route.
    s.stoplocalon = u"1"_s;
    RoutingMoments m(p, s);
    m.beforeDial(true, u"127.0.0.11"_s);
    m.beforeDial(true, u"127.0.0.11"_s);
    QCOMPARE(p.calls, QStringList{u"createRoutes 1"_s});
    QVERIFY(s.bypassrouteset);
    // Single-game mode installs no bypass route.
    FakeNetPlatform q;
    // A fresh platform and session are needed because bypassrouteset is already true in the first
    // one and would hide a wrongly added route.
    machine(q);
    SessionFields t = session();
    RoutingMoments(q, t).beforeDial(false, u"127.0.0.11"_s);
    QVERIFY(q.calls.isEmpty());
}

void TestRoutingMoments::stopLocalOnAndOff()
{
    FakeNetPlatform p;
    machine(p);
    SessionFields s = session();
    RoutingMoments m(p, s);
    m.startUp();
    s.stoplocalon = u"2"_s;
    const QList<quint32> lines{addr("198.51.100.9"), addr("203.0.113.7")};
    m.beforeDial(false, u"203.0.113.7"_s, lines);
    // The block first (every line, the DNS server, the dialled server), then
    // the default routes out, then host routes to the DNS servers and the
    // server.
    QCOMPARE(p.calls, (QStringList{u"block on 192.0.2.53,198.51.100.9,203.0.113.7"_s, u"deleteRoutes 1"_s,
                                   u"createRoutes 1"_s, u"createRoutes 1"_s}));
    QVERIFY(s.defaultroutesoff && s.dnsroutesset && s.serverrouteset && s.localblockset);
    m.beforeDial(false, u"203.0.113.7"_s, lines); // nothing twice
    QCOMPARE(p.calls.size(), 4);

    p.calls.clear();
    s.stoplocalon = u"1"_s;
    m.beforeDial(false, u"127.0.0.11"_s);
    // The block goes once the default route is back.
    QCOMPARE(p.calls, (QStringList{u"createRoutes 1"_s, u"deleteRoutes 1"_s, u"deleteRoutes 1"_s, u"block off"_s}));
    QVERIFY(!s.defaultroutesoff && !s.dnsroutesset && !s.serverrouteset && !s.localblockset);

    // The next connect dials another line, not of the list: it joins the
    // hosts the block keeps reachable.
    FakeNetPlatform q;
    machine(q);
    SessionFields t = session();
    t.stoplocalon = u"2"_s;
    RoutingMoments n(q, t);
    n.startUp();
    n.beforeDial(false, u"203.0.113.7"_s, lines);
    n.tunnelDown();
    q.calls.clear();
    n.beforeDial(false, u"198.18.0.5"_s, lines);
    QCOMPARE(q.calls.first(), u"block on 192.0.2.53,198.18.0.5,198.51.100.9,203.0.113.7"_s);
}

void TestRoutingMoments::refusedBlockIsNotClaimed()
{
    FakeNetPlatform p;
    machine(p);
    p.blockRefusal = u"No such file or directory"_s;
    SessionFields s = session();
    RoutingMoments m(p, s);
    m.startUp();
    s.stoplocalon = u"2"_s;
    m.beforeDial(false, u"127.0.0.11"_s);
    // The routes do as they always did; the block is not claimed, and the
    // reason is kept for the window.
    QVERIFY(s.defaultroutesoff);
    QVERIFY(!s.localblockset);
    QCOMPARE(m.localBlockError(), u"No such file or directory"_s);
    // Tried again at the next connect; once it works the reason goes.
    p.blockRefusal.clear();
    m.tunnelDown();
    m.beforeDial(false, u"127.0.0.11"_s);
    QVERIFY(s.localblockset);
    QVERIFY(m.localBlockError().isEmpty());
    // A helper that went away took its table along.
    m.forgetChanges();
    QVERIFY(!s.localblockset);
}

void TestRoutingMoments::unresolvedServerStillSetsTheFlag()
{
    FakeNetPlatform p;
    machine(p);
    SessionFields s = session();
    s.stoplocalon = u"2"_s;
    s.savedlocaldns = QString(); // no DNS routes either: empty slots
    RoutingMoments m(p, s);
    m.beforeDial(false, QString()); // a server address that resolves to nothing, without asking any resolver
    QCOMPARE(p.calls, (QStringList{u"block on "_s, u"deleteRoutes 1"_s}));
    QVERIFY(s.serverrouteset);
}

void TestRoutingMoments::tunnelUpAndDown()
{
    FakeNetPlatform p;
    machine(p);
    SessionFields s = session();
    s.dnsvalue = u"8.8.8.8,8.8.4.4"_s;
    RoutingMoments m(p, s);
    m.startUp();
    p.calls.clear();
    // The leading flag has the opposite sense to the one in beforeDial: true here means
    // single-game mode, whereas true there means all traffic.
    m.tunnelUp(true, u"1023"_s, u"198.51.100.12"_s, 1);
    QCOMPARE(p.calls, (QStringList{u"createRoutes 2"_s, u"setAdapterDns lan0 8.8.8.8,8.8.4.4"_s,
                                   u"setAdapterDns ppp0 8.8.8.8,8.8.4.4"_s}));
    QVERIFY(s.gameroutesset);
    QCOMPARE(s.dnsstate, u"2"_s);

    p.calls.clear();
    m.tunnelDown();
    // Both adapters were given the new servers, but only lan0 is restored.
    QCOMPARE(p.calls, (QStringList{u"deleteRoutes 2"_s, u"restoreAdapterDns lan0"_s}));
    QVERIFY(!s.gameroutesset);
    QCOMPARE(s.dnsstate, u"1"_s);

    // The default DNS option writes nothing; all-games writes no routes.
    p.calls.clear();
    // An empty dnsvalue stands for the default DNS option.
    s.dnsvalue.clear();
    m.tunnelUp(true, u"全部游戏"_s, u"198.51.100.12"_s, 1);
    QVERIFY(p.calls.isEmpty());
}

void TestRoutingMoments::closePutsEverythingBack()
{
    FakeNetPlatform p;
    machine(p);
    SessionFields s = session();
    s.dnsvalue = u"8.8.8.8"_s;
    RoutingMoments m(p, s);
    m.startUp();
    s.stoplocalon = u"2"_s;
    m.beforeDial(true, u"127.0.0.11"_s);
    m.tunnelUp(true, u"1023"_s, u"198.51.100.12"_s, 1);
    p.calls.clear();
    m.programClose();
    QCOMPARE(p.calls, (QStringList{u"deleteRoutes 2"_s, u"deleteRoutes 1"_s, u"deleteRoutes 1"_s,
                                   u"deleteRoutes 1"_s, u"createRoutes 1"_s, u"block off"_s,
                                   u"restoreAdapterDns lan0"_s}));
    QVERIFY(!s.defaultroutesoff);
    QCOMPARE(s.dnsstate, u"1"_s);
}

void TestRoutingMoments::defaultDnsOption()
{
    FakeNetPlatform p;
    machine(p);
    SessionFields s = session();
    s.dnsvalue = u"8.8.8.8"_s;
    RoutingMoments m(p, s);
    m.defaultDnsChosen(); // nothing switched yet: nothing to do
    QVERIFY(p.calls.isEmpty());
    m.startUp();
    // Without single-game mode no game routes are added, so DNS is the only thing left to undo.
    m.tunnelUp(false, QString(), u"198.51.100.12"_s, 1);
    p.calls.clear();
    m.defaultDnsChosen();
    QCOMPARE(p.calls, QStringList{u"restoreAdapterDns lan0"_s});
    QCOMPARE(s.dnsstate, u"1"_s);
}

QTEST_GUILESS_MAIN(TestRoutingMoments)
#include "tst_routing_moments.moc"
