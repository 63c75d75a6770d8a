// SPDX-License-Identifier: MIT
// The hotkey on a real X server. The test starts a private Xvfb, runs the
// application on it, and presses keys with xdotool (through XTEST, as a
// keyboard would). A second X connection plays another program that holds
// keys, and tells whether a key is still grabbed.
#include "global_hotkey.h"

#include "other_x_client.h"
#include "session_state.h"
#include "settings_form.h"
#include "settings_store.h"
#include "test_desktop.h"

#include <QGuiApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <X11/keysym.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace nivora;
using namespace Qt::StringLiterals;
using nivora::test::OtherClient;

namespace {

constexpr int SignalWaitMs = 10000;

// Presses and releases the named keys (xdotool key names), in order.
bool press(const QStringList &keys)
{
    QProcess xdotool;
    xdotool.start(u"xdotool"_s, QStringList{ u"key"_s } + keys);
    return xdotool.waitForFinished(10000) && xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
}

} // namespace

class TestHotkeyX11 : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void firesInEveryLockState_data();
    void firesInEveryLockState();
    void unknownName();
    void keyHeldByAnotherProgram();
    void secondRegistrationKeepsTheFirst();
    void releaseFreesEverything();
    void destructorReleases();
    void useOnlyReplaces();
    void settingsRegisterChangeRelease();
};

void TestHotkeyX11::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), u"xcb"_s);
    QVERIFY2(!QStandardPaths::findExecutable(u"xdotool"_s).isEmpty(), "xdotool is not installed");
    QVERIFY(OtherClient().ok());
}

void TestHotkeyX11::firesInEveryLockState_data()
{
    QTest::addColumn<QStringList>("keys");
    QTest::newRow("plain") << QStringList{ u"F6"_s };
    QTest::newRow("caps lock on") << QStringList{ u"Caps_Lock"_s, u"F6"_s, u"Caps_Lock"_s };
    QTest::newRow("num lock on") << QStringList{ u"Num_Lock"_s, u"F6"_s, u"Num_Lock"_s };
}

void TestHotkeyX11::firesInEveryLockState()
{
    QFETCH(QStringList, keys);
    SessionState state;
    GlobalHotkey hotkey(state);
    QSignalSpy pressed(&hotkey, &GlobalHotkey::HotKeyDown);
    QVERIFY(hotkey.SetHotKeyClick(u"F6"_s));
    QCOMPARE(state.hotkeyid, int(OtherClient().keycode(XK_F6)));
    QCOMPARE(hotkey.outcome(), HotkeyOutcome::Registered);

    QVERIFY(press(keys));
    QVERIFY(pressed.wait(SignalWaitMs));
    QCOMPARE(pressed.count(), 1);
}

void TestHotkeyX11::unknownName()
{
    SessionState state;
    GlobalHotkey hotkey(state);
    QVERIFY(!hotkey.SetHotKeyClick(u"F1"_s));
    QVERIFY(!hotkey.isRegistered());
    QVERIFY(OtherClient().isFree(XK_F1));
}

void TestHotkeyX11::keyHeldByAnotherProgram()
{
    OtherClient other;
    QVERIFY(other.grab(XK_F7, 0));

    SessionState state;
    GlobalHotkey hotkey(state);
    QVERIFY(!hotkey.SetHotKeyClick(u"F7"_s));
    QVERIFY(!hotkey.isRegistered());
    QCOMPARE(state.hotkeyid, 0);
    QCOMPARE(hotkey.outcome(), HotkeyOutcome::HeldByAnotherProgram);
    // The lock variants that could be had were given back.
    QVERIFY(OtherClient().grab(XK_F7, XCB_MOD_MASK_LOCK));

    // Once the other program lets go, the key can be had.
    other.ungrabAll();
    QVERIFY(hotkey.SetHotKeyClick(u"F7"_s));
}

void TestHotkeyX11::secondRegistrationKeepsTheFirst()
{
    SessionState state;
    GlobalHotkey hotkey(state);
    QSignalSpy pressed(&hotkey, &GlobalHotkey::HotKeyDown);
    QVERIFY(hotkey.SetHotKeyClick(u"F6"_s));
    QVERIFY(hotkey.SetHotKeyClick(u"F7"_s));
    QVERIFY(hotkey.SetHotKeyClick(u"F6"_s)); // the same key again
    QCOMPARE(state.hotkeyid, int(OtherClient().keycode(XK_F6)));

    // Both keys fire, each press once.
    QVERIFY(press({ u"F6"_s, u"F7"_s, u"F6"_s }));
    QTRY_COMPARE_WITH_TIMEOUT(pressed.count(), 3, SignalWaitMs);
    QVERIFY(!OtherClient().isFree(XK_F6));
    QVERIFY(!OtherClient().isFree(XK_F7));
}

