// SPDX-License-Identifier: MIT
#include "private_bus.h"
#include "service_manager.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QMutex>
#include <QTest>

using namespace nivora;
using namespace nivora::test;
using namespace Qt::StringLiterals;

namespace {

// systemd's manager as far as ServiceManager uses it: units it knows are
// "loaded", any other name loads as "not-found" (as systemd answers).
class FakeSystemd
{
public:
    QStringList known{u"xl2tpd.service"_s, u"NetworkManager.service"_s};

    // Hands out a copy made under the mutex, so a test can go through the log while handle()
    // appends to it.
    QStringList calls() const
    {
        QMutexLocker lock(&m_mutex);
        return m_calls;
    }

    // Picks the answer by the call's member name and sends one reply per call. The mutex is held
    // throughout, so the log keeps the order in which calls were handled.
    void handle(const QDBusMessage &call, const QDBusConnection &bus)
    {
        const QList<QVariant> args = call.arguments();
        QMutexLocker lock(&m_mutex);
        // Logged before the dispatch, so calls that end in an error count too. Absent arguments
        // turn into empty strings: a LoadUnit with one argument reads "LoadUnit(name,)".
        m_calls.append(call.member() + u'(' + args.value(0).toString() + u',' + args.value(1).toString() + u')');
        if (call.member() == u"LoadUnit") {
            const QString unit = args.value(0).toString();
            // D-Bus path elements allow only letters, digits and underscores, so the unit name
            // goes in as hex: "a.service" becomes "612e73657276696365". The later Get can then
            // recover the name from the path alone, with nothing remembered in between.
            bus.send(call.createReply(QVariant::fromValue(
                QDBusObjectPath(u"/org/freedesktop/systemd1/unit/"_s + QString::fromLatin1(unit.toUtf8().toHex())))));
        } else if (call.member() == u"Get" && args.value(1).toString() == u"LoadState") {
            const QString unit = QString::fromUtf8(QByteArray::fromHex(call.path().section(u'/', -1).toLatin1()));
            const QString state = known.contains(unit) ? u"loaded"_s : u"not-found"_s;
            // A property Get replies with a D-Bus variant, hence the QDBusVariant around the
            // string; a bare string would have another signature.
            bus.send(call.createReply(QVariant::fromValue(QDBusVariant(state))));
        } else if (call.member() == u"StartUnit") {
            // Accepts any unit, known or not. Holding back the start of an unknown unit is
            // therefore up to ServiceManager, and a wrong start shows in calls().
            bus.send(call.createReply(QVariant::fromValue(QDBusObjectPath(u"/org/freedesktop/systemd1/job/1"_s))));
        } else {
            bus.send(call.createErrorReply(u"org.freedesktop.DBus.Error.UnknownMethod"_s, call.member()));
        }
    }

private:
    mutable QMutex m_mutex;
    QStringList m_calls;
};

} // namespace

// Runs ServiceManager against one private bus and one fake systemd that initTestCase() sets up for
// all tests. The fake's call log is never cleared between tests. startsAKnownService() expects
// exactly two StartUnit entries in the whole log, so a test that starts units must not be placed
// before it; refusesBadAndUnknownNames() compares with a count taken on the spot.
class TestServiceManager : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void validNames_data();
    void validNames();
    void startsAKnownService();
    void refusesBadAndUnknownNames();
    void withoutSystemdEverythingFails();

private:
    // Members are destroyed in reverse order, so m_service goes before m_systemd, which its
    // handler uses, and before the bus it was created on.
    PrivateBus m_bus;
    FakeSystemd m_systemd;
    std::unique_ptr<FakeService> m_service;
    // QDBusConnection has no default constructor; this unconnected one holds the place until
    // initTestCase() assigns the real client.
    QDBusConnection m_client{QString()};
};

void TestServiceManager::initTestCase()
{
    const QString error = m_bus.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    m_service = std::make_unique<FakeService>(m_bus, u"org.freedesktop.systemd1"_s, u"/org/freedesktop/systemd1"_s,
        [this](const QDBusMessage &call, const QDBusConnection &bus) { m_systemd.handle(call, bus); });
    QVERIFY(m_service->isReady());
    m_client = m_bus.connect(u"client"_s);
    QVERIFY(m_client.isConnected());
}

