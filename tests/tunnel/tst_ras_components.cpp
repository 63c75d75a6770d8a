// SPDX-License-Identifier: MIT
// The window's dial components over the real root helper, inside namespaces
// of the test's own, with the pppd stand-in at /usr/sbin/pppd: an entry is
// written, dialled, followed to the connected state through the helper's
// events, measured and hung up; failures arrive as dial error numbers; a
// helper that dies mid-dial leaves no pppd behind.
#include "dial_fixture.h"
#include "helper_client.h"
#include "netns_sandbox.h"
#include "ras_connection.h"
#include "ras_entry_editor.h"
#include "ras_performance.h"
#include "tunnel_service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <csignal>
#include <sys/mount.h>

using namespace nivora;
using namespace nivora::tunnel;
using namespace Qt::StringLiterals;

namespace {

// Drives the entry, connection and performance components through one helper client, from stored
// entry to hang-up. The dialling tests fill an entry here, add a user name, store it with
// PutAllEntryProps() and PutDialProps(), and call ConnectEx(), which only starts the dial. The
// outcome arrives later in ConnectState, so the tests wait with the QTRY macros, which keep the
// event loop running. The rules given to writeStandinRules() decide how pppd behaves and must be
// written before the dial. init() starts a new helper for every run, and cleanup() ends it and
// checks that no process or entry is left.
void fillEntry(RasEntryEditor &rasedt, dial::Strategy mode, const QString &server)
{
    rasedt.PPPDefault();
    rasedt.props.deviceName = u"WAN Miniport (PPTP)"_s;
    rasedt.props.strategy = mode;
    rasedt.props.deviceType = u"vpn"_s;
    rasedt.props.localPhoneNumber = server;
    rasedt.props.previewUserPw = rasedt.props.previewPhoneNumber = true;
    rasedt.props.requireDataEncryption = true;
    rasedt.props.encryptionOptional = true;
    rasedt.props.requirePap = rasedt.props.requireEncryptedPassword = rasedt.props.requireChap = true;
    rasedt.props.requireMsChap = rasedt.props.requireMsChap2 = true;
    rasedt.props.softwareCompression = true;
    rasedt.props.custom = true;
    rasedt.props.vpnType = true;
}

} // namespace

class TestRasComponents : public QObject
{
    Q_OBJECT

    std::unique_ptr<helper::HelperClient> m_helper;

    void startHelper()
    {
        m_helper = helper::HelperClient::launch(test::helperProgram());
        // A QVERIFY that fails here returns from this method only, so init() calls it as its last
        // step.
        QVERIFY(m_helper->waitReady(10000));
    }

private slots:
    void initTestCase()
    {
        // The helper's state directory and the tunnel setting stay private.
        QCOMPARE(::mount("tmpfs", "/var/lib", "tmpfs", 0, "mode=0755"), 0);
        // An empty return counts as success. This has to be in place before a helper starts pppd.
        QVERIFY(test::bindStandinOverPppd().isEmpty());
        // The neighbour and route commands below name lan0, so the LAN comes first.
        test::makeLan();
        // A permanent neighbour entry gives the gateway a link address without anything having to
        // answer ARP.
        test::ip({u"neigh"_s, u"add"_s, u"192.0.2.1"_s, u"lladdr"_s, u"02:00:5e:00:00:01"_s, u"dev"_s, u"lan0"_s,
                  u"nud"_s, u"permanent"_s});
        // The protocol and metric make this route recognisable: allTrafficFollowsTheLink() looks
        // for exactly this line to show that a dial left it alone.
        test::ip({u"route"_s, u"add"_s, u"default"_s, u"via"_s, u"192.0.2.1"_s, u"dev"_s, u"lan0"_s, u"proto"_s,
                  u"dhcp"_s, u"metric"_s, u"100"_s});
    }

    void init()
    {
        // The default rule brings the link up for any user. Tests that need another ending
        // overwrite it before they dial.
        test::writeStandinRules("*\tup\t10.64.0.2 10.64.0.1 10.64.0.53\n");
        startHelper();
    }

