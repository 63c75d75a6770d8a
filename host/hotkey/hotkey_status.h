// SPDX-License-Identifier: MIT
// What the user is told about the rotation hotkey: whether this desktop
// session can grab a key at all, what became of the last registration, and
// the reason, in the interface language, when the key does not fire as
// asked.
//
// The key is grabbed on the X11 root window. Without an X11 connection
// (a Wayland client, offscreen) nothing can be grabbed. Under XWayland (a
// Wayland session, the client on xcb) the grab succeeds but sees keys only
// while a window of an X11 program has the focus. A desktop's portal may
// offer global shortcuts of its own (org.freedesktop.portal.GlobalShortcuts,
// xdg-desktop-portal 1.17 and later); the client only says so, it does not
// bind its key there.
#pragma once

#include <QProcessEnvironment>
#include <QString>

namespace nivora {

enum class HotkeySession {
    X11,      // a grab sees every key press
    XWayland, // a Wayland session: the grab sees keys only while an X11 window has the focus
    NoX11,    // nothing to grab on
};

// From the platform Qt runs on and the session's variables: a Wayland
// session is one whose XDG_SESSION_TYPE is "wayland" or whose
// WAYLAND_DISPLAY is set, even with Qt on xcb.
HotkeySession hotkeySession(const QProcessEnvironment &env, const QString &qtPlatform);

// What became of the last registration.
enum class HotkeyOutcome {
    NotAsked,             // none since the last release
    Registered,
    UnknownKey,           // not one of the names the window offers
    NoX11,                // no X11 connection
    NoSuchKey,            // the keyboard has no key for it
    HeldByAnotherProgram, // someone else grabbed it first
};

struct HotkeyReport
{
    bool registered = false; // the key is grabbed
    bool possible = true;    // false: no key can be grabbed in this session
    QString reason;          // what the user is told; empty: it works as asked
};

// `portalOffered`: the session bus has a portal with global shortcuts. The
// reason in the language of `langindex` (language.h), by default the
// interface's.
HotkeyReport hotkeyReport(HotkeyOutcome outcome, HotkeySession session, bool portalOffered, int langindex);
HotkeyReport hotkeyReport(HotkeyOutcome outcome, HotkeySession session, bool portalOffered);

} // namespace nivora
