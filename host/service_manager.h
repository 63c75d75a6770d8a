// SPDX-License-Identifier: MIT
// Starting system services through systemd's D-Bus API, in the shape of the
// client's service control class: connect to the manager, pick a service,
// start it. Each step answers false when it cannot be done; nothing throws.
#pragma once

#include <QDBusConnection>
#include <QString>
#include <QStringView>

namespace nivora {

class ServiceManager
{
public:
    // On the system bus.
    ServiceManager();
    // On the given bus (a private one in tests).
    explicit ServiceManager(QDBusConnection bus);

    // True when the bus carries org.freedesktop.systemd1.
    bool Connect();
    // Picks `name` (a unit such as "xl2tpd.service") for StartService. True
    // when the name is valid and systemd knows such a unit; the pick is
    // dropped otherwise.
    bool OpenServiceConnection(const QString &name);
    // Asks systemd to start the picked unit (StartUnit, mode "replace").
    // True when the request was accepted; starting a running unit is
    // accepted and changes nothing.
    bool StartService();

    // Unit names this class accepts: letters, digits and "@._-", ending in
    // ".service", at most 255 characters (systemd's own limit).
    static bool isValidServiceName(QStringView name);

private:
    QDBusConnection m_bus;
    bool m_connected = false;
    QString m_service;
};

} // namespace nivora
