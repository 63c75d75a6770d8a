// SPDX-License-Identifier: MIT
#include "control_client.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QEventLoop>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace nivora::control {

namespace {

// Makes bus calls that look synchronous: each is sent asynchronously and a local event loop runs
// until the reply is in, with user input held back. Properties are kept in one snapshot, m_latest,
// which refresh fills and, once watch has subscribed, PropertiesChanged updates. waitFor tests its
// condition again at each announcement, so without an earlier watch only its time-out would end
// the wait.
const QString PropertiesInterface = u"org.freedesktop.DBus.Properties"_s;

} // namespace

ControlClient::ControlClient(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
{
    registerControlTypes();
}

QDBusMessage ControlClient::exchange(QDBusMessage message, int timeoutMs)
{
    // No Nivora client running is an answer, not a reason to start one.
    message.setAutoStartService(false);
    QDBusPendingCallWatcher watcher(m_bus.asyncCall(message, timeoutMs));
    QEventLoop loop;
    connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
    if (!watcher.isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return watcher.reply();
}

ControlClient::Answer ControlClient::call(const QString &method, const QVariantList &arguments, int timeoutMs)
{
    QDBusMessage message = QDBusMessage::createMethodCall(ServiceName, ObjectPath, InterfaceName, method);
    message.setArguments(arguments);
    const QDBusMessage reply = exchange(message, timeoutMs);
    if (reply.type() == QDBusMessage::ErrorMessage)
        return {QDBusError(reply), {}};
    return {QDBusError(), reply.arguments()};
}

ControlClient::Answer ControlClient::refresh()
{
    QDBusMessage message = QDBusMessage::createMethodCall(ServiceName, ObjectPath, PropertiesInterface, u"GetAll"_s);
    message << InterfaceName;
    // A time-out of -1 leaves the limit to D-Bus's default.
    const QDBusMessage reply = exchange(message, -1);
    if (reply.type() == QDBusMessage::ErrorMessage)
        return {QDBusError(reply), {}};
    // GetAll answers with a single map; value(0) yields an invalid variant, not an out-of-range
    // access, if the reply is empty.
    readProperties(qdbus_cast<QVariantMap>(reply.arguments().value(0)), m_latest);
    return {QDBusError(), reply.arguments()};
}

bool ControlClient::watch()
{
    // After a failed subscription m_watching stays false, so a later call tries again.
    if (!m_watching)
        m_watching = m_bus.connect(ServiceName, ObjectPath, PropertiesInterface, u"PropertiesChanged"_s, this,
                                   SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
    return m_watching;
}

void ControlClient::propertiesChanged(const QString &interface, const QVariantMap &changed, const QStringList &)
{
    if (interface != InterfaceName)
        return;
    // The snapshot is updated before the signal goes out, because the conditions given to waitFor
    // read it through latest().
    readProperties(changed, m_latest);
    emit announced(changed.keys());
}

bool ControlClient::waitFor(const std::function<bool()> &done, int timeoutMs)
{
    // A condition that already holds may bring no further announcement, so it is tested before any
    // waiting.
    if (done())
        return true;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(this, &ControlClient::announced, &loop, [&] {
        if (done())
            loop.quit();
    });
    timer.start(timeoutMs);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // Tested afresh, whichever of the two ended the loop: a condition met just as the time ran out
    // still counts.
    return done();
}

} // namespace nivora::control
