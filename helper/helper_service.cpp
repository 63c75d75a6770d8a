// SPDX-License-Identifier: MIT
#include "helper_service.h"

#include "dialer.h"
#include "linux_net_platform.h"
#include "log_handler.h"
#include "packet_filter.h"
#include "protocol.h"
#include "serial_worker.h"
#include "settings_store.h"
#include "tunnel_gateway.h"
#include "uplink_follower.h"

#include <QJsonArray>
#include <QLoggingCategory>
#include <QMultiHash>
#include <QScopeGuard>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <net/if.h>

Q_LOGGING_CATEGORY(lcHelper, "nivora.helper")

using namespace Qt::StringLiterals;

namespace nivora::helper {

namespace {

QJsonObject refuse(int errnum, const QString &why)
{
    return {{u"ok"_s, false}, {u"errnum"_s, errnum}, {u"error"_s, why}};
}

constexpr int MaxDnsServers = 8;
constexpr int MaxSettingChars = 4096;

const QStringList &machineValueNames()
{
    static const QStringList names{QString::fromUtf16(machinevalue::AREACombobox2),
                                   QString::fromUtf16(machinevalue::IPCombobox2),
                                   QString::fromUtf16(machinevalue::apptype),
                                   QString::fromUtf16(machinevalue::routetype),
                                   QString::fromUtf16(machinevalue::gameareainfo),
                                   QString::fromUtf16(machinevalue::gamenameinfo),
                                   QString::fromUtf16(machinevalue::gameclassinfo)};
    return names;
}

} // namespace

HelperService::HelperService(net::LinuxNetPlatform &platform, RouteJournal &journal, dial::Dialer *dialer,
                             net::PacketFilter *filter)
    : m_platform(platform)
    , m_journal(journal)
    , m_dialer(dialer)
{
    if (filter)
        m_block = std::make_unique<TrafficBlock>(*filter, m_journal, [this] { return m_platform.interfaceAddresses(); });
    if (m_dialer)
        QObject::connect(m_dialer, &dial::Dialer::linkChanged, &m_context,
                         [this](const dial::LinkStatus &status) { linkChanged(status); });
    m_watch.setListener([this](const net::NetworkWatch::Change &change) { networkChanged(change); });
}

void HelperService::setEventSink(std::function<void(const QJsonObject &)> sink)
{
    m_sink = sink;
    m_echo.setEventSink(std::move(sink));
}

void HelperService::sendEvent(const QJsonObject &event)
{
    if (m_sink)
        m_sink(event);
}

QJsonObject HelperService::handle(const QJsonObject &request, const QByteArray &attachment)
{
    const QString op = request.value(u"op"_s).toString();
    const QJsonObject args = request.value(u"args"_s).toObject();

    if (op == op::Ping)
        return {{u"ok"_s, true}, {u"result"_s, u"pong"_s}};
    if (op == op::CreateRoute || op == op::DeleteRoute) {
        const auto row = routeFromJson(args.value(u"row"_s));
        if (!row)
            return refuse(EINVAL, u"malformed route"_s);
        return op == op::CreateRoute ? createRoutes({*row}, true) : deleteRoutes({*row}, true);
    }
    if (op == op::CreateRoutes || op == op::DeleteRoutes) {
        // Large lists come packed in the attachment; the JSON form stays valid.
        const auto rows = args.contains(u"rowCount"_s) ? unpackRoutes(attachment, args.value(u"rowCount"_s))
                                                       : routesFromJson(args.value(u"rows"_s));
        if (!rows)
            return refuse(EINVAL, u"malformed route list"_s);
        const RowsDone progress = args.value(u"progress"_s).toBool() ? progressTo(request.value(u"id"_s)) : RowsDone();
        return op == op::CreateRoutes ? createRoutes(*rows, false, progress) : deleteRoutes(*rows, false, progress);
    }
    if (op == op::SetAdapterDns || op == op::RestoreAdapterDns)
        return adapterDns(args, op == op::RestoreAdapterDns);
    if (op == op::WriteMachineSettings)
        return machineSettings(args);
    if (op == op::SetLocalBlock)
        return localBlock(args, attachment);
    if (op == op::Echo)
        return m_echo.request(args);
    if (op == op::LogTail) {
        const int lines = args.value(u"lines"_s).toInt(0);
        if (lines < 1 || lines > MaxLogTailLines)
            return refuse(EINVAL, u"malformed line count"_s);
        return {{u"ok"_s, true},
                {u"result"_s, QJsonArray::fromStringList(recentLogLines(lines, m_logSessionStart))}};
    }
    if (auto answer = dialOperation(op, args))
        return *answer;
    return refuse(EOPNOTSUPP, u"unknown operation"_s);
}

HelperService::RowsDone HelperService::progressTo(const QJsonValue &id)
{
    if (!id.isDouble())
        return {};
    return [this, id](qsizetype done) {
        sendEvent({{u"event"_s, QString::fromUtf16(ProgressEvent)}, {u"id"_s, id}, {u"done"_s, qint64(done)}});
    };
}

QJsonObject HelperService::answerRoutes(const char *verb, const QList<net::RouteRow> &shown,
                                        const QList<net::OpResult> &results, bool single)
{
    // Small changes are logged route by route, large ones (game lists) as a count.
    const bool each = single || shown.size() <= 8;
    for (qsizetype i = 0; each && i < shown.size(); ++i)
        if (results[i].ok)
            qCInfo(lcHelper).noquote() << verb << "route" << shown[i].toString();
    const net::BatchResult batch = net::summarise(results);
    if (!each)
        qCInfo(lcHelper).noquote() << verb << batch.succeeded << "of" << shown.size() << "routes";
    return single ? toJson(results.constFirst()) : toJson(batch);
}


QList<net::OpResult> HelperService::createJournaled(QList<net::RouteRow> &rows, const RowsDone &progress)
{
    // Nothing is made that cannot be written down.
    if (!rows.isEmpty() && !m_journal.writable())
        return journalRefusal(rows.size());
    reportJournal(true, {});
    // A route that puts back one the helper deleted goes back exactly as the
    // kernel had it (its protocol and metric): whoever owned it, a DHCP
    // client above all, still recognises it as its own.
    if (m_journal.hasDeleted())
        for (net::RouteRow &row : rows)
            if (const auto original = m_journal.deletedMatch(row))
                row = *original;
    const QList<bool> restorations = m_journal.restorations(rows);
    // A default route to put back while another one is there already (a
    // DHCP client or NetworkManager made it, perhaps through a new gateway)
    // is not made a second time: the machine is on line, and the old one
    // may name a gateway that is gone. Its entry goes all the same.
    // Without such a route every row is made, in the order asked.
    QList<qsizetype> kept;
    QList<net::RouteRow> toMake = rows;
    QList<bool> restoring = restorations;
    std::optional<bool> defaultThere;
    QList<net::RouteRow> back;
    for (qsizetype i = 0; i < rows.size(); ++i)
        if (restorations[i] && rows[i].destination == 0 && rows[i].mask == 0) {
            if (!defaultThere)
                defaultThere = hasDefaultRoute();
            if (*defaultThere)
                back.append(rows[i]);
        }
    if (!back.isEmpty()) {
        toMake.clear();
        restoring.clear();
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (restorations[i] && rows[i].destination == 0 && rows[i].mask == 0)
                continue;
            kept.append(i);
            toMake.append(rows[i]);
            restoring.append(restorations[i]);
        }
        m_journal.afterCreate(back, QList<bool>(back.size(), true), QList<bool>(back.size(), true));
        for (const net::RouteRow &r : back)
            qCInfo(lcHelper).noquote() << "route" << r.toString() << "not put back: a default route is there";
    }
    // The helper's own routes carry its realm, and are written down before
    // they are asked for, so a helper killed inside a batch leaves none of
    // them unrecorded. One the kernel refuses (someone has the same route)
    // is dropped again; should the helper be killed first, the realm keeps
    // the undo from taking the other's route for it.
    const QList<bool> ahead = [&] {
        QList<bool> flags(toMake.size());
        for (qsizetype i = 0; i < toMake.size(); ++i)
            flags[i] = !std::as_const(restoring)[i];
        return flags;
    }();
    // Read from both threads below, so only ever through const access: a
    // write would copy a list shared with another (detach it) under the
    // other thread's feet.
    const QList<bool> &restored = std::as_const(restoring);
    // A large batch is written down on a thread of its own, a piece at a
    // time, while the kernel works through the pieces before: no part of
    // it is asked for before its piece is in the file. The journal is the
    // worker's alone until the batch is over.
    const PinContext pins = pinContext(toMake);
    const bool pinnedBefore = m_pinned.isEmpty();
    // As each part of the batch is answered: rows written down ahead that
    // the kernel refused go again, and the rest is written down as before
    // (a route put back that the kernel has already, its owner being first,
    // is back all the same). The flags are filled in part by part.
    QList<bool> unwritten(toMake.size(), false);
    QList<bool> accepted(toMake.size(), false);
    QList<bool> settled(toMake.size(), false);
    std::atomic<qsizetype> refusedFrom = toMake.size(); // the first row the file did not take
    const bool large = toMake.size() > AheadPieceRows;
    SerialWorker worker(large);
    // Nor is the kernel's notice of each of its routes listened to.
    m_watch.holdRoutes(large);
    const auto listenAgain = qScopeGuard([this] { m_watch.holdRoutes(false); });
    QList<qint64> pieces;
    for (qsizetype from = 0; from < toMake.size(); from += AheadPieceRows) {
        const qsizetype to = qMin(from + AheadPieceRows, toMake.size());
        pieces.append(worker.post([&, from, to] {
            if (refusedFrom >= from && !m_journal.beforeCreate(toMake, ahead, from, to))
                refusedFrom = from;
        }));
    }
    if (!large && refusedFrom == 0) // known at once without a thread: none of it
        return journalRefusal(rows.size());
    qsizetype unsentFrom = toMake.size();
    auto written = [&](qsizetype from, qsizetype to) {
        worker.waitFor(pieces[(to - 1) / AheadPieceRows]);
        if (refusedFrom < to) {
            unsentFrom = from;
            return false;
        }
        return true;
    };
    qsizetype recorded = 0;
    auto answered = [&](qsizetype end, const QList<net::OpResult> &results) {
        if (end <= recorded)
            return;
        const qsizetype from = std::exchange(recorded, end);
        for (qsizetype i = from; i < end; ++i) {
            accepted[i] = results[i].ok;
            settled[i] = results[i].ok || (restored[i] && results[i].errnum == EEXIST);
        }
        worker.post([&, from, end] {
            m_journal.dropRefused(toMake, accepted, from, end);
            if (!m_journal.afterCreate(toMake, restored, settled, from, end))
                for (qsizetype i = from; i < end; ++i)
                    // A route put back may stay: it was there before. One
                    // written down ahead is in the file already.
                    unwritten[i] = std::as_const(accepted)[i] && !restored[i] && !ahead[i];
            pinCreated(toMake, accepted, restored, from, end, pins);
        });
        if (progress)
            progress(end);
    };
    QList<net::OpResult> made = m_platform.changeRoutes(toMake, true, answered, ahead, written);
    worker.drain();
    if (unsentFrom < toMake.size()) {
        // The rest could not be written down, so it was not asked for.
        const net::OpResult refused = journalRefusal(1).constFirst();
        for (qsizetype i = unsentFrom; i < made.size(); ++i)
            if (made[i].errnum == ECANCELED)
                made[i] = refused;
    }
    takeBackUnwritten(toMake, unwritten, made);
    if (pinnedBefore != m_pinned.isEmpty())
        updateWatch();
    if (back.isEmpty())
        return made;
    QList<net::OpResult> results(rows.size(), net::OpResult::success());
    for (qsizetype k = 0; k < kept.size(); ++k)
        results[kept[k]] = made[k];
    return results;
}

