// SPDX-License-Identifier: MIT
#include "resolved_backend.h"

#include "dns_servers.h"
#include "dns_state_file.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QtEndian>

#include <algorithm>

#include <arpa/inet.h>
#include <cerrno>
#include <net/if.h>
#include <sys/socket.h>

// Changes a link's DNS through systemd-resolved with blocking D-Bus calls and keeps what is needed
// to undo each change in a JSON file. No copy of that state stays in memory: replace, restore,
// restoreAll and recover each begin with loadState, so a new process sees what a dead one saved.
// replace writes a link's old values to disk before it changes the link, and putBack is the one
// place that pushes them back. An entry leaves the file only when its link was put back or no
// longer exists; a failed attempt keeps it for the next try.
Q_LOGGING_CATEGORY(lcResolved, "nivora.dns.resolved")

using namespace Qt::StringLiterals;

namespace nivora::net {

namespace {

// Written by saveState and compared in full by loadState, which calls a file with any other string
// damaged. Changing it therefore makes files already on disk unusable for a restore.
constexpr QLatin1StringView formatName{"nivora-dns-resolved/1"};
// The limit for one call, not for a whole operation: readLink makes four calls in a row, so it can
// block for up to about 20 seconds.
constexpr int callTimeoutMs = 5000;
// readLink applies this limit before values are saved and decodeLink applies it again when they
// are loaded, so a link that could be saved is not refused later for its size.
constexpr int maxEntries = 256;

// Turns a D-Bus error name into an errno value, so callers can decide by number. ENODEV matters
// most: putBack takes it as a link that has gone and reports success. A name not listed here, the
// empty one included, becomes EIO.
int errnoOf(const QString &dbusError)
{
    if (dbusError == QLatin1StringView(resolved::NoSuchLinkError))
        return ENODEV;
    if (dbusError == u"org.freedesktop.DBus.Error.AccessDenied"
        || dbusError == u"org.freedesktop.DBus.Error.InteractiveAuthorizationRequired")
        return EACCES;
    if (dbusError == u"org.freedesktop.DBus.Error.NoReply" || dbusError == u"org.freedesktop.DBus.Error.Timeout")
        return ETIMEDOUT;
    if (dbusError == u"org.freedesktop.DBus.Error.InvalidArgs")
        return EINVAL;
    return EIO;
}

// Makes the text for log lines only. The family and length are checked before inet_ntop, which
// reads 4 or 16 bytes according to the family; an entry that does not match adds an empty string,
// because the buffer starts zeroed.
QString describe(const resolved::DnsServers &servers)
{
    QStringList out;
    for (const auto &s : servers) {
        char text[INET6_ADDRSTRLEN] = {};
        if ((s.family == AF_INET && s.address.size() == 4) || (s.family == AF_INET6 && s.address.size() == 16))
            ::inet_ntop(s.family, s.address.constData(), text, sizeof text);
        out.append(QString::fromLatin1(text));
    }
    return out.isEmpty() ? QStringLiteral("(none)") : out.join(u' ');
}

// The family and the address length must agree. readLink and decodeLink both ask this, so the same
// rule holds for values from resolved and for values from disk.
bool validServer(const resolved::DnsServer &s)
{
    return (s.family == AF_INET && s.address.size() == 4) || (s.family == AF_INET6 && s.address.size() == 16);
}

// The counterpart of decodeLink: the key names and value types here must match what that function
// looks for. Addresses are raw bytes, which JSON strings cannot hold, so they go in as base64: 4
// bytes become 8 characters and 16 bytes become 24.
QJsonObject encodeLink(const ResolvedBackend::SavedLink &link)
{
    QJsonArray dns;
    for (const auto &s : link.values.dns)
        dns.append(QJsonObject{{u"family"_s, s.family}, {u"address"_s, QString::fromLatin1(s.address.toBase64())}});
    QJsonArray domains;
    for (const auto &d : link.values.domains)
        domains.append(QJsonObject{{u"name"_s, d.name}, {u"routingOnly"_s, d.routingOnly}});
    return QJsonObject{{u"ifindex"_s, link.ifindex}, {u"name"_s, link.name}, {u"dns"_s, dns}, {u"domains"_s, domains},
        {u"defaultRoute"_s, link.values.defaultRoute}};
}

// Rebuilds a link from its JSON object, or gives nullopt as soon as one value checked here is
// unusable. A half-read link is not returned, since putBack would push its incomplete lists as if
// they were the original setting.
std::optional<ResolvedBackend::SavedLink> decodeLink(const QJsonObject &o)
{
    ResolvedBackend::SavedLink link;
    link.ifindex = o[u"ifindex"].toInt(0);
    link.name = o[u"name"].toString();
    // A missing index reads as 0 and is refused with the negative ones. IFNAMSIZ is 16 and counts
    // the terminating zero, so a name may have 15 characters at most. isBool is asked first
    // because toBool would quietly turn a missing flag into false.
    if (link.ifindex <= 0 || link.name.isEmpty() || link.name.size() >= IFNAMSIZ || !o[u"defaultRoute"].isBool())
        return std::nullopt;
    link.values.defaultRoute = o[u"defaultRoute"].toBool();
    const QJsonArray dns = o[u"dns"].toArray();
    const QJsonArray domains = o[u"domains"].toArray();
    if (dns.size() > maxEntries || domains.size() > maxEntries)
        return std::nullopt;
    for (const QJsonValue &v : dns) {
        // By default Qt skips characters that are not base64 and decodes the rest, which could
        // yield another address; with this flag such text makes the decoding fail instead.
        const auto address = QByteArray::fromBase64Encoding(
            v[u"address"].toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        // A missing family becomes -1, which validServer refuses.
        resolved::DnsServer s{v[u"family"].toInt(-1), address ? *address : QByteArray()};
        if (!address || !validServer(s))
            return std::nullopt;
        link.values.dns.append(s);
    }
    for (const QJsonValue &v : domains) {
        if (!v[u"name"].isString() || !v[u"routingOnly"].isBool())
            return std::nullopt;
        link.values.domains.append({v[u"name"].toString(), v[u"routingOnly"].toBool()});
    }
    return link;
}

} // namespace

ResolvedBackend::ResolvedBackend(QDBusConnection bus, QString stateDir, QString bootIdPath)
    : m_bus(std::move(bus))
    , m_stateDir(std::move(stateDir))
    , m_bootIdPath(std::move(bootIdPath))
{
    // Has to happen before the first message with servers or domains is built or read, as QtDBus
    // can only convert types it knows.
    resolved::registerTypes();
}

QString ResolvedBackend::statePath() const
{
    return m_stateDir + QStringLiteral("/dns-resolved.json");
}

// The id is compared as text with the one in the state file, so the line break at its end is
// trimmed. The kernel's id is a 36-character UUID, well within the 128 bytes read. A file that
// cannot be opened gives an empty string.
QString ResolvedBackend::bootId() const
{
    QFile f(m_bootIdPath);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(f.read(128).trimmed());
}

// Calls a method of resolved's manager object and waits for the answer. The arguments must already
// have the exact D-Bus types the method expects, which is why callers wrap the index in qint32.
// `reply` may be null and is written only on success.
OpResult ResolvedBackend::call(const QString &method, const QVariantList &args, QDBusMessage *reply)
{
    QDBusMessage msg = QDBusMessage::createMethodCall(QLatin1StringView(resolved::Service),
        QLatin1StringView(resolved::ManagerPath), QLatin1StringView(resolved::ManagerInterface), method);
    msg.setArguments(args);
    const QDBusMessage answer = m_bus.call(msg, QDBus::Block, callTimeoutMs);
    if (answer.type() != QDBusMessage::ReplyMessage)
        return OpResult::failure(errnoOf(answer.errorName()),
            QStringLiteral("resolved %1: %2 %3").arg(method, answer.errorName(), answer.errorMessage()));
    if (reply)
        *reply = answer;
    return OpResult::success();
}

// Asks the manager for the link's object path, then reads three properties from that object.
// `failure` is set on every way out: to the reason when nullopt is returned, to success otherwise.
std::optional<ResolvedBackend::LinkValues> ResolvedBackend::readLink(int ifindex, OpResult &failure)
{
    QDBusMessage reply;
    failure = call(QStringLiteral("GetLink"), {qint32(ifindex)}, &reply);
    if (!failure.ok)
        return std::nullopt;
    // value(0) gives an invalid variant when the reply has no arguments, so an odd reply ends as
    // an empty path and is caught below.
    const QString path = reply.arguments().value(0).value<QDBusObjectPath>().path();
    if (path.isEmpty()) {
        failure = OpResult::failure(EIO, QStringLiteral("resolved GetLink: no object path in the reply"));
        return std::nullopt;
    }

    // Fetches one property and checks its D-Bus signature before anyone converts it. Without that
    // check a value of another type could be cast to an empty list, saved as the link's original
    // setting and later restored.
    const auto property = [&](const QString &name, const char *signature) -> std::optional<QVariant> {
        QDBusMessage get = QDBusMessage::createMethodCall(QLatin1StringView(resolved::Service), path,
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        get.setArguments({QLatin1StringView(resolved::LinkInterface), name});
        const QDBusMessage answer = m_bus.call(get, QDBus::Block, callTimeoutMs);
        if (answer.type() != QDBusMessage::ReplyMessage) {
            failure = OpResult::failure(errnoOf(answer.errorName()),
                QStringLiteral("resolved link property %1: %2 %3")
                    .arg(name, answer.errorName(), answer.errorMessage()));
            return std::nullopt;
        }
        const QVariant value = answer.arguments().value(0).value<QDBusVariant>().variant();
        // Arrays of structures arrive still packed in a QDBusArgument, which knows its own
        // signature. Simple values are already unpacked, so theirs is derived from the Qt type: a
        // bool gives "b".
        const bool structured = value.userType() == qMetaTypeId<QDBusArgument>();
        const QString got = structured ? value.value<QDBusArgument>().currentSignature()
                                       : QString::fromLatin1(QDBusMetaType::typeToSignature(value.metaType()));
        if (got != QLatin1StringView(signature)) {
            failure = OpResult::failure(EPROTO,
                QStringLiteral("resolved link property %1 has type \"%2\", not \"%3\"")
                    .arg(name, got, QLatin1StringView(signature)));
            return std::nullopt;
        }
        return value;
    };

    LinkValues values;
    const auto dns = property(QStringLiteral("DNS"), "a(iay)");
    if (!dns)
        return std::nullopt;
    const auto domains = property(QStringLiteral("Domains"), "a(sb)");
    if (!domains)
        return std::nullopt;
    const auto defaultRoute = property(QStringLiteral("DefaultRoute"), "b");
    if (!defaultRoute)
        return std::nullopt;
    values.dns = qdbus_cast<resolved::DnsServers>(*dns);
    values.domains = qdbus_cast<resolved::Domains>(*domains);
    values.defaultRoute = defaultRoute->toBool();
    // What cannot be saved cannot be put back: refuse it before any change.
    if (values.dns.size() > maxEntries || values.domains.size() > maxEntries
        || !std::all_of(values.dns.cbegin(), values.dns.cend(), validServer)) {
        failure
            = OpResult::failure(EPROTO, QStringLiteral("resolved link %1 reports servers it cannot have").arg(ifindex));
        return std::nullopt;
    }
    failure = OpResult::success();
    return values;
}

// Gives nullopt when the link has no index or cannot be read, and logs the reason for a failed
// read. A link without servers is a valid answer with an empty list.
std::optional<AdapterDns> ResolvedBackend::read(const Adapter &adapter)
{
    if (adapter.ifindex <= 0)
        return std::nullopt;
    OpResult failure;
    const auto values = readLink(adapter.ifindex, failure);
    if (!values) {
        qCWarning(lcResolved).noquote() << failure.error;
        return std::nullopt;
    }
    AdapterDns out;
    // resolved does not say whether a manager took the servers from DHCP.
    out.source = AdapterDns::Unknown;
    // Only IPv4 servers are listed. The stored bytes are in network order, so they are turned into
    // a host-order number before dottedQuad formats them.
    for (const auto &s : values->dns) {
        if (s.family == AF_INET && s.address.size() == 4)
            out.servers.append(dottedQuad(qFromBigEndian<quint32>(s.address.constData())));
    }
    return out;
}

// Fills `state` from disk. No saved file is a success with an empty state, unusable content is
// EBADMSG, and a failed read passes on its own error. After a failure `state` may be partly filled
// and must not be used.
OpResult ResolvedBackend::loadState(State &state)
{
    state = State{};
    const statefile::ReadResult file = statefile::read(statePath());
    if (!file.result.ok)
        return file.result;
    if (!file.data)
        return OpResult::success();
    const QJsonDocument doc = QJsonDocument::fromJson(*file.data);
    const QJsonObject o = doc.object();
    const auto damaged = [this] {
        return OpResult::failure(EBADMSG, QStringLiteral("the saved DNS state %1 is damaged").arg(statePath()));
    };
    if (!doc.isObject() || o[u"format"].toString() != formatName || !o[u"links"].isArray())
        return damaged();
    state.boot = o[u"boot"].toString();
    const QJsonArray links = o[u"links"].toArray();
    if (links.size() > maxEntries)
        return damaged();
    // One unusable link refuses the whole file. Skipping it would let the next saveState write the
    // shortened list and lose that link's original values.
    for (const QJsonValue &v : links) {
        const auto link = decodeLink(v.toObject());
        if (!link)
            return damaged();
        state.links.append(*link);
    }
    if (state.boot != bootId()) {
        // resolved keeps per-link settings only until the machine stops.
        qCInfo(lcResolved) << "dropping DNS state of an earlier boot: resolved has forgotten those settings";
        state = State{};
        return statefile::remove(statePath());
    }
    return OpResult::success();
}

// Replaces the whole file with the given list, so callers pass every link still to be undone. With
// none left the file is removed, which loadState reads as nothing to restore.
OpResult ResolvedBackend::saveState(const State &state)
{
    if (state.links.isEmpty())
        return statefile::remove(statePath());
    QJsonArray links;
    for (const auto &link : state.links)
        links.append(encodeLink(link));
    const QJsonObject o{{u"format"_s, formatName}, {u"boot"_s, state.boot}, {u"links"_s, links}};
    return statefile::write(statePath(), QJsonDocument(o).toJson());
}

// Checks the servers, saves the link's original values if this is its first change, then sets the
// servers and the default-route flag. Everything that can be refused locally is refused before
// resolved is asked to change anything.
OpResult ResolvedBackend::replace(const Adapter &adapter, const QStringList &servers)
{
    if (adapter.ifindex <= 0)
        return OpResult::failure(EINVAL, QStringLiteral("adapter %1 has no interface index").arg(adapter.name));
    // An empty list is a setting here: the link then has no servers of its own.
    const auto checked = checkDnsServers(servers, true);
    if (const auto *refused = std::get_if<OpResult>(&checked))
        return *refused;
    resolved::DnsServers wanted;
    for (quint32 address : std::get<QList<quint32>>(checked)) {
        QByteArray bytes(4, '\0');
        // resolved wants network order: 0x01020304 becomes the bytes 1, 2, 3, 4.
        qToBigEndian(address, bytes.data());
        wanted.append({AF_INET, bytes});
    }

    State state;
    if (OpResult r = loadState(state); !r.ok)
        return r;
    // A link already in the state was changed by an earlier replace, so what resolved reports now
    // is that change. Saving it again would overwrite the original.
    const bool saved = std::any_of(
        state.links.cbegin(), state.links.cend(), [&](const SavedLink &l) { return l.ifindex == adapter.ifindex; });
    if (!saved) {
        OpResult failure;
        const auto before = readLink(adapter.ifindex, failure);
        if (!before)
            return failure;
        state.boot = bootId();
        // The entry must be on disk before the first SetLink call. If the process dies in between,
        // recover pushes back values the link still has; in the other order the original would be
        // lost.
        state.links.append({adapter.ifindex, adapter.name, *before});
        if (OpResult r = saveState(state); !r.ok)
            return r;
    }

    OpResult r = call(QStringLiteral("SetLinkDNS"), {qint32(adapter.ifindex), QVariant::fromValue(wanted)});
    if (r.ok)
        r = call(QStringLiteral("SetLinkDefaultRoute"), {qint32(adapter.ifindex), true});
    if (!r.ok) {
        qCWarning(lcResolved).noquote() << r.error;
        // The servers may be set even though the flag failed, so a first change is undone through
        // the entry just saved. When an earlier replace made the entry, it stays for a later
        // restore. The error returned is still the one from the failed call.
        if (!saved)
            restore(adapter);
        return r;
    }
    qCInfo(lcResolved).noquote() << "set DNS of link" << adapter.ifindex << adapter.name << "to" << describe(wanted);
    return OpResult::success();
}

// Pushes one link's saved values to resolved and leaves the state file to the caller. Saved
// domains only help to choose between reverting and setting: replace does not change them, so they
// need not be sent.
OpResult ResolvedBackend::putBack(const SavedLink &link)
{
    OpResult r;
    if (link.values.dns.isEmpty() && link.values.domains.isEmpty()) {
        r = call(QStringLiteral("RevertLink"), {qint32(link.ifindex)});
    } else {
        r = call(QStringLiteral("SetLinkDNS"), {qint32(link.ifindex), QVariant::fromValue(link.values.dns)});
        if (r.ok)
            r = call(QStringLiteral("SetLinkDefaultRoute"), {qint32(link.ifindex), link.values.defaultRoute});
    }
    if (!r.ok && r.errnum == ENODEV) {
        // The link is gone (a tunnel that ended), and its settings with it.
        qCInfo(lcResolved).noquote() << "link" << link.ifindex << link.name << "is gone; nothing to restore";
        return OpResult::success();
    }
    if (r.ok)
        qCInfo(lcResolved).noquote() << "restored DNS of link" << link.ifindex << link.name << "to"
                                     << describe(link.values.dns);
    return r;
}

// Undoes one link, found by its interface index. The entry is dropped only after putBack
// succeeded, so a failed restore can be repeated; a link without an entry is a success.
OpResult ResolvedBackend::restore(const Adapter &adapter)
{
    State state;
    if (OpResult r = loadState(state); !r.ok)
        return r;
    for (qsizetype i = 0; i < state.links.size(); ++i) {
        if (state.links[i].ifindex != adapter.ifindex)
            continue;
        if (OpResult r = putBack(state.links[i]); !r.ok)
            return r;
        state.links.removeAt(i);
        return saveState(state);
    }
    return OpResult::success();
}

void ResolvedBackend::restoreAll()
{
    State state;
    if (OpResult r = loadState(state); !r.ok) {
        qCWarning(lcResolved).noquote() << "restore failed:" << r.error;
        return;
    }
    // Collects the links that could not be put back. One failure does not stop the others, and
    // saveState then keeps just these, under the same boot id.
    QList<SavedLink> left;
    for (const SavedLink &link : std::as_const(state.links)) {
        if (OpResult r = putBack(link); !r.ok) {
            qCWarning(lcResolved).noquote() << "restore failed:" << r.error;
            left.append(link);
        }
    }
    state.links = left;
    if (OpResult r = saveState(state); !r.ok)
        qCWarning(lcResolved).noquote() << r.error;
}

void ResolvedBackend::recover()
{
    State state;
    if (OpResult r = loadState(state); !r.ok) {
        qCWarning(lcResolved).noquote() << "could not read DNS state left by an earlier run:" << r.error;
        // A damaged file would make loadState fail in every later replace and restore, so it is
        // moved out of the way. After other errors, such as a failed read, it stays in place
        // because its content may still be good.
        if (r.errnum == EBADMSG)
            statefile::setAside(statePath());
        return;
    }
    if (state.links.isEmpty())
        return;
    QList<SavedLink> left;
    for (const SavedLink &link : std::as_const(state.links)) {
        // An interface index names another interface once its own is gone.
        char name[IF_NAMESIZE] = {};
        // Both the index and the name must match. If index 7 was saved as a tunnel and now belongs
        // to a network card, pushing the saved values would change the wrong link; the entry is
        // left out of `left` and so forgotten.
        if (!::if_indextoname(static_cast<unsigned>(link.ifindex), name) || QString::fromLocal8Bit(name) != link.name) {
            qCInfo(lcResolved).noquote() << "link" << link.ifindex << link.name << "is gone; nothing to restore";
            continue;
        }
        if (OpResult r = putBack(link); !r.ok) {
            qCWarning(lcResolved).noquote() << "could not restore DNS left changed by an earlier run:" << r.error;
            left.append(link);
        }
    }
    state.links = left;
    if (OpResult r = saveState(state); !r.ok)
        qCWarning(lcResolved).noquote() << r.error;
}

} // namespace nivora::net
