// SPDX-License-Identifier: MIT
// Tfrmmain: the rotation hotkey.
#include "pas_mainfrm.h"

#include "global_hotkey.h"

#include <QAction>

namespace nivora {

bool Tfrmmain::SetHotKeyClick(const QString &keyName)
{
    if (!m_hotkey) {
        m_hotkey = std::make_unique<GlobalHotkey>();
        connect(m_hotkey.get(), &GlobalHotkey::HotKeyDown, this, &Tfrmmain::HotKeyDown);
    }
    // One hotkey at a time: choosing another key gives the old one up. A
    // name that is not one of the keys leaves the key in force as it is.
    return m_hotkey->useOnly(keyName);
}

void Tfrmmain::releaseHotKey()
{
    if (m_hotkey)
        m_hotkey->release();
}

bool Tfrmmain::hotKeyRegistered() const { return m_hotkey && m_hotkey->isRegistered(); }

void Tfrmmain::HotKeyDown()
{
    // The hidden menu item "一键换IP" rotates to the next line.
    onechangeline->trigger();
}

} // namespace nivora