QList<net::OpResult> HelperService::journalRefusal(qsizetype rows)
{
    const net::OpResult refused = net::OpResult::failure(ENOSPC, u"the helper's journal cannot be written (is /run full?); nothing was changed"_s);
    reportJournal(false, refused.error);
    return QList<net::OpResult>(rows, refused);
}

void HelperService::takeBackUnwritten(const QList<net::RouteRow> &rows, const QList<bool> &unwritten,
                                      QList<net::OpResult> &results)
{
    // Made, but the journal could not take them: they go again at once, and
    // count as refused. Memory forgets them as the file never knew them.
    QList<net::RouteRow> back;
    for (qsizetype i = 0; i < rows.size(); ++i)
        if (unwritten[i]) {
            net::RouteRow r = rows[i];
            r.type = 0;
            back.append(r);
            results[i] = net::OpResult::failure(ENOSPC, u"the helper's journal cannot be written (is /run full?); the route was taken back"_s);
        }
    if (back.isEmpty())
        return;
    m_platform.changeRoutes(back, false, {}, QList<bool>(back.size(), true));
    m_journal.forgetCreated(back);
    qCWarning(lcHelper) << back.size() << "routes taken back: the journal could not take them";
    reportJournal(false, results[unwritten.indexOf(true)].error);
}

