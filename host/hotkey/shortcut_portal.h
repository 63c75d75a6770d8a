// SPDX-License-Identifier: MIT
// Whether the desktop's portal offers global shortcuts
// (org.freedesktop.portal.GlobalShortcuts on the session bus; from
// xdg-desktop-portal 1.17, so not on Debian 12, whose 1.16 lacks it). Asked
// once, without waiting: answered() comes from the event loop. The client
// does not bind its key through the portal; it tells the user it is there.
#pragma once

#include <QDBusConnection>
#include <QObject>

namespace nivora {

class ShortcutPortalProbe : public QObject
{
    Q_OBJECT
public:
    explicit ShortcutPortalProbe(QObject *parent = nullptr);

    // Asks `bus` (the session bus when not given); a second call while
    // one is out, or after the answer, asks nothing.
    void probe(const QDBusConnection &bus = QDBusConnection::sessionBus());
    bool answeredYet() const { return m_answered; }
    bool offered() const { return m_offered; }

signals:
    void answered(bool offered);

private:
    bool m_asked = false;
    bool m_answered = false;
    bool m_offered = false;
};

// The probe of this process's session bus (a child of the application),
// asked at its first use; without DBUS_SESSION_BUS_ADDRESS it answers that
// there is no portal.
ShortcutPortalProbe &sessionShortcutPortal();

} // namespace nivora
