// SPDX-License-Identifier: MIT
// What the user is told about the rotation hotkey: which sessions can grab
// a key at all, and the reason for each outcome in each of them.
#include "hotkey_status.h"

#include "language.h"

#include <QTest>

using namespace nivora;
using namespace Qt::StringLiterals;

// Checks the two steps behind the hotkey's status text. The first sorts the desktop session into
// X11, XWayland or no X11 from the Qt platform name and two environment variables. The second
// turns a registration outcome, that session and the presence of a shortcut portal into two flags
// and a reason for the user. Both take their inputs as arguments, so every case runs without a
// display.
Q_DECLARE_METATYPE(nivora::HotkeyOutcome)
Q_DECLARE_METATYPE(nivora::HotkeySession)

class TestHotkeyStatus : public QObject
{
    Q_OBJECT
private slots:
    void session_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("sessionType");
        QTest::addColumn<QString>("waylandDisplay");
        QTest::addColumn<HotkeySession>("expected");
        QTest::newRow("X11") << u"xcb"_s << u"x11"_s << QString() << HotkeySession::X11;
        // A session type other than Wayland does not count against X11: an X server started from a
        // console reports "tty".
        QTest::newRow("a text console's X") << u"xcb"_s << u"tty"_s << QString() << HotkeySession::X11;
        QTest::newRow("XWayland, by the session type") << u"xcb"_s << u"wayland"_s << QString()
                                                       << HotkeySession::XWayland;
        // Either sign of Wayland is enough by itself; here the session type is not set at all.
        QTest::newRow("XWayland, by the display alone") << u"xcb"_s << QString() << u"wayland-0"_s
                                                        << HotkeySession::XWayland;
        QTest::newRow("XWayland, in capitals") << u"xcb"_s << u"Wayland"_s << QString() << HotkeySession::XWayland;
        QTest::newRow("a Wayland client") << u"wayland"_s << u"wayland"_s << u"wayland-0"_s << HotkeySession::NoX11;
        // The platform name decides first: the session type says x11, but a program not running on
        // xcb has no X11 connection to grab keys with.
        QTest::newRow("offscreen") << u"offscreen"_s << u"x11"_s << QString() << HotkeySession::NoX11;
    }
    void session()
    {
        QFETCH(QString, platform);
        QFETCH(QString, sessionType);
        QFETCH(QString, waylandDisplay);
        QFETCH(HotkeySession, expected);
        // Starts out empty, so the variables of the desktop running the test cannot leak into a
        // case.
        QProcessEnvironment env;
        // An empty column leaves the variable unset instead of setting it to an empty text.
        if (!sessionType.isEmpty())
            env.insert(u"XDG_SESSION_TYPE"_s, sessionType);
        if (!waylandDisplay.isEmpty())
            env.insert(u"WAYLAND_DISPLAY"_s, waylandDisplay);
        QCOMPARE(hotkeySession(env, platform), expected);
    }

    // Each outcome in each session: whether the key is in force, whether
    // one could be, and what the user reads (English here; every reason
    // has its Chinese too).
    void report_data()
    {
        // In these rows "registered" is true just for the outcome Registered, while "possible"
        // follows the session alone: it is false only without X11. A key that is held or unknown
        // still leaves it true, since another key may work.
        QTest::addColumn<HotkeyOutcome>("outcome");
        QTest::addColumn<HotkeySession>("session");
        QTest::addColumn<bool>("portal");
        QTest::addColumn<bool>("registered");
        QTest::addColumn<bool>("possible");
        QTest::addColumn<QString>("reason");
        const QString noX11 = u"No hotkey on this desktop: it has no X11 display."_s;
        const QString xwayland = u"Wayland desktop: the hotkey works only while a window of an X11 program has the focus."_s;
        // Begins with a blank because it is appended to one of the two sentences above.
        const QString portal = u" The desktop offers global shortcuts of its own: set one there for this key."_s;
        QTest::newRow("registered on X11") << HotkeyOutcome::Registered << HotkeySession::X11 << false << true << true
                                           << QString();
        // A portal is present, yet the reason stays empty: on plain X11 the hint is not needed.
        QTest::newRow("not asked on X11") << HotkeyOutcome::NotAsked << HotkeySession::X11 << true << false << true
                                          << QString();
        // Success still carries a reason here, because a grab under XWayland works only part of
        // the time.
        QTest::newRow("registered under XWayland")
            << HotkeyOutcome::Registered << HotkeySession::XWayland << false << true << true << xwayland;
        QTest::newRow("not asked under XWayland, a portal")
            << HotkeyOutcome::NotAsked << HotkeySession::XWayland << true << false << true << xwayland + portal;
        QTest::newRow("held by another program")
            << HotkeyOutcome::HeldByAnotherProgram << HotkeySession::X11 << false << false << true
            << u"Another program holds this key: choose another."_s;
        // The outcome's own reason replaces the XWayland one; the two are not joined.
        QTest::newRow("held, under XWayland") << HotkeyOutcome::HeldByAnotherProgram << HotkeySession::XWayland
                                              << false << false << true
                                              << u"Another program holds this key: choose another."_s;
        QTest::newRow("no such key") << HotkeyOutcome::NoSuchKey << HotkeySession::X11 << false << false << true
                                     << u"The keyboard has no such key: choose another."_s;
        QTest::newRow("unknown key") << HotkeyOutcome::UnknownKey << HotkeySession::X11 << false << false << true
                                     << u"Not a key the hotkey can use: choose one of the list."_s;
        // Not asked and asked give the same text without X11, as the session rules the key out
        // either way.
        QTest::newRow("no X11, not asked") << HotkeyOutcome::NotAsked << HotkeySession::NoX11 << false << false
                                           << false << noX11;
        QTest::newRow("no X11, asked") << HotkeyOutcome::NoX11 << HotkeySession::NoX11 << false << false << false
                                       << noX11;
        QTest::newRow("no X11, a portal") << HotkeyOutcome::NoX11 << HotkeySession::NoX11 << true << false << false
                                          << noX11 + portal;
    }
    void report()
    {
        QFETCH(HotkeyOutcome, outcome);
        QFETCH(HotkeySession, session);
        QFETCH(bool, portal);
        QFETCH(bool, registered);
        QFETCH(bool, possible);
        QFETCH(QString, reason);
        const HotkeyReport r = hotkeyReport(outcome, session, portal, LangEnglish);
        QCOMPARE(r.registered, registered);
        QCOMPARE(r.possible, possible);
        QCOMPARE(r.reason, reason);
        const QString chinese = hotkeyReport(outcome, session, portal, LangSimplified).reason;
        // Both languages must have a reason or both must have none, so a missing translation shows
        // up here.
        QCOMPARE(chinese.isEmpty(), reason.isEmpty());
        // Different texts are required as well, which catches a reason that falls back to English.
        QVERIFY(reason.isEmpty() || chinese != reason);
    }
};

// A core application is enough: the platform name is passed in as text, so no GUI platform has to
// be loaded.
QTEST_GUILESS_MAIN(TestHotkeyStatus)
#include "tst_hotkey_status.moc"
