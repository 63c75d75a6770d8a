// SPDX-License-Identifier: MIT
// Whether the desktop's portal offers global shortcuts, asked of a private
// bus: a fake portal that has the interface, one that has not (as
// xdg-desktop-portal 1.16 of Debian 12), no portal at all, no bus. The
// answer always comes, from the event loop, never while the caller waits.
#include "shortcut_portal.h"

#include "private_bus.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QSignalSpy>
#include <QTest>

using namespace nivora;
using namespace Qt::StringLiterals;

namespace {

// Where the fake portal is put on the private bus.
const QString PortalService = u"org.freedesktop.portal.Desktop"_s;
const QString PortalPath = u"/org/freedesktop/portal/desktop"_s;

} // namespace

// Each row of portals() sets up a private bus, with or without a fake portal on it, lets a
// ShortcutPortalProbe ask there, and checks both the answered signal and what the probe reports
// afterwards. noBus() does the same over a connection that could not be opened.
class TestShortcutPortal : public QObject
{
    Q_OBJECT
private slots:
    void portals_data()
    {
        QTest::addColumn<QString>("portal"); // what answers on the bus
        QTest::addColumn<bool>("offered");
        QTest::newRow("a portal with global shortcuts") << u"1.18"_s << true;
        QTest::newRow("a portal without them") << u"1.16"_s << false;
        QTest::newRow("no portal") << u"none"_s << false;
    }
    void portals()
    {
        QFETCH(QString, portal);
        QFETCH(bool, offered);
        test::PrivateBus bus;
        QVERIFY2(bus.start().isEmpty(), "no private bus");
        std::unique_ptr<test::FakeService> fake;
        if (portal != u"none") {
            // Captured by value below, since the handler lives on in fake after this block ends.
            // Row "1.16" makes it false: that portal is on the bus, yet answers with an error.
            const bool hasInterface = portal == u"1.18";
            fake = std::make_unique<test::FakeService>(
                bus, PortalService, PortalPath, [hasInterface](const QDBusMessage &call, const QDBusConnection &c) {
                    // value() gives an invalid QVariant for a missing argument, so a call with too
                    // few of them gets the error reply.
                    const bool asked = call.interface() == u"org.freedesktop.DBus.Properties"_s
                        && call.member() == u"Get"_s && call.arguments().value(0) == u"org.freedesktop.portal.GlobalShortcuts"_s
                        && call.arguments().value(1) == u"version"_s;
                    // Properties.Get returns its value inside a variant, hence the QDBusVariant.
                    if (asked && hasInterface)
                        c.send(call.createReply(QVariant::fromValue(QDBusVariant(1u))));
                    else
                        c.send(call.createErrorReply(u"org.freedesktop.DBus.Error.InvalidArgs"_s,
                                                     u"No such interface"_s));
                });
            QTRY_VERIFY(fake->isReady());
        }
        ShortcutPortalProbe probe;
        QSignalSpy answered(&probe, &ShortcutPortalProbe::answered);
        probe.probe(bus.connect(u"probe"_s));
        // The event loop has not turned since the call, so a signal counted here would have come
        // from inside probe().
        QCOMPARE(answered.count(), 0);
        QVERIFY(answered.wait(10000));
        QCOMPARE(answered.first().first().toBool(), offered);
        QVERIFY(probe.answeredYet());
        QCOMPARE(probe.offered(), offered);
        probe.probe(bus.connect(u"again"_s)); // asked once only
        QCoreApplication::processEvents();
        QCOMPARE(answered.count(), 1);
    }

    void noBus()
    {
        ShortcutPortalProbe probe;
        QSignalSpy answered(&probe, &ShortcutPortalProbe::answered);
        // Nothing listens at this path, so the connection comes back unconnected; the answer must
        // still arrive as a signal, and be no.
        probe.probe(QDBusConnection::connectToBus(u"unix:path=/nonexistent/bus"_s, u"nowhere"_s));
        QCOMPARE(answered.count(), 0);
        QVERIFY(answered.wait(10000));
        QCOMPARE(answered.first().first().toBool(), false);
    }
};

QTEST_GUILESS_MAIN(TestShortcutPortal)
#include "tst_shortcut_portal.moc"
