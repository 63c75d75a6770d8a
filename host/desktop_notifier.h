// SPDX-License-Identifier: MIT
// Desktop notifications through the session's notification server
// (org.freedesktop.Notifications), with the program's name, icon and
// desktop entry. Notices of one group replace each other on the screen
// instead of piling up. Every call to the server is asynchronous: notify()
// returns at once, whether the server answers late or never.
//
//   DesktopNotifier notifier({u"Nivora"_s, u"org.nivora.Nivora"_s, u"org.nivora.Nivora"_s},
//                            QDBusConnection::sessionBus());
//   connect(&notifier, &DesktopNotifier::unposted, tray, ...); // no server: the tray's balloon
//   notifier.notify(u"connection"_s, title, body);
//
// The server's capabilities are asked once, when the notifier is made (and
// again whenever a new server takes the name); notices made before the
// answer wait for it. A server that shows markup ("body-markup") gets every
// body escaped: bodies are always plain text here, and some carry the
// backend's words. Without a server, or when it refuses a notice, the
// notice comes back through unposted().
#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>

#include <optional>

class QDBusPendingCallWatcher;
class QDBusServiceWatcher;

namespace nivora {

class DesktopNotifier : public QObject
{
    Q_OBJECT
public:
    // What the server shows beside every notice: `appName` as the sender,
    // `iconName` from the icon theme, `desktopEntry` (the launcher's name
    // without ".desktop") for the desktop's own settings of this program.
    struct Identity
    {
        QString appName;
        QString iconName;
        QString desktopEntry;
    };
    // The specification's urgency levels (the "urgency" hint, a byte).
    enum class Urgency : uchar { Low = 0, Normal = 1, Critical = 2 };
    // How the notices go out.
    enum class Route {
        Asking, // the server's capabilities are asked; notices wait
        Server, // to the notification server
        Absent, // no server: every notice comes back through unposted()
    };

    // On `bus`: the session bus (a private one in tests).
    DesktopNotifier(Identity identity, QDBusConnection bus, QObject *parent = nullptr);
    ~DesktopNotifier() override;
    DesktopNotifier(const DesktopNotifier &) = delete;
    DesktopNotifier &operator=(const DesktopNotifier &) = delete;

    // Shows a notice for `expireMs` milliseconds. One of the same `group`
    // still on the screen is replaced by it.
    void notify(const QString &group, const QString &title, const QString &body, Urgency urgency = Urgency::Normal,
                int expireMs = 10000);

    Route route() const { return m_route; }
    // Whether the server interprets bodies as markup (so they are escaped).
    bool serverShowsMarkup() const { return m_markup; }

signals:
    // A notice the server did not take: there is none, or it refused it.
    void unposted(const QString &title, const QString &body);
    // The route changed (the server's answer came, or it came or went).
    void routeChanged(nivora::DesktopNotifier::Route route);

private:
    struct Notice
    {
        QString title;
        QString body;
        Urgency urgency = Urgency::Normal;
        int expireMs = 0;
    };
    // One group's notification on the server: its id once the server gave
    // one, whether a Notify for it is under way, and the newest notice that
    // waits for it (a later one supersedes it).
    struct Group
    {
        uint id = 0;
        bool posting = false;
        std::optional<Notice> waiting;
    };

    void askCapabilities();
    void capabilitiesAnswered(QDBusPendingCallWatcher *call);
    void serverChanged(const QString &owner);
    void setRoute(Route route);
    void send(const QString &group);
    void notifyAnswered(const QString &group, const Notice &notice, QDBusPendingCallWatcher *call);
    // Every waiting notice goes back through unposted().
    void returnWaiting();

    Identity m_identity;
    QDBusConnection m_bus;
    QDBusServiceWatcher *m_watcher = nullptr;
    QDBusPendingCallWatcher *m_asking = nullptr; // the capabilities question under way
    Route m_route = Route::Absent;
    bool m_markup = false;
    QHash<QString, Group> m_groups;
    // Groups in the order their waiting notices came, for a fair flush.
    QStringList m_order;
};

} // namespace nivora
