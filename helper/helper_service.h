// SPDX-License-Identifier: MIT
// The helper's side of the protocol: checks each request, carries it out on
// the Linux platform with the journal, and answers. Unknown operations and
// malformed arguments get an error answer and change nothing.
#pragma once

#include "dial_types.h"
#include "echo_service.h"
#include "network_watch.h"
#include "route_journal.h"
#include "traffic_block.h"
#include "uplink_follower.h"

#include <QHash>
#include <QSet>
#include <QJsonObject>
#include <QObject>

#include <memory>

namespace nivora::net {
class LinuxNetPlatform;
class PacketFilter;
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
    //
    // With a packet filter, stop-local and the IPv6 block are enforced in
    // the helper's own table (traffic_block.h) besides the routes; without
    // one, stop-local's block is refused. The host routes it keeps on the
    // uplink follow the network (uplink_follower.h).
    HelperService(net::LinuxNetPlatform &platform, RouteJournal &journal, dial::Dialer *dialer = nullptr,
                  net::PacketFilter *filter = nullptr);
    HelperService(const HelperService &) = delete;
    HelperService &operator=(const HelperService &) = delete;

    // `attachment` is the binary part of the request's frame, if any.
    QJsonObject handle(const QJsonObject &request, const QByteArray &attachment = {});

    // Where events go: the outcome of an echo, the network followed, a
    // block that could not follow it.
    void setEventSink(std::function<void(const QJsonObject &)> sink);

    // The kernel's notifications are gathered this long before the helper
    // follows them.
    void setNetworkSettleMs(int ms) { m_watch.setSettleMs(ms); }

    // Lines the helper logged before this mark (log_handler.h's
    // loggedEntries()) are not this client's: logTail never gives them.
    void setLogSessionStart(quint64 mark) { m_logSessionStart = mark; }

    // Undoes every change still in the journals: routes created are removed,
    // routes deleted are put back, DNS is restored; every dial is ended.
    void undoAll();

private:
    // Hears how many rows of a batch have their outcome, as the kernel answers.
    using RowsDone = std::function<void(qsizetype done)>;
    QJsonObject createRoutes(const QList<net::RouteRow> &rows, bool single, const RowsDone &progress = {});
    QJsonObject deleteRoutes(const QList<net::RouteRow> &rows, bool single, const RowsDone &progress = {});
    // The journaled changes behind the two: `rows` becomes what was asked
    // of the kernel (a restoration takes the original's fields; a deletion
    // the route it removes).
    QList<net::OpResult> createJournaled(QList<net::RouteRow> &rows, const RowsDone &progress = {});
    QList<net::OpResult> deleteJournaled(QList<net::RouteRow> &rows, const RowsDone &progress = {});
    // Progress events to the client for its request `id`.
    RowsDone progressTo(const QJsonValue &id);
    // A batch of more rows than this writes its journal in pieces of as
    // many, beside the kernel's work.
    static constexpr qsizetype AheadPieceRows = 1024;
    void linkChanged(const dial::LinkStatus &status);
    void routeAllTraffic(const dial::LinkStatus &status);
    void releaseAllTraffic(quint32 handle);
    void forgetGoneRoutes();
    void updateIpv6Block();
    QJsonObject localBlock(const QJsonObject &args, const QByteArray &attachment);
    // The interfaces of the links that are up.
    QSet<int> tunnelIndexes() const;
    // Whether the main table has a default route outside the tunnels.
    bool hasDefaultRoute();
    // What keeping host routes on the uplink needs to know of the
    // machine, read before a batch: its rows are pinned as the kernel
    // answers, away from the helper's own thread.
    struct PinContext
    {
        QSet<int> tunnels;
        QList<net::LocalAddress> addresses; // only when a row needs them
    };
    PinContext pinContext(const QList<net::RouteRow> &rows);
    // Pins the rows of [from, to) that were made.
    void pinCreated(const QList<net::RouteRow> &rows, const QList<bool> &made, const QList<bool> &restorations,
                    qsizetype from, qsizetype to, const PinContext &context);
    // Unpins the routes of [from, to) that are gone.
    void unpinDeleted(const QList<net::RouteRow> &victims, const QList<bool> &gone, qsizetype from, qsizetype to);
    void networkChanged(const net::NetworkWatch::Change &change);
    void followUplink();
    void updateWatch();
    void sendEvent(const QJsonObject &event);
    // Every row refused because the journal cannot be written.
    QList<net::OpResult> journalRefusal(qsizetype rows);
    void takeBackUnwritten(const QList<net::RouteRow> &rows, const QList<bool> &unwritten,
                           QList<net::OpResult> &results);
    void reportJournal(bool ok, const QString &error);
    void reportFilter(const net::OpResult &result);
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
    QHash<quint32, QString> m_linkInterfaces;           // of the links that are up, by dial handle
    PinnedRoutes m_pinned;                              // host routes kept on the uplink
    std::unique_ptr<TrafficBlock> m_block;              // with a packet filter only
    net::NetworkWatch m_watch;
    std::function<void(const QJsonObject &)> m_sink;
    QString m_reportedFilterError; // the packet filter's failure the client last heard of
    bool m_journalOk = true;       // as the client last heard
    quint64 m_logSessionStart = 0;
    QObject m_context; // the dialer's signals reach this service while it lives
    EchoService m_echo;
};

} // namespace nivora::helper
