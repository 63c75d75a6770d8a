// SPDX-License-Identifier: MIT
#include "private_bus.h"

#include <QDBusVirtualObject>
#include <QEventLoop>
#include <QFile>
#include <QSemaphore>

namespace nivora::test {

// Launches dbus-daemon with a configuration written to a temporary directory, and runs fake
// services on that bus, each in its own thread. start() must succeed before connect() or a
// FakeService is of use, because both rely on the address it reads from the daemon. Connections
// made through connect() are recorded by name and closed here before the daemon is killed; a
// FakeService opens and closes its own connection inside its thread.
PrivateBus::~PrivateBus()
{
    for (const QString &name : std::as_const(m_connections))
        QDBusConnection::disconnectFromBus(name);
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }
}

QString PrivateBus::start(Admits admits, bool reachable)
{
    if (!m_dir.isValid())
        return QStringLiteral("no temporary directory");
    // QTemporaryDir creates its directory for the owner alone, which would keep other users from
    // the socket whatever the bus policy says. Group and others gain read and search permission,
    // not write.
    if (reachable
        && !QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                    | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                                    | QFile::ExeOther))
        return QStringLiteral("cannot open ") + m_dir.path() + QStringLiteral(" to every user");
    const QString socket = m_dir.filePath(QStringLiteral("bus"));
    const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
    QFile f(config);
    if (!f.open(QIODevice::WriteOnly))
        return QStringLiteral("cannot write ") + config;
    // Without the user="*" rule the daemon falls back to its built-in default, which admits just
    // the user it runs as.
    f.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig>\n"
            "  <type>custom</type>\n"
            "  <listen>unix:path="
        + QFile::encodeName(socket)
        + "</listen>\n"
          "  <auth>EXTERNAL</auth>\n"
          "  <policy context=\"default\">\n"
        + QByteArray(admits == Admits::Anyone ? "    <allow user=\"*\"/>\n" : "")
        + "    <allow own=\"*\"/>\n"
          "    <allow send_destination=\"*\"/>\n"
          "    <allow receive_sender=\"*\"/>\n"
          "  </policy>\n"
          "</busconfig>\n");
    f.close();

    m_daemon.setProgram(QStringLiteral("dbus-daemon"));
    // --nofork keeps the daemon as this QProcess's direct child, so that the destructor's kill()
    // reaches it.
    m_daemon.setArguments(
        {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    m_daemon.setProcessChannelMode(QProcess::SeparateChannels);
    m_daemon.setStandardErrorFile(QProcess::nullDevice());
    m_daemon.start();
    if (!m_daemon.waitForStarted(5000))
        return QStringLiteral("dbus-daemon does not start: ") + m_daemon.errorString();
    // Output can arrive in pieces, so this waits for a whole line; the 5 seconds apply to each
    // wait, not to the loop.
    while (!m_daemon.canReadLine()) {
        if (!m_daemon.waitForReadyRead(5000))
            return QStringLiteral("dbus-daemon printed no address");
    }
    m_address = QString::fromLatin1(m_daemon.readLine().trimmed());
    return m_address.isEmpty() ? QStringLiteral("dbus-daemon printed an empty address") : QString();
}

QDBusConnection PrivateBus::connect(const QString &connectionName)
{
    m_connections.append(connectionName);
    return QDBusConnection::connectToBus(m_address, connectionName);
}

namespace {

class HandlerObject : public QDBusVirtualObject
{
public:
    explicit HandlerObject(FakeService::Handler handler)
        : m_handler(std::move(handler))
    {
    }
    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        m_handler(message, connection);
        // True marks the call as handled, so QtDBus sends no error reply itself; any answer has to
        // come from the handler.
        return true;
    }

private:
    FakeService::Handler m_handler;
};

} // namespace

FakeService::FakeService(const PrivateBus &bus, QString service, QString path, Handler handler)
{
    QSemaphore registered;
    bool ok = false;
    const QString address = bus.address();
    const QString connectionName = u"fake-" + service;
    // The thread outlives this constructor, so everything is captured by copy except the semaphore
    // and the flag, which it touches only up to release().
    m_thread.reset(QThread::create([=, &registered, &ok] {
        {
            QDBusConnection connection = QDBusConnection::connectToBus(address, connectionName);
            HandlerObject object(handler);
            // The name is claimed last, so a client that sees it finds the path already served.
            const bool serving = connection.isConnected()
                && connection.registerVirtualObject(path, &object, QDBusConnection::SubPath)
                && connection.registerService(service);
            ok = serving;
            registered.release(); // the constructor's locals are gone from here on
            if (serving) {
                QEventLoop loop; // until QThread::quit()
                loop.exec();
            }
            connection.unregisterObject(path, QDBusConnection::UnregisterTree);
            connection.unregisterService(service);
        }
        // The inner block has ended, so the local connection object and the handler object are
        // gone before the named connection is closed.
        QDBusConnection::disconnectFromBus(connectionName);
    }));
    m_thread->start();
    registered.acquire();
    m_ready = ok;
}

FakeService::~FakeService()
{
    // quit() ends the event loop, and wait() lasts until the thread has unregistered and
    // disconnected.
    m_thread->quit();
    m_thread->wait();
}

} // namespace nivora::test
