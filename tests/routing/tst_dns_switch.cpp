// SPDX-License-Identifier: MIT
#include "dns_switch.h"
#include "fake_net_platform.h"
#include "session_state.h"

#include <QTest>

using namespace nivora;
using namespace nivora::net;
using namespace Qt::StringLiterals;

namespace {

// The result is dereferenced unchecked, so the text must be a valid dotted quad.
quint32 addr(const char *text) { return *parseDottedQuad(QString::fromLatin1(text)); }

// A LAN adapter on the default gateway and a tunnel adapter.
void machine(FakeNetPlatform &p, AdapterDns::Source source = AdapterDns::Static)
{
    // Only gateway and interface are set; the other fields keep the defaults of RouteRow.
    RouteRow def;
    def.gateway = addr("192.0.2.1");
    def.ifindex = 2;
    // The tables are assigned and the DNS entry is inserted under a fixed key, so a second call on
    // the same fake replaces the first set-up. capture() relies on this to change the source.
    p.table = {def};
    Adapter lan{u"lan0"_s, 2, {}, {addr("192.0.2.1")}, {{addr("192.0.2.10"), 0xffffff00}}};
    Adapter tun{u"ppp0"_s, 5, {}, {}, {{addr("198.51.100.12"), 0xffffffff}}};
    p.adapterList = {lan, tun};
    p.dns.insert(u"lan0"_s, AdapterDns{{u"192.0.2.53"_s, u"192.0.2.54"_s}, source});
}

} // namespace

// Each test builds its own fake platform and session fields, calls DnsSwitch, then checks two
// things: the fields it left in the session and the ordered log of calls in the fake. getlocaldns
// has to run before setlocaldns, because it stores the adapter key that the local writes use; a
// test that skips it sets the key by hand or expects no write.
class TestDnsSwitch : public QObject
{
    Q_OBJECT
private slots:
    void capture();
    void switchAndRestore();
    void emptyTextChangesNothing();
    void tunnelAdapterBySubstring();
    void serverList_data();
    void serverList();
};

void TestDnsSwitch::capture()
{
    FakeNetPlatform p;
    machine(p);
    SessionFields s;
    QString gwipdef;
    // A temporary object is enough, since what it captures is kept in s and not in the object.
    DnsSwitch(p, s).getlocaldns(gwipdef);
    QCOMPARE(gwipdef, u"192.0.2.1"_s);
    QCOMPARE(s.dnsadapterkey, u"lan0"_s);
    QCOMPARE(s.savedlocaldns, u"192.0.2.53,192.0.2.54"_s);
    QCOMPARE(s.localdnssource, u"2"_s);

    machine(p, AdapterDns::Dhcp);
    // The same session is used again, so the source must be overwritten: "2" for static becomes
    // "3" for DHCP.
    DnsSwitch(p, s).getlocaldns(gwipdef);
    QCOMPARE(s.localdnssource, u"3"_s);

    // No adapter on the gateway: nothing is remembered.
    SessionFields fresh;
    // This removes lan0. The remaining ppp0 has no gateway, so the lookup finds nothing, and a
    // fresh session shows that nothing was written.
    p.adapterList.removeFirst();
    DnsSwitch(p, fresh).getlocaldns(gwipdef);
    QCOMPARE(fresh.dnsadapterkey, QString());
    QCOMPARE(fresh.savedlocaldns, QString());
    QCOMPARE(fresh.localdnssource, QString());
}