    void cleanup()
    {
        // Dropping the client must be enough to end whatever the test left running; the next check
        // waits for that.
        m_helper.reset();
        QTRY_VERIFY_WITH_TIMEOUT(test::dialProcesses().isEmpty(), 20000);
        // The directory may be absent or empty, but an entry left in it fails the run.
        QVERIFY(!QFileInfo::exists(u"/run/razuvudivir/entries"_s) || QDir(u"/run/razuvudivir/entries"_s).isEmpty());
    }

    void dialFollowMeasureHangUp()
    {
        RasEntryEditor rasedt(*m_helper);
        RasConnection rascon(*m_helper);
        RasPerformance rasper(*m_helper);
        const QString name = u"121510101099"_s;

        // 0 means the name can be used for a new entry. Once the entry is stored the same call
        // returns non-zero, and after DeletePhonebook() it returns 0 again.
        QCOMPARE(rascon.ValidateName(name), 0);
        fillEntry(rasedt, dial::Strategy::PptpFirst, u"127.0.0.2"_s);
        QCOMPARE(rasedt.PutAllEntryProps(name), 0);
        // The credentials are set before PutDialProps(), the call that stores them with the entry.
        rasedt.UserName = u"demo"_s;
        rasedt.Password = u"demo123"_s;
        QCOMPARE(rasedt.PutDialProps(name), 0);
        QVERIFY(rascon.ValidateName(name) != 0);

        rascon.EntryName = name;
        QCOMPARE(rascon.GetEntryProperties(), 0);
        QCOMPARE(rascon.PhoneCanonical, u"127.0.0.2"_s);
        QCOMPARE(rascon.GetDialParams(), 0);
        quint32 handle = 0;
        QCOMPARE(rascon.ConnectEx(handle), 0);
        QVERIFY(handle != 0);
        // The state moves by itself, from the helper's events.
        QTRY_COMPARE_WITH_TIMEOUT(rascon.ConnectState, dial::StateConnected, 10000);
        QCOMPARE(rascon.GetMessText(), u"Connected/Online"_s);

        QCOMPARE(rascon.CurrentStatusEx(handle, 0), 0);
        QCOMPARE(rascon.ConnectState, dial::StateConnected);
        QCOMPARE(rascon.GetProtocolEx(handle), 0);
        // This is the first address in the rule that init() wrote.
        QCOMPARE(rascon.ClientIP, u"10.64.0.2"_s);
        QCOMPARE(rascon.GetConnection(), 0);
        QCOMPARE(rascon.CurConnName, name);
        QCOMPARE(rascon.CurRasConn, handle);

        // The entry goes once the link is up; the link stays.
        QCOMPARE(rascon.DeletePhonebook(), 0);
        QCOMPARE(rascon.ValidateName(name), 0);
        QCOMPARE(rascon.CurrentStatusEx(handle, 0), 0);
        QCOMPARE(rascon.ConnectState, dial::StateConnected);

        // The handle goes in at index 1, while the counters for this link are read at index 0.
        rasper.fPerfRasConn[1] = handle;
        rasper.GetPerfStats();
        const quint64 sentBefore = rasper.fPerfXmitCur[0];
        const dial::LinkStatus link = m_helper->linkStatus(handle);
        // The ping is bound to the link's own interface, so its packets are counted there whatever
        // the routes say.
        QCOMPARE(test::runProgram(u"ping"_s, {u"-c"_s, u"2"_s, u"-i"_s, u"0.2"_s, u"-W"_s, u"2"_s, u"-I"_s,
                                              link.interfaceName, u"10.64.0.1"_s}),
                 0);
        rasper.GetPerfStats();
        // One default ping is 84 bytes: 20 of IP header, 8 of ICMP header and 56 of data. Two make
        // 168, and other traffic may add to that.
        QVERIFY(rasper.fPerfXmitCur[0] >= sentBefore + 2 * 84);
        QVERIFY(rasper.fPerfRecvCur[0] >= 2 * 84);
        rasper.ResetPerfStats();
        rasper.GetPerfStats();
        // The link has already carried the pings, so 0 shows that counting starts again at the
        // reset.
        QCOMPARE(rasper.fPerfXmitCur[0], 0u);

        // The hang-up waits up to 3 s; a slow machine may need longer.
        QCOMPARE(rascon.DisconnectEx(handle, 0, 3000, true), 0);
        // The comma expression asks for the status afresh on every try and then compares
        // ConnectState. The extra parentheses keep the macro from taking the comma as an argument
        // separator.
        QTRY_COMPARE_WITH_TIMEOUT((rascon.CurrentStatusEx(handle, 0), rascon.ConnectState), dial::StateDisconnected,
                                  15000);
        QTRY_VERIFY_WITH_TIMEOUT(test::dialProcesses().isEmpty(), 15000);
        // Having no connection is not an error: the call returns 0 and leaves the name empty.
        QCOMPARE(rascon.GetConnection(), 0);
        QVERIFY(rascon.CurConnName.isEmpty());
        // Handle 0 belongs to no connection; the state is both returned and stored.
        QCOMPARE(rascon.CurrentStatusEx(0, 0), dial::StateUnknown);
        QCOMPARE(rascon.ConnectState, dial::StateUnknown);
    }

