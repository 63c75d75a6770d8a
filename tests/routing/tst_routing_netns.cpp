// SPDX-License-Identifier: MIT
// Routes and DNS at each moment of a connection against the real kernel, in
// namespaces of the test's own: a veth "LAN" with its gateway, a TUN
// standing in for the tunnel, a private resolv.conf. `ip route` is the
// outside witness.
#include "dns_backend.h"
#include "linux_net_platform.h"
#include "netns_sandbox.h"
#include "routing_moments.h"
#include "session_state.h"

#include <QFile>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTest>

using namespace nivora;
using nivora::test::ip;
using namespace Qt::StringLiterals;

namespace {

const QByteArray LocalResolvConf = "# the LAN's servers\nnameserver 192.0.2.53\nnameserver 192.0.2.54\n";

QByteArray routes() { return ip({u"-4"_s, u"route"_s, u"show"_s, u"table"_s, u"main"_s}); }

QByteArray resolvConf()
{
    QFile f(u"/etc/resolv.conf"_s);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestRoutingNetns : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void singleGameThroughTheTunnel();
    void stopLocalAndBack_data();
    void stopLocalAndBack();
    void allTrafficBypassAndClose();

private:
    std::unique_ptr<net::LinuxNetPlatform> platform();
    SessionFields session() const;

    QTemporaryDir m_state;
    QByteArray m_routesBefore;
    int m_tun = -1;
};

void TestRoutingNetns::initTestCase()
{
    QVERIFY(nivora::test::bindFile(u"/etc/resolv.conf"_s, LocalResolvConf).isEmpty());
    m_tun = nivora::test::makeLanAndTunnel();
    QVERIFY(m_tun >= 0);
    m_routesBefore = routes();
}

void TestRoutingNetns::init()
{
    QCOMPARE(routes(), m_routesBefore);
    QCOMPARE(resolvConf(), LocalResolvConf);
}

std::unique_ptr<net::LinuxNetPlatform> TestRoutingNetns::platform()
{
    net::DnsPaths paths;
    paths.stateDir = m_state.filePath(u"state"_s);
    return std::make_unique<net::LinuxNetPlatform>(net::makeDnsBackendForLocalAdapter(paths),
                                                   m_state.filePath(u"machine.ini"_s));
}

SessionFields TestRoutingNetns::session() const
{
    SessionFields s;
    s.bypassaddr = u"203.0.113.200"_s;
    s.routelistini = IniDocument::parse(u"[全部游戏]\n[1023]\na=10.1.0.0|255.255.0.0\nb=bad|255.0.0.0\n"
                                        u"c=10.3.0.0|255.255.0.0\n");
    return s;
}

void TestRoutingNetns::singleGameThroughTheTunnel()
{
    auto p = platform();
    SessionFields s = session();
    s.dnsvalue = u"8.8.8.8,8.8.4.4"_s;
    RoutingMoments m(*p, s);
    m.startUp();
    QCOMPARE(s.dnsadapterkey, u"lan0"_s);
    QCOMPARE(s.savedlocaldns, u"192.0.2.53,192.0.2.54"_s);
    QCOMPARE(s.localdnssource, u"2"_s);

    m.tunnelUp(true, u"1023"_s, u"198.51.100.2"_s, 1);
    const QByteArray up = routes();
    QVERIFY2(up.contains("10.1.0.0/16 via 198.51.100.2 dev tun0"), up.constData());
    QVERIFY(up.contains("10.3.0.0/16 via 198.51.100.2 dev tun0"));
    QVERIFY(!up.contains("bad"));
    QVERIFY(resolvConf().contains("nameserver 8.8.8.8\nnameserver 8.8.4.4"));
    QCOMPARE(s.dnsstate, u"2"_s);

    m.tunnelDown();
    QCOMPARE(routes(), m_routesBefore);
    QCOMPARE(resolvConf(), LocalResolvConf); // the fixed servers, exactly as they were
    QCOMPARE(s.dnsstate, u"1"_s);
}

void TestRoutingNetns::stopLocalAndBack_data()
{
    QTest::addColumn<bool>("gatewayKnown");
    QTest::newRow("gateway in the neighbour cache") << true;
    // Not spoken to since the link came up: the host routes still name lan0.
    QTest::newRow("gateway not in the neighbour cache") << false;
}

void TestRoutingNetns::stopLocalAndBack()
{
    QFETCH(bool, gatewayKnown);
    if (!gatewayKnown)
        ip({u"neigh"_s, u"del"_s, u"192.0.2.1"_s, u"dev"_s, u"lan0"_s});
    const auto neighbourBack = qScopeGuard([] {
        test::runProgram(u"ip"_s, {u"neigh"_s, u"replace"_s, u"192.0.2.1"_s, u"lladdr"_s, u"02:00:5e:00:00:01"_s,
                                   u"dev"_s, u"lan0"_s, u"nud"_s, u"permanent"_s});
    });
    auto p = platform();
    SessionFields s = session();
    RoutingMoments m(*p, s);
    m.startUp();
    s.stoplocalon = u"2"_s;
    m.beforeDial(false, u"198.51.100.77"_s);
    const QByteArray blocked = routes();
    QVERIFY2(!blocked.contains("default"), blocked.constData());
    // The DNS servers share lan0's network: no gateway in the way.
    QVERIFY2(blocked.contains("192.0.2.53 dev lan0 scope link"), blocked.constData());
    QVERIFY(blocked.contains("192.0.2.54 dev lan0 scope link"));
    QVERIFY(blocked.contains("198.51.100.77 via 192.0.2.1 dev lan0"));

    // Switched off: the default route comes back at the next connect.
    s.stoplocalon = u"1"_s;
    m.beforeDial(false, u"198.51.100.77"_s);
    const QByteArray back = routes();
    QVERIFY(back.contains("default via 192.0.2.1 dev lan0"));
    QVERIFY(!back.contains("192.0.2.53 "));
    QVERIFY(!back.contains("198.51.100.77"));
    // Put back as the client installs it (its own protocol), not as DHCP had it:
    // restore the test's starting table for the next case.
    ip({u"route"_s, u"del"_s, u"default"_s});
    ip({u"route"_s, u"add"_s, u"default"_s, u"via"_s, u"192.0.2.1"_s, u"dev"_s, u"lan0"_s, u"proto"_s, u"dhcp"_s,
        u"metric"_s, u"100"_s});
}

void TestRoutingNetns::allTrafficBypassAndClose()
{
    auto p = platform();
    SessionFields s = session();
    s.dnsvalue = u"8.8.8.8"_s;
    RoutingMoments m(*p, s);
    m.startUp();
    s.stoplocalon = u"2"_s;
    m.beforeDial(true, u"198.51.100.77"_s);
    m.beforeDial(true, u"198.51.100.77"_s); // a second connect adds no second bypass route
    QCOMPARE(routes().count("203.0.113.200 via 192.0.2.1 dev lan0"), 1);
    m.tunnelUp(false, u"1023"_s, u"198.51.100.2"_s, 1);
    QVERIFY(!routes().contains("10.1.0.0/16")); // all-traffic mode installs no game routes
    QVERIFY(resolvConf().contains("nameserver 8.8.8.8"));

    // Close: everything out, the default route and DNS back.
    m.programClose();
    const QByteArray after = routes();
    QVERIFY2(!after.contains("203.0.113.200") && !after.contains("198.51.100.77") && !after.contains("192.0.2.53 "),
             after.constData());
    QVERIFY(after.contains("default via 192.0.2.1 dev lan0"));
    QCOMPARE(resolvConf(), LocalResolvConf);
    ip({u"route"_s, u"del"_s, u"default"_s});
    ip({u"route"_s, u"add"_s, u"default"_s, u"via"_s, u"192.0.2.1"_s, u"dev"_s, u"lan0"_s, u"proto"_s, u"dhcp"_s,
        u"metric"_s, u"100"_s});
    QCOMPARE(routes(), m_routesBefore);
}

NIVORA_NAMESPACE_TEST_MAIN(TestRoutingNetns)
#include "tst_routing_netns.moc"
