// SPDX-License-Identifier: MIT
// The helper's side of the protocol: checks each request, carries it out on
// the Linux platform with the journal, and answers. Unknown operations and
// malformed arguments get an error answer and change nothing.
#pragma once

#include "dial_types.h"
#include "echo_service.h"
#include "route_journal.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>

namespace nivora::net {
class LinuxNetPlatform;
}
namespace nivora::dial {
class Dialer;
}

namespace nivora::helper {

class HelperService
{
public:
    // Without a dialer the dial operations are refused. With one, a link
    // whose entry uses the remote default gateway gets the routes that send
    // all traffic through it while it is up (tunnel_gateway.h), journaled
    // like every other change; they are installed before anyone else hears
    // that the link is up.
    HelperService(net::LinuxNetPlatform &platform, RouteJournal &journal, dial::Dialer *dialer = nullptr);
    HelperService(const HelperService &) = delete;
    HelperService &operator=(const HelperService &) = delete;

    // `attachment` is the binary part of the request's frame, if any.
    QJsonObject handle(const QJsonObject &request, const QByteArray &attachment = {});

    // Where events that follow an answer go (the outcome of an echo).
    void setEventSink(std::function<void(const QJsonObject &)> sink) { m_echo.setEventSink(std::move(sink)); }

    // Undoes every change still in the journals: routes created are removed,
    // routes deleted are put back, DNS is restored; every dial is ended.
    void undoAll();

private:
    QJsonObject createRoutes(const QList<net::RouteRow> &rows, bool single);
    QJsonObject deleteRoutes(const QList<net::RouteRow> &rows, bool single);
    // The journaled changes behind the two: `rows` becomes what was asked
    // of the kernel (a restoration takes the original's fields; a deletion
    // the route it removes).
    QList<net::OpResult> createJournaled(QList<net::RouteRow> &rows);
    QList<net::OpResult> deleteJournaled(QList<net::RouteRow> &rows);
    void linkChanged(const dial::LinkStatus &status);
    void routeAllTraffic(const dial::LinkStatus &status);
    void releaseAllTraffic(quint32 handle);
    void forgetGoneRoutes();
    void updateIpv6Block();
    QJsonObject answerRoutes(const char *verb, const QList<net::RouteRow> &shown, const QList<net::OpResult> &results,
                             bool single);
    QJsonObject adapterDns(const QJsonObject &args, bool restore);
    QJsonObject machineSettings(const QJsonObject &args);
    bool knownAdapter(const QString &name);
    std::optional<QJsonObject> dialOperation(const QString &op, const QJsonObject &args);

    net::LinuxNetPlatform &m_platform;
    RouteJournal &m_journal;
    dial::Dialer *m_dialer = nullptr;
    QHash<quint32, QList<net::RouteRow>> m_linkRoutes; // by dial handle
    QObject m_context; // the dialer's signals reach this service while it lives
    EchoService m_echo;
};

} // namespace nivora::helper
