// SPDX-License-Identifier: MIT
// The session D-Bus service org.nivora.Nivora: the running client's
// ControlTarget served at /org/nivora/Nivora, with the interface of
// org.nivora.Nivora.xml, and PropertiesChanged with only what changed.
//
//   ControlService service(target);
//   service.publish(QDBusConnection::sessionBus()); // the name is asked for; nameClaimed() answers
//
// Every message is served on the user-interface thread and answered at
// once; no call waits for a dial. Only callers of this process's own user
// are served: the session bus admits no one else, and the service asks the
// bus for each caller's user all the same (a bus configured to admit
// others must not hand them the tunnel), without waiting for the answer.
#pragma once

#include "control_target.h"

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QVariantMap>

#include <memory>
#include <optional>

class QDBusMessage;

namespace nivora::control {

class ControlService : public QObject
{
    Q_OBJECT
public:
    explicit ControlService(ControlTarget &target, QObject *parent = nullptr);
    ~ControlService() override;
    ControlService(const ControlService &) = delete;
    ControlService &operator=(const ControlService &) = delete;

    // Serves the object on `bus` and asks for the service name; false when
    // the object cannot be registered there (the name's answer comes
    // through nameClaimed()).
    bool publish(const QDBusConnection &bus);

    // The introspection data the object answers with: the interface of
    // org.nivora.Nivora.xml and the standard interfaces beside it.
    static QString introspection();

signals:
    // The bus's answer to the name: owned, or why not.
    void nameClaimed(bool owned, const QString &why);

private:
    class Object;
    void handle(const QDBusMessage &message);
    void serve(const QDBusMessage &message, const QDBusConnection &bus);
    void serveMethod(const QDBusMessage &message, const QDBusConnection &bus);
    void serveProperties(const QDBusMessage &message, const QDBusConnection &bus);
    void callerKnown(const QString &caller, std::optional<uint> uid);
    void targetChanged();

    ControlTarget &m_target;
    std::unique_ptr<Object> m_object;
    std::optional<QDBusConnection> m_bus;
    QVariantMap m_announced; // the properties as last announced
    QHash<QString, uint> m_callerUids;
    QHash<QString, QList<QDBusMessage>> m_awaitingUid;
};

} // namespace nivora::control
