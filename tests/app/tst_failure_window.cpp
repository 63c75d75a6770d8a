// SPDX-License-Identifier: MIT
// A connect that fails, in the main window (offscreen, against the
// reference backend, without a helper: the dial entry cannot be written):
// the status line names the failure in the interface language, a screen
// reader can hear it, the keyboard reaches its details, and the failure
// goes out as a desktop notification (to a notification server of the
// test's own on a private bus) that the connection's next state replaces.
#include "connection_controller.h"
#include "connection_texts.h"
#include "desktop_notifier.h"
#include "elided_label.h"
#include "failure_dialog.h"
#include "fake_net_platform.h"
#include "fake_notification_server.h"
#include "language.h"
#include "modal.h"
#include "pas_mainfrm.h"
#include "private_bus.h"
#include "refbackend_fixture.h"
#include "session_state.h"
#include "test_desktop.h"
#include "traditional.h"
#include "window_driver.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace nivora;
using namespace Qt::StringLiterals;

namespace {

// What the helper's absence makes every dial say, in its own words.
const QString NoHelper = u"dialling needs the helper, which is not running"_s;

QString inLanguage(int lang, const QString &english, const QString &simplified)
{
    return lang == LangEnglish ? english : lang == LangTraditional ? toTraditional(simplified) : simplified;
}

QString accessibleText(QObject *o, QAccessible::Text which)
{
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(o);
    return a ? a->text(which) : QString();
}

} // namespace

class TestFailureWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void failureDetailsByKeyboard_data();
    void failureDetailsByKeyboard();
    void failureGoesToTheDesktop();

private:
    // The main window logged in and shown, its line box holding a line.
    bool open(Tfrmmain &main);

    RefBackendFixture m_backend;
    std::unique_ptr<QTemporaryDir> m_home;
    QStringList m_boxes;
};

void TestFailureWindow::initTestCase()
{
    QVERIFY2(m_backend.start(), qPrintable(m_backend.errorString()));
    m_backend.serveAsAllHosts();
    modal::setHook([this](modal::Kind, const QString &text) {
        m_boxes << text;
        return true;
    });
}

void TestFailureWindow::init()
{
    m_home = test::freshHome();
    SessionState::instance().resetForTests();
    m_boxes.clear();
}

bool TestFailureWindow::open(Tfrmmain &main)
{
    if (!test::openAs(main, m_home->filePath(u"machine.ini"_s), u"demo"_s, u"demo123"_s))
        return false;
    if (main.IPAddrTxt->currentText().isEmpty())
        main.IPAddrTxt->setCurrentIndex(0);
    return !main.IPAddrTxt->currentText().isEmpty();
}

void TestFailureWindow::failureDetailsByKeyboard_data()
{
    QTest::addColumn<int>("lang");
    QTest::newRow("Simplified") << int(LangSimplified);
    QTest::newRow("English") << int(LangEnglish);
    QTest::newRow("Traditional") << int(LangTraditional);
}