void HelperService::reportJournal(bool ok, const QString &error)
{
    // The client hears once when the journal fails, and once when it
    // works again.
    if (ok == m_journalOk)
        return;
    m_journalOk = ok;
    QJsonObject event{{u"event"_s, QString::fromUtf16(JournalEvent)}};
    if (!ok)
        event.insert(u"error"_s, error);
    sendEvent(event);
}

bool HelperService::hasDefaultRoute()
{
    const QSet<int> tunnels = tunnelIndexes();
    if (const auto table = m_platform.routeTable())
        for (const net::RouteRow &r : *table)
            if (r.destination == 0 && r.mask == 0 && r.type == net::RouteTypeUnicast && !tunnels.contains(r.ifindex))
                return true;
    return false;
}

QList<net::OpResult> HelperService::deleteJournaled(QList<net::RouteRow> &rows, const RowsDone &progress)
{
    // Find, for each request, the route it will remove, so a route that was
    // not ours can be put back exactly. The table is read once, and only
    // when some request is not for a route of our own; it is looked up by
    // destination and mask.
    QList<net::RouteRow> victims(rows.size());
    QList<bool> ours(rows.size(), false);
    std::optional<QMultiHash<quint64, net::RouteRow>> table;
    auto key = [](const net::RouteRow &r) { return (quint64(r.destination) << 32) | r.mask; };
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (const auto own = m_journal.createdMatch(rows[i])) {
            victims[i] = *own;
            ours[i] = true;
            continue;
        }
        if (!table) {
            table.emplace();
            if (const auto current = m_platform.routeTable())
                for (const net::RouteRow &r : *current)
                    table->insert(key(r), r);
        }
        // Candidates come out most recently inserted first: walk them in table order.
        const QList<net::RouteRow> candidates = table->values(key(rows[i]));
        for (auto it = candidates.crbegin(); it != candidates.crend(); ++it)
            if (RouteJournal::deleteMatches(rows[i], *it)) {
                victims[i] = *it;
                break;
            }
    }
    if (!m_journal.beforeDelete(rows, victims, ours)) {
        // Not written down: nothing goes (a route of anyone else's could not
        // be put back).
        m_journal.afterDelete(victims, QList<bool>(victims.size(), false));
        rows = victims;
        return journalRefusal(rows.size());
    }
    reportJournal(true, {});
    // A route of ours the kernel no longer has (it went with its interface)
    // is gone all the same: it leaves the journal. A large batch takes its
    // entries out on a thread of its own as the kernel answers each part;
    // the journal and the pins are the worker's alone until it is over.
    const bool pinnedBefore = m_pinned.isEmpty();
    QList<bool> gone(rows.size(), false);
    const bool large = rows.size() > AheadPieceRows;
    SerialWorker worker(large);
    m_watch.holdRoutes(large);
    const auto listenAgain = qScopeGuard([this] { m_watch.holdRoutes(false); });
    qsizetype recorded = 0;
    auto answered = [&](qsizetype end, const QList<net::OpResult> &results) {
        if (end <= recorded)
            return;
        const qsizetype from = std::exchange(recorded, end);
        for (qsizetype i = from; i < end; ++i)
            gone[i] = results[i].ok || (ours[i] && (results[i].errnum == ESRCH || results[i].errnum == ENODEV));
        worker.post([&, from, end] {
            m_journal.afterDelete(victims, gone, from, end);
            unpinDeleted(victims, gone, from, end);
        });
        if (progress)
            progress(end);
    };
    const QList<net::OpResult> results = m_platform.changeRoutes(rows, false, answered);
    worker.drain();
    if (pinnedBefore != m_pinned.isEmpty())
        updateWatch();
    rows = victims;
    return results;
}

