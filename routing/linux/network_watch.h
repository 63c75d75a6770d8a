// SPDX-License-Identifier: MIT
// Hears the kernel tell of changes to the network: a default route made or
// removed, a host route deleted, an address added or taken away, a link
// going up, down or away. Other programs make these changes (a DHCP
// client renewing its lease, NetworkManager moving to another network);
// the helper follows them with what it holds.
//
// Notifications are gathered for a short while before the listener hears
// of them, so a burst (an interface that goes down takes its addresses and
// routes along) is one change. Only what is asked for is listened to:
// nothing wakes the helper while it holds nothing that could follow.
#pragma once

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace nivora::net {

class NetworkWatch : public QObject
{
public:
    struct Change
    {
        bool defaultRoutes = false; // an IPv4 default route of the main table came or went
        bool hostRoutes = false;    // an IPv4 host route of the main table went
        bool addresses = false;     // an address (either family) came or went
        bool links = false;         // an interface changed or went
        bool lost = false;          // notifications were lost: anything may have changed
        bool any() const { return defaultRoutes || hostRoutes || addresses || links || lost; }
    };
    using Listener = std::function<void(const Change &)>;

    explicit NetworkWatch(QObject *parent = nullptr);
    ~NetworkWatch() override;

    bool isOpen() const { return m_fd >= 0; }
    void setListener(Listener listener) { m_listener = std::move(listener); }
    // What to listen to: IPv4 routes, and addresses with links.
    void watch(bool routes, bool addresses);
    // While held, route notices are not listened to: the helper's own batch
    // of thousands of routes would have the kernel tell of each (more than
    // the socket holds). Let go, the listener soon hears that routes
    // changed, as if it had been told, and looks at the table again.
    void holdRoutes(bool hold);
    // How long notifications are gathered before the listener hears them.
    void setSettleMs(int ms) { m_settle.setInterval(ms); }

private:
    void readAll();
    void setGroup(unsigned group, bool on);

    int m_fd = -1;
    bool m_routes = false;
    bool m_addresses = false;
    bool m_held = false;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QTimer m_settle;
    Change m_pending;
    Listener m_listener;
};

} // namespace nivora::net
