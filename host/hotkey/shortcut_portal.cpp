// SPDX-License-Identifier: MIT
#include "shortcut_portal.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

Q_LOGGING_CATEGORY(lcPortal, "nivora.hotkey.portal")

using namespace Qt::StringLiterals;

namespace nivora {

namespace {
const QString Service = u"org.freedesktop.portal.Desktop"_s;
const QString Path = u"/org/freedesktop/portal/desktop"_s;
const QString Interface = u"org.freedesktop.portal.GlobalShortcuts"_s;
constexpr int AnswerTimeoutMs = 5000;
} // namespace

ShortcutPortalProbe::ShortcutPortalProbe(QObject *parent)
    : QObject(parent)
{
}

void ShortcutPortalProbe::probe(const QDBusConnection &bus)
{
    if (m_asked)
        return;
    m_asked = true;
    auto finish = [this](bool offered) {
        m_answered = true;
        m_offered = offered;
        emit answered(offered);
    };
    if (!bus.isConnected()) {
        QTimer::singleShot(0, this, [finish] { finish(false); });
        return;
    }
    // The interface's version property: there only where the portal has it.
    QDBusMessage get = QDBusMessage::createMethodCall(Service, Path, u"org.freedesktop.DBus.Properties"_s, u"Get"_s);
    get << Interface << u"version"_s;
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(get, AnswerTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, finish] {
        watcher->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *watcher;
        const bool offered = !reply.isError() && reply.value().variant().toUInt() >= 1;
        qCInfo(lcPortal).noquote() << "global shortcuts of the desktop's portal:"
                                   << (offered ? u"offered"_s : u"not offered (%1)"_s.arg(reply.error().name()));
        finish(offered);
    });
}

ShortcutPortalProbe &sessionShortcutPortal()
{
    static QPointer<ShortcutPortalProbe> probe;
    if (!probe) {
        probe = new ShortcutPortalProbe(QCoreApplication::instance());
        // Every desktop session names its bus; without one there is no
        // portal, and no bus is started to ask (D-Bus's autolaunch).
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            probe->probe(QDBusConnection(QString()));
        else
            probe->probe();
    }
    return *probe;
}

} // namespace nivora