QJsonObject HelperService::createRoutes(const QList<net::RouteRow> &requested, bool single, const RowsDone &progress)
{
    QList<net::RouteRow> rows = requested;
    const QList<net::OpResult> results = createJournaled(rows, progress);
    updateIpv6Block();
    updateWatch();
    return answerRoutes("created", rows, results, single);
}

QJsonObject HelperService::deleteRoutes(const QList<net::RouteRow> &requested, bool single, const RowsDone &progress)
{
    QList<net::RouteRow> rows = requested;
    const QList<net::OpResult> results = deleteJournaled(rows, progress);
    updateIpv6Block();
    updateWatch();
    return answerRoutes("deleted", rows, results, single);
}

void HelperService::linkChanged(const dial::LinkStatus &status)
{
    if (status.state == dial::StateConnected) {
        // Traffic may leave through the link before anything is routed
        // through it.
        if (net::isSafeInterfaceName(status.interfaceName) && !m_linkInterfaces.contains(status.handle)) {
            m_linkInterfaces.insert(status.handle, status.interfaceName);
            if (m_block)
                m_block->setTunnels(m_linkInterfaces.values());
        }
        if (!m_linkRoutes.contains(status.handle) && m_dialer->usesRemoteGateway(status.handle))
            routeAllTraffic(status);
    } else if (status.state == dial::StateDisconnected || dial::isErrorState(status.state)) {
        releaseAllTraffic(status.handle);
        forgetGoneRoutes();
        if (m_linkInterfaces.remove(status.handle) && m_block)
            m_block->setTunnels(m_linkInterfaces.values());
    }
    updateIpv6Block();
}

QSet<int> HelperService::tunnelIndexes() const
{
    QSet<int> indexes;
    for (const QString &name : m_linkInterfaces)
        if (const unsigned index = if_nametoindex(name.toLatin1().constData()))
            indexes.insert(int(index));
    return indexes;
}