    // An entry that uses the remote default gateway sends all traffic
    // through its link while the link is up, the server excepted; however
    // the link ends, the routes go with it and the journal keeps nothing.
    void allTrafficFollowsTheLink_data()
    {
        QTest::addColumn<bool>("remoteGateway");
        QTest::addColumn<QByteArray>("rule");
        QTest::addColumn<QString>("ending");
        const QByteArray up = "*\tup\t10.64.0.2 10.64.0.1\n";
        QTest::newRow("hung up") << true << up << u"hang-up"_s;
        QTest::newRow("dropped by the server") << true << QByteArray("*\tupdrop\t10.64.0.2 10.64.0.1 1500\n")
                                               << u"drop"_s;
        QTest::newRow("client gone") << true << up << u"client"_s;
        // The counterpart: without the gateway setting, the same link must not draw outside
        // traffic.
        QTest::newRow("not asked for") << false << up << u"hang-up"_s;
    }

    void allTrafficFollowsTheLink()
    {
        QFETCH(bool, remoteGateway);
        QFETCH(QByteArray, rule);
        QFETCH(QString, ending);
        test::writeStandinRules(rule);
        const QStringList show{u"-4"_s, u"route"_s, u"show"_s, u"table"_s, u"main"_s};
        // The whole main table is kept as text, so a route left behind or changed shows up in the
        // comparison at the end.
        const QByteArray before = test::ip(show);
        const QString outside = u"198.18.0.1"_s;
        QVERIFY(test::ip({u"route"_s, u"get"_s, outside}).contains("dev lan0"));

        RasEntryEditor rasedt(*m_helper);
        // Held by pointer so that the "client" ending can destroy it before the helper client it
        // uses.
        auto connection = std::make_unique<RasConnection>(*m_helper);
        RasConnection &rascon = *connection;
        // This server is reached through the LAN gateway, so the dial needs a route that keeps it
        // outside the link. A loopback address would not show that.
        fillEntry(rasedt, dial::Strategy::PptpFirst, u"203.0.113.7"_s);
        rasedt.props.remoteDefaultGateway = remoteGateway;
        rasedt.UserName = u"demo"_s;
        QCOMPARE(rasedt.PutAllEntryProps(u"eall"_s), 0);
        QCOMPARE(rasedt.PutDialProps(u"eall"_s), 0);
        rascon.EntryName = u"eall"_s;
        quint32 handle = 0;
        QCOMPARE(rascon.ConnectEx(handle), 0);
        QTRY_COMPARE_WITH_TIMEOUT(rascon.ConnectState, dial::StateConnected, 10000);

        // The routes are in place by the time the client hears of the link.
        const QByteArray up = test::ip(show);
        if (remoteGateway) {
            // The two /1 routes together cover every IPv4 address and are more specific than the
            // /0 default, so they win without replacing it.
            QVERIFY2(up.contains("0.0.0.0/1 dev ppp0"), up.constData());
            QVERIFY(up.contains("128.0.0.0/1 dev ppp0"));
            QVERIFY(up.contains("203.0.113.7 via 192.0.2.1 dev lan0"));
            QVERIFY(up.contains("default via 192.0.2.1 dev lan0 proto dhcp metric 100")); // untouched
            QVERIFY(test::ip({u"route"_s, u"get"_s, outside}).contains("dev ppp0"));
            QVERIFY(test::ip({u"route"_s, u"get"_s, u"203.0.113.7"_s}).contains("via 192.0.2.1 dev lan0"));
            // The LAN's own subnet is more specific than a /1, so neighbours stay directly
            // reachable.
            QVERIFY(test::ip({u"route"_s, u"get"_s, u"192.0.2.99"_s}).contains("dev lan0"));
        } else {
            QVERIFY(test::ip({u"route"_s, u"get"_s, outside}).contains("dev lan0"));
            QVERIFY(!up.contains("/1 dev ppp0"));
        }

        if (ending == u"client") {
            connection.reset(); // it speaks through the helper's client
            // No hang-up is sent: losing the client has to bring down the link and its routes.
            m_helper.reset();
            QTRY_VERIFY_WITH_TIMEOUT(test::dialProcesses().isEmpty(), 10000);
        } else {
            // For "drop" nothing is called; the rule ends the link and the wait below sees it.
            if (ending == u"hang-up")
                QCOMPARE(rascon.DisconnectEx(handle, 0, 3000, true), 0);
            // Only leaving the connected state is required, since a drop may end in another state
            // than a hang-up does.
            QTRY_VERIFY_WITH_TIMEOUT((rascon.CurrentStatusEx(handle, 0), rascon.ConnectState) != dial::StateConnected,
                                     10000);
        }
        QTRY_COMPARE_WITH_TIMEOUT(test::ip(show), before, 5000);
        QVERIFY(!QFile::exists(u"/run/razuvudivir/routes.journal"_s));
        // After the "client" ending, rascon refers to a destroyed object and must not be used.
        if (connection)
            QCOMPARE(rascon.DeletePhonebook(), 0);
    }

