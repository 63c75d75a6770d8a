// SPDX-License-Identifier: MIT
// What a screen reader's bridge is told when the main window shows a
// failed connect: the status line's new name, and the new description of
// the details button beside it; a second failure alike (the next try of a
// rotation fails the same way) is told again. On an X server, whose Qt has
// the AT-SPI bridge; the desktop's accessibility bus (org.a11y.Bus) is
// stood in for on a session bus of the test's own, which turns the bridge
// on as a running screen reader would.
#include "failure_report.h"
#include "pas_mainfrm.h"
#include "private_bus.h"
#include "session_state.h"
#include "test_desktop.h"

#include <QAccessible>
#include <QApplication>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace nivora;
using namespace Qt::StringLiterals;

namespace {

// The accessibility events while it lives, in place of the bridge.
struct HeardEvents
{
    HeardEvents()
    {
        s_self = this;
        QAccessible::installUpdateHandler([](QAccessibleEvent *event) {
            if (s_self && event->object())
                s_self->events.append({event->object(), event->type()});
        });
    }
    ~HeardEvents()
    {
        QAccessible::installUpdateHandler(nullptr);
        s_self = nullptr;
    }
    bool heard(QObject *object, QAccessible::Event type) const { return events.contains({object, type}); }

    QList<std::pair<QObject *, QAccessible::Event>> events;
    static inline HeardEvents *s_self = nullptr;
};

} // namespace

class TestFailureHeard : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void failureIsHeard();

private:
    test::PrivateBus m_bus;
    std::unique_ptr<test::FakeService> m_a11yBus;
    std::unique_ptr<QTemporaryDir> m_home;
};

void TestFailureHeard::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), u"xcb"_s);
    m_home = test::freshHome();
    const QString error = m_bus.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // The accessibility bus's launcher: accessibility is on, and its bus is
    // this one.
    const QString address = m_bus.address();
    m_a11yBus = std::make_unique<test::FakeService>(
        m_bus, u"org.a11y.Bus"_s, u"/org/a11y/bus"_s, [address](const QDBusMessage &call, const QDBusConnection &bus) {
            if (call.member() == u"GetAddress")
                bus.send(call.createReply(address));
            else if (call.member() == u"Get")
                bus.send(call.createReply(QVariant::fromValue(QDBusVariant(true))));
            else if (call.member() == u"GetAll")
                bus.send(call.createReply(QVariantMap{{u"IsEnabled"_s, true}, {u"ScreenReaderEnabled"_s, true}}));
            else
                bus.send(call.createErrorReply(u"org.freedesktop.DBus.Error.UnknownMethod"_s, call.member()));
        });
    QVERIFY(m_a11yBus->isReady());
    // Before anything of this process used the session bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    QTRY_VERIFY(QAccessible::isActive());
}

void TestFailureHeard::failureIsHeard()
{
    SessionState::instance().resetForTests();
    Tfrmmain main;
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    const FailureReport report
        = connectFailure(u"错误：633 本机无法启动隧道"_s, {}, u"pppd: Couldn't open the /dev/ppp device"_s);
    HeardEvents heard;
    for (int attempt = 0; attempt < 2; ++attempt) {
        heard.events.clear();
        main.setStatus(u"正在建立连接"_s, false);
        main.setStatus(report.status, true);
        main.showFailureDetails(report);
        QVERIFY(heard.heard(main.statuslabel, QAccessible::NameChanged));
        QVERIFY(heard.heard(main.failuredetails, QAccessible::DescriptionChanged));
    }
}

QTEST_MAIN(TestFailureHeard)
#include "tst_failure_heard.moc"
