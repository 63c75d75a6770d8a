// SPDX-License-Identifier: MIT
// A desktop notification server for tests (org.freedesktop.Notifications
// on a private bus): it answers Notify, GetCapabilities,
// GetServerInformation and CloseNotification as a real server does, keeps
// every notice it is sent, and can hold its answers back until the test
// releases them (a server that is slow or hung).
//
//   PrivateBus bus;  bus.start();
//   FakeNotificationServer server(bus, {u"body"_s, u"body-markup"_s});
//   ... server.notices().constLast().body ...
#pragma once

#include "private_bus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QMutex>
#include <QStringList>
#include <QVariantMap>

#include <memory>

namespace nivora::test {

class FakeNotificationServer
{
public:
    // One Notify call, as it arrived.
    struct Notice
    {
        QString appName;
        uint replacesId = 0;
        QString icon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireMs = 0;
        uint id = 0; // what the server answered (or will, once released)
    };

    FakeNotificationServer(const PrivateBus &bus, QStringList capabilities);
    ~FakeNotificationServer();
    FakeNotificationServer(const FakeNotificationServer &) = delete;
    FakeNotificationServer &operator=(const FakeNotificationServer &) = delete;

    // True once it owns the name on the bus.
    bool isReady() const;
    // From now on, answers wait for release(); false answers again at once.
    void holdAnswers(bool hold);
    // Sends every answer held back so far, in order.
    void release();
    // Calls held back, unanswered.
    int heldCount() const;

    QList<Notice> notices() const;
    // The methods called, in order (GetCapabilities, Notify, ...).
    QStringList calls() const;

private:
    struct State;
    void handle(const QDBusMessage &call, const QDBusConnection &bus);

    std::shared_ptr<State> m_state;
    std::unique_ptr<FakeService> m_service;
};

} // namespace nivora::test