    // Dial failures reach the component as the dial error numbers.
    void dialFailures_data()
    {
        QTest::addColumn<QByteArray>("rule");
        QTest::addColumn<QString>("server");
        QTest::addColumn<int>("expected");
        // pppd's exit status 19 means that it failed to authenticate itself to the peer; this must
        // arrive as 691.
        QTest::newRow("wrong password") << QByteArray("demo\texit\t19\tMS-CHAP authentication failed: Access denied\n")
                                        << u"127.0.0.2"_s << 691;
        // The real pptp against a port where nothing listens.
        QTest::newRow("server not answering") << QByteArray("*\tpty\n") << u"127.0.0.4"_s << 800;
    }

    void dialFailures()
    {
        QFETCH(QByteArray, rule);
        QFETCH(QString, server);
        QFETCH(int, expected);
        test::writeStandinRules(rule);
        RasEntryEditor rasedt(*m_helper);
        RasConnection rascon(*m_helper);
        fillEntry(rasedt, dial::Strategy::PptpFirst, server);
        rasedt.UserName = u"demo"_s;
        rasedt.Password = u"wrong"_s;
        QCOMPARE(rasedt.PutAllEntryProps(u"efail"_s), 0);
        QCOMPARE(rasedt.PutDialProps(u"efail"_s), 0);
        rascon.EntryName = u"efail"_s;
        quint32 handle = 0;
        // The dial is accepted even though it will fail: the error comes later, as a number in
        // ConnectState.
        QCOMPARE(rascon.ConnectEx(handle), 0);
        QTRY_COMPARE_WITH_TIMEOUT(rascon.ConnectState, expected, 15000);
        QVERIFY(rascon.GetMessText() != u"Connected/Online"_s);
        // A failed dial does not remove its entry, so the test does.
        QCOMPARE(rascon.DeletePhonebook(), 0);
    }