QJsonObject HelperService::localBlock(const QJsonObject &args, const QByteArray &attachment)
{
    if (!m_block)
        return refuse(EOPNOTSUPP, u"this helper has no packet filter"_s);
    const QJsonValue on = args.value(u"on"_s);
    const auto hosts = unpackAddresses(attachment, args.value(u"hostCount"_s));
    if (!on.isBool() || !hosts)
        return refuse(EINVAL, u"malformed block request"_s);
    for (quint32 host : *hosts)
        if (!net::isPlainUnicast(host))
            return refuse(EINVAL, u"an allowed host is not a unicast address: %1"_s.arg(net::dottedQuad(host)));
    const bool wasOn = m_block->stopLocal();
    const net::OpResult r = m_block->setStopLocal(on.toBool(), *hosts);
    if (r.ok && on.toBool() != wasOn)
        qCInfo(lcHelper).noquote() << (on.toBool() ? u"stop-local block in force,"_s : u"stop-local block lifted,"_s)
                                   << hosts->size() << "hosts reachable";
    else if (!r.ok)
        qCWarning(lcHelper).noquote() << "stop-local block:" << r.error;
    // IPv6 goes with it (or stays for the tunnel that needs it).
    updateIpv6Block();
    updateWatch();
    if (!r.ok)
        return toJson(r); // the answer says why; no event besides
    reportFilter(r);
    return {{u"ok"_s, true}, {u"result"_s, QJsonObject{{u"inForce"_s, m_block->inForce()}}}};
}

HelperService::PinContext HelperService::pinContext(const QList<net::RouteRow> &rows)
{
    PinContext context;
    context.tunnels = tunnelIndexes();
    // A host route without a gateway is kept only onto a local network.
    const auto onLink = [](const net::RouteRow &r) { return r.mask == 0xffffffffu && !r.gateway; };
    if (std::any_of(rows.cbegin(), rows.cend(), onLink))
        context.addresses = m_platform.addressTable().value_or(QList<net::LocalAddress>());
    return context;
}

void HelperService::pinCreated(const QList<net::RouteRow> &rows, const QList<bool> &made,
                               const QList<bool> &restorations, qsizetype from, qsizetype to,
                               const PinContext &context)
{
    // Only routes the helper made are kept on the uplink: one it put back
    // for someone else stays theirs, as they had it.
    for (qsizetype i = from; i < to; ++i) {
        const net::RouteRow &row = rows[i];
        if (made[i] && !restorations[i] && row.mask == 0xffffffffu
            && isPinnable(row, context.addresses, context.tunnels))
            m_pinned.insert(row);
    }
}

void HelperService::unpinDeleted(const QList<net::RouteRow> &victims, const QList<bool> &gone, qsizetype from,
                                 qsizetype to)
{
    for (qsizetype i = from; i < to && !m_pinned.isEmpty(); ++i)
        if (gone[i])
            m_pinned.removeIf(victims[i],
                              [&](const net::RouteRow &p) { return RouteJournal::deleteMatches(victims[i], p); });
}

void HelperService::updateWatch()
{
    // Routes while host routes are kept on the uplink; addresses and links
    // also while the block follows the local networks, or while routes of
    // ours could go with an interface that goes away.
    const bool pinned = !m_pinned.isEmpty();
    m_watch.watch(pinned, pinned || (m_block && m_block->wanted()) || m_journal.hasCreated());
}

void HelperService::networkChanged(const net::NetworkWatch::Change &change)
{
    // An interface that went took its routes along, ours among them.
    if (change.links || change.lost)
        forgetGoneRoutes();
    if (m_block && m_block->wanted() && (change.addresses || change.links || change.lost)) {
        const net::OpResult r = m_block->refresh();
        if (!r.ok)
            qCWarning(lcHelper).noquote() << "the block could not follow the network:" << r.error;
        reportFilter(r);
    }
    if (!m_pinned.isEmpty())
        followUplink();
}

void HelperService::reportFilter(const net::OpResult &result)
{
    // The client hears of each new failure, and once when they are over.
    const QString error = result.ok ? QString() : result.error;
    if (error == m_reportedFilterError)
        return;
    m_reportedFilterError = error;
    QJsonObject event{{u"event"_s, QString::fromUtf16(BlockEvent)}};
    if (!error.isEmpty())
        event.insert(u"error"_s, error);
    sendEvent(event);
}

