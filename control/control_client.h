// SPDX-License-Identifier: MIT
// The command line's end of org.nivora.Nivora: calls to the running client
// and its properties, as they are and as PropertiesChanged tells of them.
// Every call is asynchronous and waited for in a local event loop, so a
// service in the same process (the tests') keeps answering meanwhile.
#pragma once

#include "control_types.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <QVariantList>

#include <functional>

namespace nivora::control {

class ControlClient : public QObject
{
    Q_OBJECT
public:
    explicit ControlClient(const QDBusConnection &bus, QObject *parent = nullptr);

    struct Answer
    {
        QDBusError error; // not valid: the call succeeded
        QVariantList values;
        bool ok() const { return !error.isValid(); }
    };

    // Calls a method of the running client and waits for its answer.
    Answer call(const QString &method, const QVariantList &arguments = {}, int timeoutMs = 25000);
    // Reads every property into latest().
    Answer refresh();
    // From now on, each PropertiesChanged updates latest() and is signalled
    // (once, however often this is called).
    bool watch();
    // The properties as last read or announced.
    const ControlSnapshot &latest() const { return m_latest; }
    // Runs the event loop until `done` holds (checked now and after each
    // announcement) or `timeoutMs` have passed; whether it held.
    bool waitFor(const std::function<bool()> &done, int timeoutMs);

signals:
    // PropertiesChanged named these properties.
    void announced(const QStringList &names);

private slots:
    void propertiesChanged(const QString &interface, const QVariantMap &changed, const QStringList &invalidated);

private:
    QDBusMessage exchange(QDBusMessage message, int timeoutMs);

    QDBusConnection m_bus;
    ControlSnapshot m_latest;
    bool m_watching = false;
};

} // namespace nivora::control
