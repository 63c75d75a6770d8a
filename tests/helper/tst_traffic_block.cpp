// SPDX-License-Identifier: MIT
// The helper's block as its parts ask for it, with the real packet filter
// inside namespaces of the test's own: written down before it is made and
// never made when that fails (a full /run), gone once nothing asks for it,
// and following the local networks as addresses come and go.
#include "linux_net_platform.h"
#include "netns_sandbox.h"
#include "packet_filter.h"
#include "packet_probe.h"
#include "route_journal.h"
#include "traffic_block.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/mount.h>

using namespace nivora;
using namespace nivora::helper;
using nivora::test::ip;
using namespace Qt::StringLiterals;

namespace {

constexpr quint16 Port = 33334;

quint32 addr(const char *text) { return *net::parseDottedQuad(QString::fromLatin1(text)); }

QByteArray fileText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestTrafficBlock : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        m_tun = test::makeLanAndTunnel();
        QVERIFY(m_tun >= 0);
        test::addLanPeers({u"192.0.2.77"_s}, u"lan0"_s);
        QVERIFY(m_dir.isValid());
    }

    void cleanup()
    {
        net::PacketFilter().remove();
        QVERIFY(test::nftHelperTable().isEmpty());
    }

    void madeOnlyOnceWrittenDown()
    {
        // A /run with no room left: the block is refused, not made.
        const QString full = m_dir.filePath(u"full"_s);
        QVERIFY(QDir().mkpath(full));
        QCOMPARE(::mount("tmpfs", QFile::encodeName(full).constData(), "tmpfs", 0, "size=16k"), 0);
        {
            QFile filler(full + u"/filler"_s);
            QVERIFY(filler.open(QIODevice::WriteOnly));
            while (filler.write(QByteArray(4096, 'x')) > 0 && filler.flush()) {
            }
        }
        net::PacketFilter filter;
        net::LinuxNetPlatform platform;
        RouteJournal journal(full + u"/routes.journal"_s);
        TrafficBlock block(filter, journal, [&] { return platform.interfaceAddresses(); });
        const net::OpResult r = block.setStopLocal(true, {addr("203.0.113.50")});
        QVERIFY(!r.ok);
        QCOMPARE(r.errnum, ENOSPC);
        QVERIFY(!block.inForce());
        QVERIFY(!block.stopLocal());
        QVERIFY(!journal.filterTable());
        QVERIFY(test::nftHelperTable().isEmpty());
        QCOMPARE(test::sendUdp(u"203.0.113.99"_s, Port), 5); // nothing claims to block what it does not
        QCOMPARE(::umount(QFile::encodeName(full).constData()), 0);
    }

    void madeAndGoneWithWhatAsksForIt()
    {
        net::PacketFilter filter;
        net::LinuxNetPlatform platform;
        const QString path = m_dir.filePath(u"routes.journal"_s);
        RouteJournal journal(path);
        TrafficBlock block(filter, journal, [&] { return platform.interfaceAddresses(); });

        QVERIFY(block.setIpv6Local(true).ok);
        QVERIFY(block.inForce());
        QVERIFY(fileText(path).endsWith("f\n"));
        QCOMPARE(test::sendUdp(u"203.0.113.99"_s, Port), 5); // IPv4 still free

        QVERIFY(block.setStopLocal(true, {addr("203.0.113.50"), addr("203.0.113.50")}).ok);
        QCOMPARE(block.rules().allowedHosts, (QList<quint32>{addr("203.0.113.50")}));
        QCOMPARE(test::sendUdp(u"203.0.113.99"_s, Port), 0);
        QCOMPARE(test::sendUdp(u"203.0.113.50"_s, Port), 5);

        // Stop-local lifted: IPv6 stays kept local for whoever still asks.
        QVERIFY(block.setStopLocal(false, {}).ok);
        QVERIFY(block.inForce());
        QCOMPARE(test::sendUdp(u"203.0.113.99"_s, Port), 5);
        QVERIFY(block.setIpv6Local(false).ok);
        QVERIFY(!block.inForce());
        QVERIFY(test::nftHelperTable().isEmpty());
        QVERIFY(!journal.filterTable());
        QVERIFY(!QFile::exists(path)); // nothing left to write down
    }

    void followsTheLocalNetworks()
    {
        net::PacketFilter filter;
        net::LinuxNetPlatform platform;
        RouteJournal journal(m_dir.filePath(u"follow.journal"_s));
        TrafficBlock block(filter, journal, [&] { return platform.interfaceAddresses(); });
        QVERIFY(block.setStopLocal(true, {}).ok);
        // A new network on the LAN (a new lease, another address): reachable
        // once the block follows, and not before.
        ip({u"addr"_s, u"add"_s, u"198.18.5.10/24"_s, u"dev"_s, u"lan0"_s});
        test::addLanPeers({u"198.18.5.7"_s}, u"lan0"_s);
        QCOMPARE(test::sendUdp(u"198.18.5.7"_s, Port), 0);
        QVERIFY(block.refresh().ok);
        QCOMPARE(test::sendUdp(u"198.18.5.7"_s, Port), 5);
        ip({u"addr"_s, u"del"_s, u"198.18.5.10/24"_s, u"dev"_s, u"lan0"_s});
        QVERIFY(block.refresh().ok);
        QVERIFY(!test::nftHelperTable().contains("198.18.5.0/24"));
        // A tunnel's interface is let out by name, and its own address is no
        // local network.
        QVERIFY(block.setTunnels({u"tun0"_s}).ok);
        QVERIFY(!test::nftHelperTable().contains("198.51.100."));
        ip({u"route"_s, u"add"_s, u"10.99.0.0/16"_s, u"dev"_s, u"tun0"_s});
        QCOMPARE(test::sendUdp(u"10.99.0.1"_s, Port), 5);
        QVERIFY(block.removeAll().ok);
        QVERIFY(test::nftHelperTable().isEmpty());
    }

private:
    int m_tun = -1;
    QTemporaryDir m_dir;
};

NIVORA_NAMESPACE_TEST_MAIN(TestTrafficBlock)
#include "tst_traffic_block.moc"
