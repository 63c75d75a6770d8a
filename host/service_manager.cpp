// SPDX-License-Identifier: MIT
#include "service_manager.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QLoggingCategory>

// Starts systemd units with blocking D-Bus calls, in three steps that depend on each other.
// Connect records whether systemd is on the bus, OpenServiceConnection checks a name and remembers
// it only if its unit is loaded, and StartService acts on the remembered name. A step whose
// predecessor failed returns false without calling the bus. The calling thread waits for each
// reply.
Q_LOGGING_CATEGORY(lcServices, "nivora.services")

namespace nivora {

namespace {

constexpr QLatin1StringView systemdService{"org.freedesktop.systemd1"};
constexpr QLatin1StringView managerPath{"/org/freedesktop/systemd1"};
constexpr QLatin1StringView managerInterface{"org.freedesktop.systemd1.Manager"};
// Applies to each call separately: picking a service makes two calls and so can block for up to 20
// seconds.
constexpr int callTimeoutMs = 10000;

} // namespace

ServiceManager::ServiceManager()
    : ServiceManager(QDBusConnection::systemBus())
{
}

ServiceManager::ServiceManager(QDBusConnection bus)
    : m_bus(std::move(bus))
{
}

bool ServiceManager::isValidServiceName(QStringView name)
{
    static constexpr QStringView suffix = u".service";
    // The suffix has 8 characters, so a bare ".service" is refused for having no name before it.
    if (name.size() <= suffix.size() || name.size() > 255 || !name.endsWith(suffix))
        return false;
    for (QChar c : name) {
        const char16_t u = c.unicode();
        // Spelled out as ASCII ranges because QChar's own letter tests would also admit other
        // scripts. Slashes and backslashes fail too, so escaped unit names are refused.
        const bool allowed = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9')
            || u == u'@' || u == u'.' || u == u'_' || u == u'-';
        if (!allowed)
            return false;
    }
    return true;
}

bool ServiceManager::Connect()
{
    // The order matters: interface() may be null on a bus that is not connected. The result is
    // stored each time, so a later failed call also blocks the following steps.
    m_connected
        = m_bus.isConnected() && m_bus.interface() && m_bus.interface()->isServiceRegistered(systemdService).value();
    return m_connected;
}

bool ServiceManager::OpenServiceConnection(const QString &name)
{
    // Cleared first, so every early return below leaves no earlier pick for StartService to start.
    m_service.clear();
    if (!m_connected)
        return false;
    if (!isValidServiceName(name)) {
        qCWarning(lcServices).noquote() << "refused service name" << name.left(64);
        return false;
    }
    // LoadUnit answers for any name, even one without a unit file; the
    // unit's LoadState says whether it exists.
    QDBusMessage load
        = QDBusMessage::createMethodCall(systemdService, managerPath, managerInterface, QStringLiteral("LoadUnit"));
    load.setArguments({name});
    const QDBusMessage unit = m_bus.call(load, QDBus::Block, callTimeoutMs);
    // Reading this before checking the reply type does no harm: an error reply carries no object
    // path, and the conversion then yields an empty one.
    const QString path = unit.arguments().value(0).value<QDBusObjectPath>().path();
    if (unit.type() != QDBusMessage::ReplyMessage || path.isEmpty()) {
        qCWarning(lcServices).noquote() << "no unit" << name << unit.errorMessage();
        return false;
    }
    QDBusMessage get = QDBusMessage::createMethodCall(
        systemdService, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get.setArguments({QStringLiteral("org.freedesktop.systemd1.Unit"), QStringLiteral("LoadState")});
    const QDBusMessage state = m_bus.call(get, QDBus::Block, callTimeoutMs);
    // Properties.Get wraps its value in a D-Bus variant, hence the second unwrapping before the
    // text. Only "loaded" passes below; states such as "not-found" or "masked" do not.
    const QString loadState = state.arguments().value(0).value<QDBusVariant>().variant().toString();
    if (state.type() != QDBusMessage::ReplyMessage || loadState != u"loaded") {
        qCInfo(lcServices).noquote() << "unit" << name << "is not available:" << loadState << state.errorMessage();
        return false;
    }
    m_service = name;
    return true;
}

bool ServiceManager::StartService()
{
    if (!m_connected || m_service.isEmpty())
        return false;
    QDBusMessage start
        = QDBusMessage::createMethodCall(systemdService, managerPath, managerInterface, QStringLiteral("StartUnit"));
    start.setArguments({m_service, QStringLiteral("replace")});
    const QDBusMessage reply = m_bus.call(start, QDBus::Block, callTimeoutMs);
    // A reply means systemd has queued the start job, not that the unit is already running. The
    // pick is kept, so the call can be repeated.
    if (reply.type() != QDBusMessage::ReplyMessage) {
        qCWarning(lcServices).noquote() << "could not start" << m_service << reply.errorMessage();
        return false;
    }
    qCInfo(lcServices).noquote() << "asked systemd to start" << m_service;
    return true;
}

} // namespace nivora
