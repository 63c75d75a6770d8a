// SPDX-License-Identifier: MIT
#include "fake_notification_server.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QMutexLocker>

using namespace Qt::StringLiterals;

namespace nivora::test {

// Holds what the fake server knows, shared between the service's thread, which runs handle(), and
// the test's thread, which reads and steers it through the public methods. handle() logs the call,
// builds its answer and then either sends it or parks it in `held` until release(). `mutex` guards
// the fields once the service runs, and the getters return copies, so a test can look at a result
// while more calls arrive.
struct FakeNotificationServer::State
{
    mutable QMutex mutex;
    QStringList capabilities;
    bool hold = false;
    // Held answers and the connection each goes out on.
    QList<std::pair<QDBusConnection, QDBusMessage>> held;
    QList<Notice> notices;
    QStringList calls;
    uint lastId = 0;
    QList<uint> open; // the ids on the screen
};

FakeNotificationServer::FakeNotificationServer(const PrivateBus &bus, QStringList capabilities)
    : m_state(std::make_shared<State>())
{
    // Filled in before the service exists, because a call may reach handle() on the other thread
    // as soon as it does.
    m_state->capabilities = std::move(capabilities);
    m_service = std::make_unique<FakeService>(
        bus, u"org.freedesktop.Notifications"_s, u"/org/freedesktop/Notifications"_s,
        [this](const QDBusMessage &call, const QDBusConnection &connection) { handle(call, connection); });
}

FakeNotificationServer::~FakeNotificationServer()
{
    // The service's thread goes first: no call is handled after this.
    m_service.reset();
}

bool FakeNotificationServer::isReady() const { return m_service->isReady(); }

void FakeNotificationServer::handle(const QDBusMessage &call, const QDBusConnection &bus)
{
    QMutexLocker lock(&m_state->mutex);
    const QString method = call.member();
    m_state->calls << method;
    const QVariantList args = call.arguments();
    QDBusMessage answer;
    if (method == u"GetCapabilities") {
        // The list is wrapped in one QVariant to travel as a single string-array argument; a
        // QVariantList, as in the next branch, becomes separate arguments.
        answer = call.createReply(QVariant(m_state->capabilities));
    } else if (method == u"GetServerInformation") {
        answer = call.createReply(QVariantList{u"fake"_s, u"nivora tests"_s, u"1"_s, u"1.2"_s});
    } else if (method == u"Notify" && call.signature() == u"susssasa{sv}i") {
        Notice n;
        n.appName = args.value(0).toString();
        n.replacesId = args.value(1).toUInt();
        n.icon = args.value(2).toString();
        n.summary = args.value(3).toString();
        n.body = args.value(4).toString();
        n.actions = args.value(5).toStringList();
        // Qt delivers a nested a{sv} map as an undecoded QDBusArgument, so it has to be cast
        // rather than read with toMap().
        n.hints = qdbus_cast<QVariantMap>(args.value(6));
        n.expireMs = args.value(7).toInt();
        // A notice still on the screen is replaced in place; any other id
        // gets a new one, as the specification asks.
        n.id = m_state->open.contains(n.replacesId) ? n.replacesId : ++m_state->lastId;
        if (!m_state->open.contains(n.id))
            m_state->open << n.id;
        m_state->notices << n;
        answer = call.createReply(QVariant::fromValue(n.id));
    } else if (method == u"CloseNotification") {
        m_state->open.removeAll(args.value(0).toUInt());
        answer = call.createReply();
    } else {
        // A Notify with another signature ends here too, with the method's name as the error text.
        answer = call.createErrorReply(u"org.freedesktop.DBus.Error.UnknownMethod"_s, method);
    }
    if (m_state->hold)
        m_state->held.append({bus, answer});
    else
        bus.send(answer);
}

void FakeNotificationServer::holdAnswers(bool hold)
{
    QMutexLocker lock(&m_state->mutex);
    // Turning the hold off does not send what is already held; that still waits for release(), and
    // newer answers may overtake it.
    m_state->hold = hold;
}

void FakeNotificationServer::release()
{
    QMutexLocker lock(&m_state->mutex);
    for (const auto &[bus, answer] : std::as_const(m_state->held))
        QDBusConnection(bus).send(answer);
    m_state->held.clear();
}

int FakeNotificationServer::heldCount() const
{
    QMutexLocker lock(&m_state->mutex);
    return int(m_state->held.size());
}

QList<FakeNotificationServer::Notice> FakeNotificationServer::notices() const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->notices;
}

QStringList FakeNotificationServer::calls() const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->calls;
}

} // namespace nivora::test