void HelperService::followUplink()
{
    const auto table = m_platform.routeTable();
    const auto addresses = m_platform.addressTable();
    if (!table || !addresses)
        return;
    const QSet<int> tunnels = tunnelIndexes();
    const QList<PinMove> moves = helper::followUplink(m_pinned.values(), *table, *addresses, tunnels);
    if (moves.isEmpty())
        return;
    int moved = 0;
    net::RouteRow last;
    for (const PinMove &move : moves) {
        if (move.present) {
            QList<net::RouteRow> old{move.from};
            old.first().type = 0; // whatever the kernel calls it
            deleteJournaled(old);
        }
        m_pinned.remove(move.from);
        QList<net::RouteRow> rows{move.to};
        const QList<net::OpResult> results = createJournaled(rows);
        if (results.constFirst().ok || results.constFirst().errnum == EEXIST) {
            m_pinned.insert(rows.constFirst());
            ++moved;
            last = rows.constFirst();
            qCInfo(lcHelper).noquote() << "route" << move.from.toString() << "follows the network:"
                                       << rows.constFirst().toString();
        } else {
            // Kept to try again at the next change.
            m_pinned.insert(move.from);
            qCWarning(lcHelper).noquote() << "route" << rows.constFirst().toString()
                                          << "could not follow the network:" << results.constFirst().error;
        }
    }
    updateWatch();
    if (moved == 0)
        return;
    char name[IF_NAMESIZE] = {};
    if_indextoname(unsigned(last.ifindex), name);
    sendEvent({{u"event"_s, QString::fromUtf16(UplinkEvent)},
               {u"gateway"_s, last.gateway ? net::dottedQuad(last.gateway) : QString()},
               {u"interface"_s, QString::fromLatin1(name)},
               {u"moved"_s, moved}});
}

void HelperService::updateIpv6Block()
{
    // Every link and route list is IPv4: while a tunnel carries all
    // traffic, or while the default route is away to keep the machine off
    // the Internet, IPv6 would go around it. It is kept off the Internet
    // for that long.
    const bool wanted = !m_linkRoutes.isEmpty() || m_journal.deletedDefault() || (m_block && m_block->stopLocal());
    // In the packet filter first: no route anyone adds gets around it.
    if (m_block && wanted != m_block->ipv6Local()) {
        const net::OpResult r = m_block->setIpv6Local(wanted);
        if (!r.ok)
            qCWarning(lcHelper).noquote() << "IPv6 block in the packet filter:" << r.error;
        reportFilter(r);
        updateWatch();
    }
    // The unreachable routes stay as a second line.
    if (wanted == m_journal.ipv6Blocked())
        return;
    if (wanted && !m_journal.setIpv6Blocked(true)) { // written down first: its routes are of our own protocol
        qCWarning(lcHelper) << "IPv6 not blocked by routes: the journal cannot be written";
        return;
    }
    const net::OpResult r = m_platform.blockIpv6(wanted);
    if (!r.ok) {
        // The journal keeps saying blocked: the next change, or the undo,
        // tries to let IPv6 back again.
        qCWarning(lcHelper).noquote() << "IPv6:" << r.error;
        return;
    }
    if (!wanted)
        m_journal.setIpv6Blocked(false);
    qCInfo(lcHelper) << (wanted ? "IPv6 kept off the Internet" : "IPv6 let back");
}

void HelperService::forgetGoneRoutes()
{
    // A link that ends takes every route through its interface with it,
    // the client's game routes among them; the journal lets them go too.
    if (!m_journal.hasCreated())
        return;
    if (const auto table = m_platform.routeTable())
        if (const int n = m_journal.forgetGone(*table))
            qCInfo(lcHelper) << n << "routes went with their interface";
}

void HelperService::routeAllTraffic(const dial::LinkStatus &status)
{
    const QByteArray name = status.interfaceName.toLatin1();
    const int ifindex = name.isEmpty() ? 0 : int(if_nametoindex(name.constData()));
    const auto server = net::parseDottedQuad(status.serverAddress);
    const auto table = m_platform.routeTable();
    if (ifindex <= 0 || !server || !table) {
        qCWarning(lcHelper).noquote() << "cannot send all traffic through" << status.interfaceName
                                      << "(interface, server or route table unknown)";
        return;
    }
    QList<quint32> local;
    if (const auto addresses = m_platform.addressTable())
        for (const net::LocalAddress &a : *addresses)
            local.append(a.address);
    QList<net::RouteRow> rows = allTrafficRoutes(*table, local, ifindex, *server);
    const QList<net::OpResult> results = createJournaled(rows);
    QList<net::RouteRow> created;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (results[i].ok)
            created.append(rows[i]);
        else
            qCWarning(lcHelper).noquote() << "route" << rows[i].toString() << "of the link refused:" << results[i].error;
    }
    m_linkRoutes.insert(status.handle, created);
    qCInfo(lcHelper).noquote() << "all traffic goes through" << status.interfaceName << "-" << created.size() << "of"
                               << rows.size() << "routes";
}

