// SPDX-License-Identifier: MIT
// Tfrmmain: the rotation hotkey, and what the user is told about it.
#include "pas_mainfrm.h"

#include "global_hotkey.h"
#include "language.h"
#include "shortcut_portal.h"

#include <QAction>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QProcessEnvironment>

Q_LOGGING_CATEGORY(lcHotkeyState, "nivora.hotkey")

namespace nivora {

namespace {

HotkeySession thisSession()
{
    return hotkeySession(QProcessEnvironment::systemEnvironment(), QGuiApplication::platformName());
}

} // namespace

void Tfrmmain::buildHotkey()
{
    // Where a grab cannot see every key, the desktop's portal may offer
    // shortcuts of its own: asked once, its answer changes what is said.
    if (thisSession() != HotkeySession::X11)
        connect(&sessionShortcutPortal(), &ShortcutPortalProbe::answered, this, &Tfrmmain::hotkeyReportChanged);
}

bool Tfrmmain::SetHotKeyClick(const QString &keyName)
{
    if (!m_hotkey) {
        m_hotkey = std::make_unique<GlobalHotkey>();
        connect(m_hotkey.get(), &GlobalHotkey::HotKeyDown, this, &Tfrmmain::HotKeyDown);
    }
    // One hotkey at a time: choosing another key gives the old one up. A
    // name that is not one of the keys leaves the key in force as it is.
    const bool registered = m_hotkey->useOnly(keyName);
    // The log hears it in English; the settings window shows it beside the box.
    const HotkeyReport said = nivora::hotkeyReport(m_hotkey->outcome(), thisSession(), portalOffered(), LangEnglish);
    if (!registered)
        qCWarning(lcHotkeyState).noquote() << "the rotation hotkey" << keyName << "is not in force:" << said.reason;
    else if (!said.reason.isEmpty())
        qCWarning(lcHotkeyState).noquote() << "the rotation hotkey" << keyName << "works in part:" << said.reason;
    emit hotkeyReportChanged();
    return registered;
}

void Tfrmmain::releaseHotKey()
{
    if (m_hotkey)
        m_hotkey->release();
    emit hotkeyReportChanged();
}

bool Tfrmmain::hotKeyRegistered() const { return m_hotkey && m_hotkey->isRegistered(); }

bool Tfrmmain::portalOffered() const
{
    if (thisSession() == HotkeySession::X11)
        return false;
    const ShortcutPortalProbe &portal = sessionShortcutPortal();
    return portal.answeredYet() && portal.offered();
}

HotkeyReport Tfrmmain::hotkeyReport() const
{
    HotkeyReport r = nivora::hotkeyReport(m_hotkey ? m_hotkey->outcome() : HotkeyOutcome::NotAsked, thisSession(),
                                          portalOffered());
    // A name that could not be had leaves the key before it in force.
    r.registered = hotKeyRegistered();
    return r;
}

void Tfrmmain::HotKeyDown()
{
    // The hidden menu item "一键换IP" rotates to the next line.
    onechangeline->trigger();
}

} // namespace nivora
