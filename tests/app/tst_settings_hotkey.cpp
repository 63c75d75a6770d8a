// SPDX-License-Identifier: MIT
// The settings window tells the truth about the rotation hotkey on a real X
// server (a private Xvfb): a key another program holds is said so beside
// the box, which is not left ticked, and OK keeps the window open until a
// key that can be had is chosen; in a Wayland session (Qt on xcb through
// XWayland) the key is in force, with the warning that it fires only while
// an X11 window has the focus.
#include "language.h"
#include "other_x_client.h"
#include "pas_mainfrm.h"
#include "session_state.h"
#include "settings_store.h"
#include "settings_window.h"
#include "test_desktop.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <X11/keysym.h>

using namespace nivora;
using namespace Qt::StringLiterals;
using nivora::test::OtherClient;

class TestSettingsHotkey : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_home;
    SessionState &m_state = SessionState::instance();

    void storeHotkey(const QString &name)
    {
        UserSettings store;
        store.writeBool(UserValue::shortcutkeycheck, true);
        store.writeText(UserValue::shortcutname, name);
    }

    void languages()
    {
        QTest::addColumn<int>("lang");
        QTest::newRow("Simplified") << LangSimplified;
        QTest::newRow("English") << LangEnglish;
    }

private slots:
    void initTestCase() { QCOMPARE(QGuiApplication::platformName(), u"xcb"_s); }

    void init()
    {
        m_home = test::freshHome();
        m_state.resetForTests();
        m_state.rotationallow = u"2"_s; // the hotkey's group shown
    }

    void heldByAnotherProgram_data() { languages(); }
    void heldByAnotherProgram()
    {
        QFETCH(int, lang);
        m_state.langindex = lang;
        OtherClient other;
        QVERIFY(other.grab(XK_F7, 0));
        storeHotkey(u"F7"_s);
        const QString held = txt(u"Another program holds this key: choose another.", u"此键已被其他程序占用，请换一个键。");
        const QRegularExpression logged(u"^the rotation hotkey F7 is not in force: Another program holds this key"_s);

        // The start-up's registration: the log says why.
        Tfrmmain main;
        QTest::ignoreMessage(QtWarningMsg, logged);
        TForm7 form(main);
        QVERIFY(!main.hotKeyRegistered());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QVERIFY(form.shortcutstate->isVisible());
        QCOMPARE(form.shortcutstate->text(), held);
        QVERIFY(!form.shortcutkeycheck->isChecked());
        QVERIFY(form.shortcutkeycheck->isEnabled()); // another key may do

        // Ticked again for the same key: OK keeps the window, says why again.
        form.shortcutkeycheck->setChecked(true);
        QTest::ignoreMessage(QtWarningMsg, logged);
        QTest::mouseClick(form.sButton1, Qt::LeftButton);
        QVERIFY(form.isVisible());
        QCOMPARE(form.shortcutstate->text(), held);
        QVERIFY(!form.shortcutkeycheck->isChecked());
        QVERIFY(!main.hotKeyRegistered());

        // A key nobody holds: in force, nothing to say, the window closes.
        form.shortcutname->setEditText(u"F8"_s);
        form.shortcutkeycheck->setChecked(true);
        QTest::mouseClick(form.sButton1, Qt::LeftButton);
        QVERIFY(!form.isVisible());
        QCOMPARE(form.result(), int(QDialog::Accepted));
        QVERIFY(main.hotKeyRegistered());
        QVERIFY(!OtherClient().isFree(XK_F8));
        QVERIFY(form.shortcutstate->text().isEmpty());
        main.releaseHotKey();
    }

    void waylandSession_data()
    {
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("WAYLAND_DISPLAY") << QByteArray("WAYLAND_DISPLAY") << QByteArray("wayland-0");
        QTest::newRow("XDG_SESSION_TYPE") << QByteArray("XDG_SESSION_TYPE") << QByteArray("wayland");
    }
    void waylandSession()
    {
        QFETCH(QByteArray, variable);
        QFETCH(QByteArray, value);
        m_state.langindex = LangEnglish;
        qputenv(variable.constData(), value);
        const auto restore = qScopeGuard([&] { qunsetenv(variable.constData()); });
        storeHotkey(u"F9"_s);
        Tfrmmain main;
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(u"^the rotation hotkey F9 works in part: Wayland desktop: the hotkey "
                                                u"works only while a window of an X11 program has the focus\\.$"_s));
        TForm7 form(main);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QVERIFY(main.hotKeyRegistered());
        QVERIFY(form.shortcutkeycheck->isChecked() && form.shortcutkeycheck->isEnabled());
        QVERIFY(form.shortcutstate->isVisible());
        QCOMPARE(form.shortcutstate->text(),
                 u"Wayland desktop: the hotkey works only while a window of an X11 program has the focus."_s);
        QVERIFY(!form.shortcutstate->styleSheet().contains(u"red"_s)); // a warning, not a failure
        main.releaseHotKey();
    }
};

int main(int argc, char **argv)
{
    // No desktop bus here: the portal is not asked (and none is started).
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    return nivora::test::runOnPrivateXvfb<QApplication, TestSettingsHotkey>(argc, argv, QStringLiteral("1024x768x24"));
}

#include "tst_settings_hotkey.moc"
