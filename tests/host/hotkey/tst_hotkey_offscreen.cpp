// SPDX-License-Identifier: MIT
// The hotkey where there is no X11 connection, and the key names.
#include "global_hotkey.h"
#include "hotkey_keys.h"

#include "session_state.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace nivora;
using namespace Qt::StringLiterals;

// Checks the hotkey on Qt's offscreen platform, where no key can be grabbed, and the table that
// turns key names into keysyms. Registration has to fail through both entry points, leave the
// reason in outcome() and the session's hotkeyid at 0, and emit no press. Any warning logged on
// the way fails the test.
Q_DECLARE_METATYPE(nivora::HotkeyOutcome)

class TestHotkeyOffscreen : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void keyNames_data();
    void keyNames();
    void nothingToRegister_data();
    void nothingToRegister();
};

void TestHotkeyOffscreen::init()
{
    // Registering grabs nothing and leaves its outcome for the windows to
    // tell; the hotkey itself warns of nothing.
    QTest::failOnWarning(QRegularExpression(u".*"_s));
}

void TestHotkeyOffscreen::keyNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("keysym"); // 0: refused
    QTest::newRow("F6") << u"F6"_s << 0xffc3;
    QTest::newRow("F10") << u"F10"_s << 0xffc7;
    QTest::newRow("F12") << u"F12"_s << 0xffc9;
    QTest::newRow("HOME") << u"HOME"_s << 0xff50;
    QTest::newRow("END") << u"END"_s << 0xff57;
    QTest::newRow("F5") << u"F5"_s << 0;
    QTest::newRow("F13") << u"F13"_s << 0;
    // Names match exactly: a change of case or a leading blank is enough to be refused.
    QTest::newRow("lower case") << u"f6"_s << 0;
    QTest::newRow("Home") << u"Home"_s << 0;
    QTest::newRow("empty") << QString() << 0;
    QTest::newRow("blank around") << u" F6"_s << 0;
}

void TestHotkeyOffscreen::keyNames()
{
    QFETCH(QString, name);
    QFETCH(int, keysym);
    const auto found = hotkeyKeysym(name);
    QCOMPARE(found.has_value(), keysym != 0);
    if (found)
        QCOMPARE(int(*found), keysym);
    // The list of names and the lookup must agree, or a name could be offered that the lookup then
    // refuses.
    QCOMPARE(hotkeyNames().contains(name), keysym != 0);
}

void TestHotkeyOffscreen::nothingToRegister_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<HotkeyOutcome>("outcome"); // what the windows tell the user
    QTest::newRow("known key") << u"F6"_s << HotkeyOutcome::NoX11;
    // F1 is reported as unknown even without X11, so a bad name takes precedence over the missing
    // display.
    QTest::newRow("unknown key") << u"F1"_s << HotkeyOutcome::UnknownKey;
}

void TestHotkeyOffscreen::nothingToRegister()
{
    QFETCH(QString, name);
    QFETCH(HotkeyOutcome, outcome);
    // The outcomes below hold only on this platform, so a run started on another one stops here.
    QCOMPARE(QGuiApplication::platformName(), u"offscreen"_s);
    SessionState state;
    GlobalHotkey hotkey(state);
    QSignalSpy pressed(&hotkey, &GlobalHotkey::HotKeyDown);
    QVERIFY(!hotkey.SetHotKeyClick(name));
    QCOMPARE(hotkey.outcome(), outcome);
    QVERIFY(!hotkey.useOnly(name));
    QCOMPARE(hotkey.outcome(), outcome);
    QVERIFY(!hotkey.isRegistered());
    QCOMPARE(state.hotkeyid, 0);
    hotkey.release();
    QCOMPARE(hotkey.outcome(), HotkeyOutcome::NotAsked);
    // A second release with nothing held must change nothing.
    hotkey.release();
    QCOMPARE(state.hotkeyid, 0);
    QCOMPARE(pressed.count(), 0);
}

QTEST_MAIN(TestHotkeyOffscreen)
#include "tst_hotkey_offscreen.moc"