void TestServiceManager::validNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("valid");
    QTest::newRow("plain") << u"xl2tpd.service"_s << true;
    QTest::newRow("template instance") << u"getty@tty1.service"_s << true;
    QTest::newRow("mixed case, dash, underscore") << u"Net_Man-2.service"_s << true;
    // The limit is 255 characters with the suffix: 247 + 8 for ".service" is 255 and passes, while
    // 248 + 8 is 256 and fails.
    QTest::newRow("longest") << QString(247, u'a') + u".service"_s << true;
    QTest::newRow("too long") << QString(248, u'a') + u".service"_s << false;
    QTest::newRow("not a service") << u"multi-user.target"_s << false;
    QTest::newRow("suffix only") << u".service"_s << false;
    QTest::newRow("no suffix") << u"xl2tpd"_s << false;
    QTest::newRow("path") << u"../../etc/x.service"_s << false;
    QTest::newRow("blank") << u"a b.service"_s << false;
    QTest::newRow("option-like is fine to systemd, slash is not") << u"a/b.service"_s << false;
    QTest::newRow("non-ASCII") << u"网络.service"_s << false;
    QTest::newRow("empty") << QString() << false;
}

void TestServiceManager::validNames()
{
    QFETCH(QString, name);
    QFETCH(bool, valid);
    QCOMPARE(ServiceManager::isValidServiceName(name), valid);
}

void TestServiceManager::startsAKnownService()
{
    ServiceManager services(m_client);
    QVERIFY(!services.StartService()); // nothing picked yet
    QVERIFY(services.Connect());
    QVERIFY(services.OpenServiceConnection(u"xl2tpd.service"_s));
    QVERIFY(services.StartService());
    QVERIFY(services.StartService()); // a running unit is asked again without harm
    QCOMPARE(m_systemd.calls().filter(u"StartUnit"_s),
        QStringList({u"StartUnit(xl2tpd.service,replace)"_s, u"StartUnit(xl2tpd.service,replace)"_s}));
}

void TestServiceManager::refusesBadAndUnknownNames()
{
    ServiceManager services(m_client);
    QVERIFY(services.Connect());
    // Counted after Connect(), so calls made while connecting do not disturb the comparison below.
    const qsizetype before = m_systemd.calls().size();
    QVERIFY(!services.OpenServiceConnection(u"../x.service"_s));
    QCOMPARE(m_systemd.calls().size(), before); // refused before anything reaches systemd
    QVERIFY(!services.StartService());

    QVERIFY(!services.OpenServiceConnection(u"missing.service"_s));
    QVERIFY(!services.StartService());
    // A failed pick drops the earlier one: no start of a unit nobody asked for.
    QVERIFY(services.OpenServiceConnection(u"NetworkManager.service"_s));
    QVERIFY(!services.OpenServiceConnection(u"missing.service"_s));
    QVERIFY(!services.StartService());
    QVERIFY(m_systemd.calls().filter(u"StartUnit"_s).filter(u"missing"_s).isEmpty());
}

void TestServiceManager::withoutSystemdEverythingFails()
{
    // A bus without systemd on it.
    PrivateBus bare;
    const QString error = bare.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    ServiceManager onBare(bare.connect(u"bare"_s));
    QVERIFY(!onBare.Connect());
    QVERIFY(!onBare.OpenServiceConnection(u"xl2tpd.service"_s));
    QVERIFY(!onBare.StartService());

    // No bus at all.
    ServiceManager unconnected(QDBusConnection::connectToBus(u"unix:path=/nonexistent/bus"_s, u"none"_s));
    QVERIFY(!unconnected.Connect());
    QVERIFY(!unconnected.OpenServiceConnection(u"xl2tpd.service"_s));
    QVERIFY(!unconnected.StartService());
    // Qt keeps a connection registered under its name until it is dropped by that name.
    QDBusConnection::disconnectFromBus(u"none"_s);
}

QTEST_GUILESS_MAIN(TestServiceManager)
#include "tst_service_manager.moc"