    void unusableServerIsRefused()
    {
        RasEntryEditor rasedt(*m_helper);
        // A shell separator, a leading dash that would read as an option, an address with three
        // parts, and nothing at all. Each is refused when the entry is stored, before a dial.
        for (const QString &server : {u"127.0.0.2;reboot"_s, u"-oProxyCommand=x"_s, u"1.2.3"_s, u""_s}) {
            fillEntry(rasedt, dial::Strategy::PptpFirst, server);
            QVERIFY2(rasedt.PutAllEntryProps(u"ebad"_s) != 0, qPrintable(server));
        }
        RasConnection rascon(*m_helper);
        // Entries are kept by name below a directory, and this name would lead out of it.
        QVERIFY(rascon.ValidateName(u"../etc"_s) != 0);
    }

    void helperKilledMidDial()
    {
        // With this rule pppd stays running, so the dial is still in progress when the helper is
        // killed.
        test::writeStandinRules("*\thang\n");
        {
            RasEntryEditor rasedt(*m_helper);
            RasConnection rascon(*m_helper);
            fillEntry(rasedt, dial::Strategy::PptpFirst, u"127.0.0.2"_s);
            rasedt.UserName = u"demo"_s;
            QCOMPARE(rasedt.PutAllEntryProps(u"ekill"_s), 0);
            QCOMPARE(rasedt.PutDialProps(u"ekill"_s), 0);
            rascon.EntryName = u"ekill"_s;
            quint32 handle = 0;
            QCOMPARE(rascon.ConnectEx(handle), 0);
            // Killing the helper before pppd exists would leave the clean-up untested.
            QTRY_VERIFY_WITH_TIMEOUT(!test::dialProcesses().isEmpty(), 5000);

            // SIGKILL cannot be caught, so the helper gets no chance to tidy up itself.
            QCOMPARE(::kill(m_helper->childPid(), SIGKILL), 0);
            // pppd dies with the helper that started it; the client starts
            // a new helper, which removes what the killed one left, and the
            // dial counts as ended.
            QTRY_VERIFY_WITH_TIMEOUT(test::dialProcesses().isEmpty(), 10000);
            QTRY_COMPARE_WITH_TIMEOUT(m_helper->restarts(), 1, 10000);
            QVERIFY(!QFileInfo::exists(u"/run/razuvudivir/entries/ekill"_s));
            rascon.CurrentStatusEx(handle, 0);
            QCOMPARE(rascon.ConnectState, dial::StateDisconnected);
            // Hanging up a dial that has already ended still succeeds.
            QCOMPARE(rascon.DisconnectEx(handle, 0, 0, false), 0);
        }
    }

    // Mode 2's service restart, with the window's pumped waits shortened.
    void restartTunnelService()
    {
        RestartTiming quick {10, 0};
        // Not running: the setting is still recorded, and nothing else happens.
        QCOMPARE(m_helper->tunnelService().ipsecProhibited, false);
        // False means that no restart took place, yet ipsecProhibited changes from false to true.
        QVERIFY(!restartrasservices(*m_helper, quick));
        QVERIFY(m_helper->tunnelService().ipsecProhibited);
        QVERIFY(m_helper->tunnelService().available);

        QVERIFY(m_helper->startTunnelService().ok);
        // The daemon is found by the path of its configuration.
        const QList<pid_t> before = test::processesWith("/run/razuvudivir/xl2tpd/xl2tpd.conf");
        QCOMPARE(before.size(), 1);
        QVERIFY(restartrasservices(*m_helper, quick));
        const QList<pid_t> after = test::processesWith("/run/razuvudivir/xl2tpd/xl2tpd.conf");
        QCOMPARE(after.size(), 1);
        // Both lists hold one process id, so a difference means that the old daemon is gone and a
        // new one runs in its place.
        QVERIFY(after != before);
    }
};

NIVORA_NAMESPACE_TEST_MAIN(TestRasComponents)
#include "tst_ras_components.moc"