void TestDnsSwitch::switchAndRestore()
{
    FakeNetPlatform p;
    machine(p);
    SessionFields s;
    QString gw;
    DnsSwitch dns(p, s);
    dns.getlocaldns(gw);
    dns.setlocaldns(u"8.8.8.8,8.8.4.4"_s);
    dns.setvpndns(u"8.8.8.8,8.8.4.4"_s, u"198.51.100.12"_s);
    QCOMPARE(s.dnsstate, u"2"_s);
    // The marker is passed in place of a server list and turns the call into restoreAdapterDns, so
    // the log shows no server text for it.
    dns.setlocaldns(QString::fromUtf16(RestoreMarker));
    QCOMPARE(p.calls, (QStringList{u"setAdapterDns lan0 8.8.8.8,8.8.4.4"_s, u"setAdapterDns ppp0 8.8.8.8,8.8.4.4"_s,
                                   u"restoreAdapterDns lan0"_s}));

    // Without a local adapter the local writes are skipped; the state still says "restore".
    FakeNetPlatform none;
    SessionFields t;
    DnsSwitch(none, t).setlocaldns(u"8.8.8.8"_s);
    QVERIFY(none.calls.isEmpty());
    QCOMPARE(t.dnsstate, u"2"_s);
}

void TestDnsSwitch::emptyTextChangesNothing()
{
    FakeNetPlatform p;
    machine(p);
    SessionFields s;
    s.dnsadapterkey = u"lan0"_s;
    // Starts at "1" because a write would set "2"; an unchanged "1" proves that the state was left
    // alone.
    s.dnsstate = u"1"_s;
    DnsSwitch dns(p, s);
    dns.setlocaldns(QString());
    dns.setvpndns(QString(), u"198.51.100.12"_s);
    QVERIFY(p.calls.isEmpty());
    QCOMPARE(s.dnsstate, u"1"_s);
}

void TestDnsSwitch::tunnelAdapterBySubstring()
{
    FakeNetPlatform p;
    machine(p);
    SessionFields s;
    DnsSwitch dns(p, s);
    // The address list is searched as text: .1 is found inside .12.
    QCOMPARE(dns.findadapterbyaddr(u"198.51.100.1"_s), u"ppp0"_s);
    QCOMPARE(dns.findadapterbyaddr(u"192.0.2.10"_s), u"lan0"_s);
    // An empty text is a substring of every string, so a plain search would return the first
    // adapter. Empty input has to give no adapter.
    QCOMPARE(dns.findadapterbyaddr(QString()), QString());
    QCOMPARE(dns.findadapterbyaddr(u"203.0.113.1"_s), QString());
    QCOMPARE(dns.findadapterbygateway(u"192.0.2.1"_s), u"lan0"_s);
    QCOMPARE(dns.findadapterbygateway(QString()), QString());

    // The restore marker clears the tunnel adapter's servers; a client
    // address on no adapter writes nothing.
    dns.setvpndns(QString::fromUtf16(RestoreMarker), u"198.51.100.12"_s);
    dns.setvpndns(u"8.8.8.8"_s, u"203.0.113.1"_s);
    QCOMPARE(p.calls, QStringList{u"setAdapterDns ppp0 "_s});
    QCOMPARE(s.dnsstate, u"2"_s);
}

void TestDnsSwitch::serverList_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("servers");
    QTest::newRow("comma") << u"8.8.8.8,8.8.4.4"_s << QStringList{u"8.8.8.8"_s, u"8.8.4.4"_s};
    QTest::newRow("blanks, as DHCP hands them out") << u"1.1.1.1 1.0.0.1"_s << QStringList{u"1.1.1.1"_s, u"1.0.0.1"_s};
    // The blanks around the comma must neither stay attached to the addresses nor produce empty
    // entries.
    QTest::newRow("both, padded") << u" 9.9.9.9 , 149.112.112.112 "_s
                                  << QStringList{u"9.9.9.9"_s, u"149.112.112.112"_s};
    // Empty text gives an empty list, not a list with one empty string.
    QTest::newRow("empty") << QString() << QStringList{};
}

void TestDnsSwitch::serverList()
{
    QFETCH(QString, text);
    QFETCH(QStringList, servers);
    QCOMPARE(DnsSwitch::serverList(text), servers);
}

QTEST_GUILESS_MAIN(TestDnsSwitch)
#include "tst_dns_switch.moc"