void HelperService::releaseAllTraffic(quint32 handle)
{
    QList<net::RouteRow> rows = m_linkRoutes.take(handle);
    if (rows.isEmpty())
        return;
    const QList<net::OpResult> results = deleteJournaled(rows);
    qCInfo(lcHelper) << "the link's own routes are gone:" << net::summarise(results).succeeded << "removed,"
                     << rows.size() << "in all";
}

bool HelperService::knownAdapter(const QString &name)
{
    if (name.isEmpty() || name.size() > 15)
        return false;
    if (const auto list = m_platform.adapters())
        for (const net::Adapter &a : *list)
            if (a.name == name)
                return true;
    return false;
}

QJsonObject HelperService::adapterDns(const QJsonObject &args, bool restore)
{
    const QString adapter = args.value(u"adapter"_s).toString();
    if (!knownAdapter(adapter))
        return refuse(ENODEV, u"unknown adapter"_s);
    if (restore) {
        const net::OpResult r = m_platform.restoreAdapterDns(adapter);
        if (r.ok)
            qCInfo(lcHelper).noquote() << "restored the DNS servers of" << adapter;
        return toJson(r);
    }
    const QJsonValue list = args.value(u"servers"_s);
    if (!list.isArray() || list.toArray().size() > MaxDnsServers)
        return refuse(EINVAL, u"malformed server list"_s);
    QStringList servers;
    for (const QJsonValue &v : list.toArray()) {
        if (!v.isString() || !net::parseDottedQuad(v.toString()))
            return refuse(EINVAL, u"a server is not a dotted quad"_s);
        servers.append(v.toString());
    }
    const net::OpResult r = m_platform.setAdapterDns(adapter, servers);
    if (r.ok)
        qCInfo(lcHelper).noquote() << "DNS servers of" << adapter << "set to" << servers.join(u',');
    return toJson(r);
}

QJsonObject HelperService::machineSettings(const QJsonObject &args)
{
    const QJsonValue list = args.value(u"values"_s);
    if (!list.isArray() || list.toArray().size() > machineValueNames().size())
        return refuse(EINVAL, u"malformed values"_s);
    QList<std::pair<QString, QString>> values;
    for (const QJsonValue &v : list.toArray()) {
        const QJsonArray pair = v.toArray();
        if (pair.size() != 2 || !pair[0].isString() || !pair[1].isString())
            return refuse(EINVAL, u"malformed value"_s);
        if (!machineValueNames().contains(pair[0].toString()))
            return refuse(EINVAL, u"unknown value name"_s);
        if (pair[1].toString().size() > MaxSettingChars)
            return refuse(EINVAL, u"value too long"_s);
        values.append({pair[0].toString(), pair[1].toString()});
    }
    const net::OpResult r = m_platform.writeMachineSettings(values);
    if (r.ok)
        qCInfo(lcHelper) << "machine settings written:" << values.size() << "values";
    return toJson(r);
}

namespace {
QJsonObject answer(const QJsonValue &result) { return {{u"ok"_s, true}, {u"result"_s, result}}; }
} // namespace

