// SPDX-License-Identifier: MIT
#include "hotkey_status.h"

#include "language.h"
#include "session_state.h"

using namespace Qt::StringLiterals;

namespace nivora {

HotkeySession hotkeySession(const QProcessEnvironment &env, const QString &qtPlatform)
{
    if (qtPlatform != u"xcb")
        return HotkeySession::NoX11;
    const bool wayland = env.value(u"XDG_SESSION_TYPE"_s).compare(u"wayland"_s, Qt::CaseInsensitive) == 0
        || !env.value(u"WAYLAND_DISPLAY"_s).isEmpty();
    return wayland ? HotkeySession::XWayland : HotkeySession::X11;
}

HotkeyReport hotkeyReport(HotkeyOutcome outcome, HotkeySession session, bool portalOffered, int langindex)
{
    auto txt = [langindex](QStringView english, QStringView simplified) { return textFor(langindex, english, simplified); };
    HotkeyReport r;
    r.registered = outcome == HotkeyOutcome::Registered;
    r.possible = session != HotkeySession::NoX11;
    const QString portal = portalOffered
        ? txt(u" The desktop offers global shortcuts of its own: set one there for this key.",
              u"桌面自带全局快捷键，可在桌面设置中为此键设置。")
        : QString();
    if (!r.possible || outcome == HotkeyOutcome::NoX11) {
        r.possible = false;
        r.reason = txt(u"No hotkey on this desktop: it has no X11 display.", u"此桌面没有X11显示，无法使用热键。") + portal;
        return r;
    }
    switch (outcome) {
    case HotkeyOutcome::HeldByAnotherProgram:
        r.reason = txt(u"Another program holds this key: choose another.", u"此键已被其他程序占用，请换一个键。");
        return r;
    case HotkeyOutcome::NoSuchKey:
        r.reason = txt(u"The keyboard has no such key: choose another.", u"键盘上没有此键，请换一个键。");
        return r;
    case HotkeyOutcome::UnknownKey:
        r.reason = txt(u"Not a key the hotkey can use: choose one of the list.", u"此键不能作为热键，请从列表中选择。");
        return r;
    case HotkeyOutcome::NotAsked:
    case HotkeyOutcome::Registered:
    case HotkeyOutcome::NoX11:
        break;
    }
    if (session == HotkeySession::XWayland)
        r.reason = txt(u"Wayland desktop: the hotkey works only while a window of an X11 program has the focus.",
                       u"Wayland桌面：仅当X11程序的窗口有焦点时热键才有效。")
            + portal;
    return r;
}

HotkeyReport hotkeyReport(HotkeyOutcome outcome, HotkeySession session, bool portalOffered)
{
    return hotkeyReport(outcome, session, portalOffered, SessionState::instance().langindex);
}

} // namespace nivora