void TestHotkeyX11::releaseFreesEverything()
{
    SessionState state;
    GlobalHotkey hotkey(state);
    QSignalSpy pressed(&hotkey, &GlobalHotkey::HotKeyDown);
    QVERIFY(hotkey.SetHotKeyClick(u"F6"_s));
    QVERIFY(hotkey.SetHotKeyClick(u"END"_s));
    QVERIFY(hotkey.SetHotKeyClick(u"F6"_s));
    hotkey.release();
    QCOMPARE(state.hotkeyid, 0);
    QVERIFY(!hotkey.isRegistered());
    QVERIFY(OtherClient().isFree(XK_F6));
    QVERIFY(OtherClient().isFree(XK_End));

    // A sentinel key registered elsewhere comes through after the released
    // keys; by the time it does, any press of theirs would have been seen.
    GlobalHotkey sentinel(state);
    QSignalSpy sentinelPressed(&sentinel, &GlobalHotkey::HotKeyDown);
    QVERIFY(sentinel.SetHotKeyClick(u"F9"_s));
    QVERIFY(press({ u"F6"_s, u"End"_s, u"F9"_s }));
    QVERIFY(sentinelPressed.wait(SignalWaitMs));
    QCOMPARE(pressed.count(), 0);
    hotkey.release(); // a second release is harmless
}

void TestHotkeyX11::destructorReleases()
{
    {
        SessionState state;
        GlobalHotkey hotkey(state);
        QVERIFY(hotkey.SetHotKeyClick(u"F8"_s));
        QVERIFY(!OtherClient().isFree(XK_F8));
    }
    QVERIFY(OtherClient().isFree(XK_F8));
}

void TestHotkeyX11::useOnlyReplaces()
{
    SessionState state;
    GlobalHotkey hotkey(state);
    QVERIFY(hotkey.useOnly(u"F6"_s));
    QVERIFY(hotkey.useOnly(u"F8"_s));
    QVERIFY(OtherClient().isFree(XK_F6));
    QVERIFY(!OtherClient().isFree(XK_F8));
    // An unknown name leaves the key in force.
    QVERIFY(!hotkey.useOnly(u"PAUSE"_s));
    QVERIFY(!OtherClient().isFree(XK_F8));
}

// The settings window's steps with the real hotkey: a stored key is
// registered at start-up, choosing another gives the first up, switching
// the hotkey off releases it.
void TestHotkeyX11::settingsRegisterChangeRelease()
{
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(u"config"_s)));
    {
        UserSettings store;
        store.writeBool(UserValue::shortcutkeycheck, true);
        store.writeText(UserValue::shortcutname, u"F7"_s);
    }
    struct Host : SettingsHost
    {
        GlobalHotkey key;
        void registerHotkey(const QString &name) override { key.useOnly(name); }
        void releaseHotkey() override { key.release(); }
        void restoreLocalDns() override {}
        void warn(const QString &) override {}
    } host;
    QSignalSpy pressed(&host.key, &GlobalHotkey::HotKeyDown);
    SettingsFields f = loadSettings(host);
    QVERIFY(!OtherClient().isFree(XK_F7));
    QVERIFY(press({u"F7"_s}));
    QTRY_COMPARE_WITH_TIMEOUT(pressed.count(), 1, SignalWaitMs);

    f.hotkeyName = u"END"_s;
    QVERIFY(applySettings(f, host));
    QVERIFY(OtherClient().isFree(XK_F7));
    QVERIFY(!OtherClient().isFree(XK_End));

    f.hotkeyOn = false;
    QVERIFY(applySettings(f, host));
    QVERIFY(OtherClient().isFree(XK_End));
    QVERIFY(!host.key.isRegistered());
}

int main(int argc, char **argv)
{
    return nivora::test::runOnPrivateXvfb<QGuiApplication, TestHotkeyX11>(argc, argv, QStringLiteral("640x480x24"));
}

#include "tst_hotkey_x11.moc"