std::optional<QJsonObject> HelperService::dialOperation(const QString &op, const QJsonObject &args)
{
    static const QStringList ops{QString::fromUtf16(op::PutEntry),       QString::fromUtf16(op::PutCredentials),
                                 QString::fromUtf16(op::HasCredentials), QString::fromUtf16(op::EntryProperties),
                                 QString::fromUtf16(op::EntryNames),     QString::fromUtf16(op::DeleteEntry),
                                 QString::fromUtf16(op::Dial),           QString::fromUtf16(op::LinkStatus),
                                 QString::fromUtf16(op::HangUp),         QString::fromUtf16(op::ActiveLinks),
                                 QString::fromUtf16(op::TunnelService),  QString::fromUtf16(op::ProhibitIpsec),
                                 QString::fromUtf16(op::StopTunnelService),
                                 QString::fromUtf16(op::StartTunnelService), QString::fromUtf16(op::LastDialLog)};
    if (!ops.contains(op))
        return std::nullopt;
    if (!m_dialer)
        return refuse(EOPNOTSUPP, u"dialling is not available"_s);
    dial::Dialer &dialer = *m_dialer;

    const QJsonValue nameValue = args.value(u"name"_s);
    const QString name = nameValue.toString();
    const bool nameOk = nameValue.isString() && dial::isValidEntryName(name);
    const auto handle = handleFromJson(args.value(u"handle"_s));

    if (op == op::EntryNames)
        return answer(QJsonArray::fromStringList(dialer.entryNames()));
    if (op == op::ActiveLinks) {
        QJsonArray list;
        for (const dial::LinkStatus &s : dialer.activeLinks())
            list.append(toJson(s));
        return answer(list);
    }
    if (op == op::TunnelService)
        return answer(QJsonObject{{u"available"_s, dialer.tunnelServiceAvailable()},
                                  {u"ipsecProhibited"_s, dialer.ipsecProhibited()},
                                  {u"missing"_s, dialer.tunnelServiceMissing()}});
    if (op == op::ProhibitIpsec)
        return toJson(dialer.prohibitIpsec());
    if (op == op::StopTunnelService)
        return answer(dialer.stopTunnelService());
    if (op == op::StartTunnelService)
        return toJson(dialer.startTunnelService());
    if (op == op::LastDialLog) {
        const dial::DialLog log = dialer.lastDialLog();
        return answer(QJsonObject{{u"entry"_s, log.entryName}, {u"text"_s, log.text}, {u"live"_s, log.live}});
    }
    if (op == op::LinkStatus || op == op::HangUp) {
        if (!handle)
            return refuse(EINVAL, u"malformed handle"_s);
        if (op == op::LinkStatus)
            return answer(toJson(dialer.status(*handle)));
        // Traffic leaves the tunnel as soon as the hang-up is asked for, not
        // when pppd is finally gone (seconds later in mode 2), and IPv6
        // comes back with it unless something else still keeps it local.
        releaseAllTraffic(*handle);
        updateIpv6Block();
        return toJson(dialer.hangUp(*handle));
    }

    // The rest name an entry.
    if (!nameOk)
        return refuse(EINVAL, u"invalid entry name"_s);
    if (op == op::PutEntry) {
        const auto props = entryPropertiesFromJson(args.value(u"props"_s));
        if (!props)
            return refuse(EINVAL, u"malformed entry properties"_s);
        return toJson(dialer.putEntry(name, *props));
    }
    if (op == op::PutCredentials) {
        const QJsonValue user = args.value(u"userName"_s);
        const QJsonValue password = args.value(u"password"_s);
        if (!user.isString() || !password.isString())
            return refuse(EINVAL, u"malformed credentials"_s);
        // Never logged: only whether they were taken.
        return toJson(dialer.putCredentials(name, {user.toString(), password.toString()}));
    }
    if (op == op::HasCredentials)
        return answer(dialer.hasCredentials(name));
    if (op == op::EntryProperties) {
        const auto props = dialer.entryProperties(name);
        return props ? answer(toJson(*props)) : refuse(ENOENT, u"no such entry"_s);
    }
    if (op == op::DeleteEntry)
        return toJson(dialer.deleteEntry(name));
    // op::Dial
    const dial::DialStart start = dialer.dial(name);
    if (!start.result.ok)
        return toJson(start.result);
    return answer(qint64(start.handle));
}

void HelperService::undoAll()
{
    // Routes and DNS first: they are what leaves the machine unusable, and a
    // dial can take seconds to end. The links' own routes are in the journal
    // like every other route.
    m_linkRoutes.clear();
    forgetGoneRoutes();
    const QList<net::RouteRow> created = m_journal.created();
    const QList<net::RouteRow> deleted = m_journal.deleted();
    if (!created.isEmpty()) {
        // Marked deletes match the helper's own routes only.
        const net::BatchResult b = net::summarise(
            m_platform.changeRoutes(created, false, {}, QList<bool>(created.size(), m_journal.marked())));
        qCInfo(lcHelper) << "undo: removed" << b.succeeded << "of" << created.size() << "routes created";
    }
    QList<net::RouteRow> toPutBack = deleted;
    if (hasDefaultRoute())
        toPutBack.removeIf([](const net::RouteRow &r) { return r.destination == 0 && r.mask == 0; });
    if (!toPutBack.isEmpty()) {
        const net::BatchResult b = m_platform.createRoutes(toPutBack);
        qCInfo(lcHelper) << "undo: put back" << b.succeeded << "of" << toPutBack.size() << "routes deleted";
    }
    if (m_journal.ipv6Blocked()) {
        const net::OpResult r = m_platform.blockIpv6(false);
        qCInfo(lcHelper).noquote() << "undo: IPv6 let back" << (r.ok ? QString() : r.error);
    }
    if (m_journal.filterTable() || (m_block && m_block->inForce())) {
        const net::OpResult r = m_block ? m_block->removeAll() : net::OpResult::failure(EOPNOTSUPP, u"no packet filter"_s);
        qCInfo(lcHelper).noquote() << "undo: the packet filter's table removed" << (r.ok ? QString() : r.error);
    }
    m_pinned.clear();
    m_linkInterfaces.clear();
    updateWatch();
    m_journal.clear();
    if (net::DnsBackend *dns = m_platform.dnsBackend())
        dns->restoreAll();
    if (m_dialer)
        m_dialer->shutdown();
}

} // namespace nivora::helper
