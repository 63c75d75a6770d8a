// SPDX-License-Identifier: MIT
// A private D-Bus daemon for tests: a bus of the test's own, so a fake
// system or session service (resolved, systemd, the desktop's notification
// server) can be registered on it without touching the real buses.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <memory>

namespace nivora::test {

class PrivateBus
{
public:
    PrivateBus() = default;
    ~PrivateBus();
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;

    // Who the bus lets connect: every user (the fake services' buses), or
    // only the user who started it, as a session bus does.
    enum class Admits { Anyone, OwnUserOnly };
    // Starts dbus-daemon; the reason on failure, empty on success.
    // `reachable`: its socket's directory is open to every user, so that
    // the bus's own policy alone decides who may connect.
    QString start(Admits admits = Admits::Anyone, bool reachable = false);
    QString address() const { return m_address; }
    // A new connection to the bus under the given connection name.
    QDBusConnection connect(const QString &connectionName);

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
    QStringList m_connections;
};

// A fake service owning `service` on the bus and answering every call to
// `path` and the paths below it through `handler`. It runs in a thread of
// its own, so the code under test can make blocking calls to it from the
// main thread; state the handler shares with the test needs a lock.
class FakeService
{
public:
    using Handler = std::function<void(const QDBusMessage &call, const QDBusConnection &bus)>;

    FakeService(const PrivateBus &bus, QString service, QString path, Handler handler);
    ~FakeService();
    FakeService(const FakeService &) = delete;
    FakeService &operator=(const FakeService &) = delete;

    // True once the service name is owned on the bus.
    bool isReady() const { return m_ready; }

private:
    std::unique_ptr<QThread> m_thread;
    bool m_ready = false;
};

} // namespace nivora::test