// The status line says what failed, in the interface language and without
// the helper's words; the details button beside it takes the focus (the
// window is in front), is heard with the failure, is in the Tab order
// after the connect buttons, and Enter opens the details: the failure, the
// advice, and the helper's words in a box of their own. A new status takes
// the button away.
void TestFailureWindow::failureDetailsByKeyboard()
{
    QFETCH(int, lang);
    FakeNetPlatform platform;
    Tfrmmain main(&platform);
    QVERIFY(open(main));
    SessionState::instance().langindex = lang;
    main.applyLanguage();
    QVERIFY(QTest::qWaitForWindowActive(&main));
    QVERIFY(!main.failuredetails->isVisible());

    main.connection()->btn_connClick();
    const QString status = inLanguage(lang, u"Unable to connect"_s, u"无法连接"_s);
    QCOMPARE(main.statuslabel->text(), status);
    QVERIFY(main.failuredetails->isVisible());
    QCOMPARE(main.failuredetails->text(), inLanguage(lang, u"Details…"_s, u"详细信息…"_s));
    // Mouse users still find the whole story as the tool tip.
    QVERIFY(main.statuslabel->toolTip().contains(connectionFailureText()));
    QVERIFY(main.statuslabel->toolTip().contains(NoHelper));

    // Heard: the status line by its text, the button with the failure as
    // its description, and the focus on it (tst_failure_heard: the events
    // a screen reader's bridge is told).
    QCOMPARE(accessibleText(main.statuslabel, QAccessible::Name), status);
    QCOMPARE(accessibleText(main.failuredetails, QAccessible::Name), main.failuredetails->text());
    QCOMPARE(accessibleText(main.failuredetails, QAccessible::Description), status);
    QCOMPARE(QApplication::focusWidget(), main.failuredetails);

    // Tab from the connect button reaches it (the disconnect button, off
    // without a tunnel, is passed over).
    QVERIFY(main.btn_conn->isEnabled() && !main.btn_disconn->isEnabled());
    main.btn_conn->setFocus();
    QTest::keyClick(main.btn_conn, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), main.failuredetails);

    QTest::keyClick(main.failuredetails, Qt::Key_Return);
    QTRY_VERIFY(main.failureDialog() && main.failureDialog()->isVisible());
    FailureDialog *dialog = main.failureDialog();
    QCOMPARE(dialog->windowTitle(), inLanguage(lang, u"Connection failed"_s, u"连接失败"_s));
    QCOMPARE(dialog->statusText->text(), status);
    QVERIFY(!dialog->reasonText->isVisibleTo(dialog));
    QCOMPARE(dialog->adviceText->text(), connectionFailureText());
    QVERIFY(dialog->detailsLabel->text().startsWith(inLanguage(lang, u"Details"_s, u"详细信息"_s)));
    QCOMPARE(dialog->detailsLabel->buddy(), dialog->details);
    QCOMPARE(dialog->details->toPlainText(), NoHelper);
    QVERIFY(dialog->details->isReadOnly());
    QVERIFY(dialog->details->textInteractionFlags() & Qt::TextSelectableByKeyboard);
    QVERIFY(!accessibleText(dialog->details, QAccessible::Name).isEmpty());
    // A second Enter brings the same window forward, not another.
    QTest::keyClick(main.failuredetails, Qt::Key_Space);
    QCOMPARE(main.findChildren<FailureDialog *>().size(), 1);
    QTest::keyClick(dialog, Qt::Key_Escape);
    QTRY_VERIFY(!main.failureDialog());

    main.connection()->btn_disconnClick();
    QVERIFY(!main.failuredetails->isVisible());
    QVERIFY(!main.statuslabel->toolTip().contains(NoHelper));
}

// The failure as a notice: the program's name, icon and launcher, the
// failure in the interface language; the next state of the connection
// replaces it, a reminder is one of its own. Without a server nothing
// breaks, and the window still says it showed them.
void TestFailureWindow::failureGoesToTheDesktop()
{
    test::PrivateBus bus;
    const QString error = bus.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    test::FakeNotificationServer server(bus, {u"body"_s, u"body-markup"_s});
    QVERIFY(server.isReady());

    FakeNetPlatform platform;
    Tfrmmain main(&platform);
    main.useNotificationBus(bus.connect(u"client"_s));
    QSignalSpy shown(&main, &Tfrmmain::balloonShown);
    QVERIFY(open(main));
    main.connection()->btn_connClick();
    QTRY_COMPARE(server.notices().size(), 1);
    const test::FakeNotificationServer::Notice failed = server.notices().constFirst();
    QCOMPARE(failed.appName, u"Nivora"_s);
    QCOMPARE(failed.icon, u"org.nivora.Nivora"_s);
    QCOMPARE(failed.hints.value(u"desktop-entry"_s).toString(), u"org.nivora.Nivora"_s);
    QCOMPARE(failed.hints.value(u"urgency"_s).value<uchar>(), uchar(DesktopNotifier::Urgency::Normal));
    QCOMPARE(failed.expireMs, 10000);
    QCOMPARE(failed.summary, u"连接失败"_s);
    QCOMPARE(failed.body, u"无法连接"_s);

    main.showBalloon(NoticeKind::Redialling, u"断开提示"_s, u"已经停止加速，正在重新连接......"_s);
    main.showBalloon(NoticeKind::AccountReminder, u"过期提醒"_s, u"您的帐户剩余天数为2天，请及时充值"_s);
    QTRY_COMPARE(server.notices().size(), 3);
    // The reminder goes out at once; the redial waits for the failure's id.
    QHash<QString, uint> replaced;
    for (const test::FakeNotificationServer::Notice &n : server.notices())
        replaced.insert(n.summary, n.replacesId);
    QCOMPARE(replaced.value(u"断开提示"_s), failed.id);
    QCOMPARE(replaced.value(u"过期提醒"_s), 0u);
    QCOMPARE(shown.size(), 3);

    // No server on the bus any more: the tray's way (there is no tray
    // here), and the window goes on.
    main.useNotificationBus(QDBusConnection(QString()));
    main.showBalloon(NoticeKind::Dropped, u"断开提示"_s, u"已经停止加速"_s);
    QCOMPARE(shown.size(), 4);
    QCOMPARE(server.notices().size(), 3);
}

QTEST_MAIN(TestFailureWindow)
#include "tst_failure_window.moc"
