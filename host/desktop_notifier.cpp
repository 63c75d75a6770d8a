// SPDX-License-Identifier: MIT
#include "desktop_notifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QLoggingCategory>

// Sends notices over D-Bus one at a time per group, and hands back through unposted() those that
// cannot be delivered. The route decides what notify() does: while Asking, a notice is stored;
// with Server, it is stored and sent at once if its group is idle; with Absent, it comes straight
// back. Each answer to a post records the server's id, which the group's next post names as the
// one to replace, and then sends whatever has waited meanwhile. A change of the name's owner
// resets the ids and either asks the new server or returns the stored notices.
Q_LOGGING_CATEGORY(lcNotify, "nivora.notify")

using namespace Qt::StringLiterals;

namespace nivora {

namespace {

constexpr QLatin1StringView Service{"org.freedesktop.Notifications"};
constexpr QLatin1StringView Path{"/org/freedesktop/Notifications"};
constexpr QLatin1StringView Interface{"org.freedesktop.Notifications"};

// Errors after which the server counts as gone (until a new one takes the
// name), rather than as refusing one notice.
bool serverGone(const QDBusError &error)
{
    // Any other error leaves the route alone, so the next notice is still tried on the server.
    switch (error.type()) {
    case QDBusError::ServiceUnknown:
    case QDBusError::NoReply:
    case QDBusError::Disconnected:
    case QDBusError::NoServer:
    case QDBusError::Timeout:
    case QDBusError::TimedOut:
        return true;
    default:
        return false;
    }
}

} // namespace

DesktopNotifier::DesktopNotifier(Identity identity, QDBusConnection bus, QObject *parent)
    : QObject(parent)
    , m_identity(std::move(identity))
    , m_bus(std::move(bus))
{
    // m_route is still Absent from its initializer here, so notify() hands every notice back
    // without a routeChanged().
    if (!m_bus.isConnected()) {
        qCInfo(lcNotify) << "no session bus: notices go to the tray";
        return;
    }
    // A server that starts later (or again) takes over from the tray.
    m_watcher = new QDBusServiceWatcher(Service, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString &, const QString &, const QString &owner) { serverChanged(owner); });
    askCapabilities();
}

DesktopNotifier::~DesktopNotifier() = default;

void DesktopNotifier::askCapabilities()
{
    setRoute(Route::Asking);
    const QDBusMessage ask = QDBusMessage::createMethodCall(Service, Path, Interface, u"GetCapabilities"_s);
    m_asking = new QDBusPendingCallWatcher(m_bus.asyncCall(ask), this);
    connect(m_asking, &QDBusPendingCallWatcher::finished, this, &DesktopNotifier::capabilitiesAnswered);
}

void DesktopNotifier::capabilitiesAnswered(QDBusPendingCallWatcher *call)
{
    // Done before the check below, so that the watcher of a superseded question is freed as well.
    call->deleteLater();
    // Only the last question counts (a new server may have come since).
    if (call != m_asking)
        return;
    m_asking = nullptr;
    const QDBusPendingReply<QStringList> reply = *call;
    if (reply.isError()) {
        qCInfo(lcNotify).noquote() << "no notification server:" << reply.error().message()
                                   << "- notices go to the tray";
        setRoute(Route::Absent);
        returnWaiting();
        return;
    }
    m_markup = reply.value().contains(u"body-markup"_s);
    setRoute(Route::Server);
    // The list is taken out first because send() removes groups from m_order, which would upset a
    // loop running over it.
    const QStringList order = std::exchange(m_order, {});
    for (const QString &group : order)
        send(group);
}

void DesktopNotifier::serverChanged(const QString &owner)
{
    // The ids the old server gave mean nothing to a new one.
    for (Group &group : m_groups)
        group.id = 0;
    if (owner.isEmpty()) {
        // With no question current, a late answer from the departed server fails the comparison in
        // capabilitiesAnswered() and is ignored.
        m_asking = nullptr;
        setRoute(Route::Absent);
        returnWaiting();
    } else {
        askCapabilities();
    }
}

void DesktopNotifier::setRoute(Route route)
{
    if (m_route == route)
        return;
    // Stored before the signal, so that a slot calling route() sees the new value.
    m_route = route;
    emit routeChanged(route);
}

void DesktopNotifier::notify(const QString &group, const QString &title, const QString &body, Urgency urgency,
                             int expireMs)
{
    if (m_route == Route::Absent) {
        emit unposted(title, body);
        return;
    }
    // The newest notice of a group is the one shown: one still waiting for
    // its turn is superseded.
    m_groups[group].waiting = Notice{title, body, urgency, expireMs};
    // A group already queued keeps its place: notices for A, B and A again leave the order A, B,
    // with A holding its newer text.
    if (!m_order.contains(group))
        m_order.append(group);
    if (m_route == Route::Server)
        send(group);
}

void DesktopNotifier::send(const QString &group)
{
    // This reference points into the hash, so nothing may be inserted into m_groups while it is in
    // use.
    Group &g = m_groups[group];
    // A notice waits while the one before it is under way: it replaces
    // that one by the id the server gives for it.
    if (g.posting || !g.waiting)
        return;
    const Notice notice = *std::exchange(g.waiting, std::nullopt);
    m_order.removeAll(group);
    g.posting = true;
    QDBusMessage post = QDBusMessage::createMethodCall(Service, Path, Interface, u"Notify"_s);
    const QVariantMap hints{{u"desktop-entry"_s, m_identity.desktopEntry},
                            {u"urgency"_s, QVariant::fromValue(uchar(notice.urgency))}};
    // An id of 0 asks for a new notification; any other names the one to replace. The urgency
    // above is sent as uchar because the hint has to be a D-Bus byte.
    post.setArguments({m_identity.appName, g.id, m_identity.iconName, notice.title,
                       m_markup ? notice.body.toHtmlEscaped() : notice.body, QStringList(), hints, notice.expireMs});
    auto *call = new QDBusPendingCallWatcher(m_bus.asyncCall(post), this);
    connect(call, &QDBusPendingCallWatcher::finished, this,
            [this, group, notice](QDBusPendingCallWatcher *answered) { notifyAnswered(group, notice, answered); });
}

void DesktopNotifier::notifyAnswered(const QString &group, const Notice &notice, QDBusPendingCallWatcher *call)
{
    call->deleteLater();
    const QDBusPendingReply<uint> reply = *call;
    // Cleared before any signal goes out, so that a slot calling notify() for this group is not
    // held up by the finished post. The group is looked up afresh each time, since such a slot may
    // also insert into the hash.
    m_groups[group].posting = false;
    if (reply.isError()) {
        qCInfo(lcNotify).noquote() << "notice refused:" << reply.error().message();
        emit unposted(notice.title, notice.body);
        if (serverGone(reply.error())) {
            // Set before returnWaiting(), so that a notice made from an unposted() slot comes
            // straight back instead of being stored.
            setRoute(Route::Absent);
            returnWaiting();
            return;
        }
    } else {
        m_groups[group].id = reply.value();
    }
    // While a new server is still being asked, the waiting notice stays stored until
    // capabilitiesAnswered() sends it.
    if (m_route == Route::Server)
        send(group);
}

void DesktopNotifier::returnWaiting()
{
    // Emptied before the signals, and each notice is taken out of its group before it is emitted,
    // so that none is returned twice.
    const QStringList order = std::exchange(m_order, {});
    for (const QString &group : order) {
        if (auto waiting = std::exchange(m_groups[group].waiting, std::nullopt))
            emit unposted(waiting->title, waiting->body);
    }
}

} // namespace nivora
