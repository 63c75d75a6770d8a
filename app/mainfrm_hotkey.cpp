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
    return m_hotkey->SetHotKeyClick(keyName);
}

void Tfrmmain::releaseHotKey()
{
    if (m_hotkey)
        m_hotkey->release();
}

void Tfrmmain::HotKeyDown()
{
    // The hidden menu item "一键换IP" rotates to the next line.
    onechangeline->trigger();
}

} // namespace nivora
