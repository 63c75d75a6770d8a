// SPDX-License-Identifier: MIT
#include "resolv_conf_backend.h"

#include "dns_servers.h"
#include "dns_state_file.h"
#include "resolv_conf_file.h"
#include "resolv_conf_text.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

#include <cerrno>

// Sets the local adapter's DNS by editing the resolver file, and undoes it from a saved copy. The
// first replace records what was at the path in a JSON state file before it touches anything;
// later ones leave that record alone. Every way back, by adapter, for all or at recovery, goes
// through restoreSaved(), which applies the record and then deletes it. The presence of the state
// file therefore means that a change may still have to be undone.
Q_LOGGING_CATEGORY(lcResolvConf, "nivora.dns.resolvconf")

namespace nivora::net {

namespace {

// decode() refuses a state with any other format name, so changing this text makes state files
// already on disk count as damaged.
constexpr QLatin1StringView formatName{"nivora-dns-resolv.conf/1"};

// What the file was before the first replace.
struct Saved
{
    // The kind decides which other field counts: `target` for a link, `content` for a regular
    // file, neither for a missing one.
    resolvconf::FileState::Kind kind = resolvconf::FileState::Missing;
    QByteArray target;
    QByteArray content;
};

// These words are stored on disk and compared in decode(); both sides must change together.
QString kindName(resolvconf::FileState::Kind kind)
{
    switch (kind) {
    case resolvconf::FileState::Regular:
        return QStringLiteral("file");
    case resolvconf::FileState::Symlink:
        return QStringLiteral("symlink");
    case resolvconf::FileState::Missing:
        break;
    }
    return QStringLiteral("missing");
}

// Target and content are raw bytes that need not be valid text, so they go into the JSON as base64
// to come back unchanged.
QByteArray encode(const QString &path, const Saved &saved)
{
    QJsonObject o;
    o[u"format"] = formatName;
    o[u"path"] = path;
    o[u"kind"] = kindName(saved.kind);
    if (saved.kind == resolvconf::FileState::Symlink)
        o[u"target"] = QString::fromLatin1(saved.target.toBase64());
    if (saved.kind == resolvconf::FileState::Regular)
        o[u"content"] = QString::fromLatin1(saved.content.toBase64());
    return QJsonDocument(o).toJson();
}

// Accepts a state completely or not at all, since its result is written over the system's file.
std::optional<Saved> decode(const QByteArray &data, const QString &expectedPath)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    // A state made for another path is not ours to apply here.
    if (o[u"format"].toString() != formatName || o[u"path"].toString() != expectedPath)
        return std::nullopt;
    // A key that is absent or not a string is refused, but an empty string is valid: it is how an
    // empty original file is stored.
    const auto bytes = [&o](QStringView key) -> std::optional<QByteArray> {
        const QJsonValue v = o[key];
        if (!v.isString())
            return std::nullopt;
        auto decoded = QByteArray::fromBase64Encoding(v.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return std::nullopt;
        return *decoded;
    };
    Saved saved;
    const QString kind = o[u"kind"].toString();
    if (kind == u"file") {
        saved.kind = resolvconf::FileState::Regular;
        const auto content = bytes(u"content");
        if (!content)
            return std::nullopt;
        saved.content = *content;
    } else if (kind == u"symlink") {
        saved.kind = resolvconf::FileState::Symlink;
        const auto target = bytes(u"target");
        // No link can have an empty target, and a zero byte would cut the target short when passed
        // to symlink().
        if (!target || target->isEmpty() || target->contains('\0'))
            return std::nullopt;
        saved.target = *target;
    } else if (kind != u"missing") {
        return std::nullopt;
    }
    return saved;
}

} // namespace

ResolvConfBackend::ResolvConfBackend(DnsPaths paths, std::function<QString()> localAdapter)
    : m_paths(std::move(paths))
    , m_localAdapter(std::move(localAdapter))
{
}

QString ResolvConfBackend::statePath() const
{
    return m_paths.stateDir + QStringLiteral("/dns-resolv.conf.json");
}

// Asks for the local adapter once and keeps the answer, even an empty one, for this object's
// lifetime. With an empty answer no adapter owns the file, so reads give nothing and replaces are
// refused.
bool ResolvConfBackend::ownsFile(const Adapter &adapter)
{
    if (!m_local)
        m_local = m_localAdapter ? m_localAdapter() : QString();
    return !m_local->isEmpty() && adapter.name == *m_local;
}

std::optional<AdapterDns> ResolvConfBackend::read(const Adapter &adapter)
{
    if (!ownsFile(adapter))
        return std::nullopt;
    resolvconf::FileState file;
    if (const OpResult r = resolvconf::inspect(m_paths.resolvConf, file); !r.ok) {
        qCWarning(lcResolvConf).noquote() << r.error;
        return std::nullopt;
    }
    return AdapterDns{resolvconf::nameservers(file.content), AdapterDns::Static};
}

// Checks everything that can be refused before the first write: the adapter, the servers, the
// present file and the saved state. The state is then on disk before the resolver file changes, so
// a crash between the two leaves a record to restore from.
OpResult ResolvConfBackend::replace(const Adapter &adapter, const QStringList &servers)
{
    // The message can dereference `m_local` because ownsFile() has just filled it.
    if (!ownsFile(adapter))
        return OpResult::failure(ENOTSUP,
            QStringLiteral("adapter %1 has no DNS setting of its own; %2 belongs to %3")
                .arg(adapter.name, m_paths.resolvConf, m_local->isEmpty() ? QStringLiteral("no adapter") : *m_local));
    // An empty list would leave the machine without DNS; restore() is how
    // the adapter gets its own servers back.
    const auto checked = checkDnsServers(servers, false);
    if (const auto *refused = std::get_if<OpResult>(&checked))
        return *refused;
    const QList<quint32> &addresses = std::get<QList<quint32>>(checked);

    resolvconf::FileState file;
    if (OpResult r = resolvconf::inspect(m_paths.resolvConf, file); !r.ok)
        return r;

    const statefile::ReadResult existing = statefile::read(statePath());
    if (!existing.result.ok)
        return existing.result;
    bool firstReplace = false;
    if (existing.data) {
        // Already saved, by this process or one that died: the original is
        // there and must not be overwritten with what was set since.
        if (!decode(*existing.data, m_paths.resolvConf))
            return OpResult::failure(EBADMSG, QStringLiteral("the saved DNS state %1 is damaged").arg(statePath()));
    } else {
        // For a dangling link the content is empty, but kind and target are enough to put the link
        // back.
        Saved saved{file.kind, file.target, file.content};
        if (file.kind == resolvconf::FileState::Symlink && !file.contentReadable)
            qCInfo(lcResolvConf).noquote() << m_paths.resolvConf << "is a dangling link to" << file.target;
        if (OpResult r = statefile::write(statePath(), encode(m_paths.resolvConf, saved)); !r.ok)
            return r;
        // Set only when this call saved the original. If an earlier call did, a failed write
        // leaves the state for a later restore instead of undoing the earlier change here.
        firstReplace = true;
    }

    // Built from the present content, read through a link if there is one, so other lines such as
    // search domains stay in effect.
    const QByteArray text = resolvconf::withNameservers(file.content, addresses);
    // If the path was a link, the first replace turns it into a regular file; a second replace
    // then finds Regular and rewrites that file in place.
    const OpResult written = file.kind == resolvconf::FileState::Regular
        ? resolvconf::rewriteInPlace(m_paths.resolvConf, text)
        : resolvconf::replaceWithFile(m_paths.resolvConf, text);
    if (!written.ok) {
        qCWarning(lcResolvConf).noquote() << written.error;
        // A write that failed half way may have left a cut file; the saved
        // original goes back at once rather than at the next restore.
        if (firstReplace)
            restoreSaved();
        return written;
    }
    QStringList set;
    for (quint32 a : addresses)
        set.append(dottedQuad(a));
    qCInfo(lcResolvConf).noquote() << "set the nameservers of" << m_paths.resolvConf << "to" << set.join(u' ');
    return OpResult::success();
}

// Doing this twice is harmless: the first success removes the state, and the second call finds
// none and returns success. Any failure before that removal returns early and keeps the state for
// another try.
OpResult ResolvConfBackend::restoreSaved()
{
    const statefile::ReadResult state = statefile::read(statePath());
    if (!state.result.ok)
        return state.result;
    if (!state.data)
        return OpResult::success();
    const auto saved = decode(*state.data, m_paths.resolvConf);
    if (!saved)
        return OpResult::failure(EBADMSG, QStringLiteral("the saved DNS state %1 is damaged").arg(statePath()));

    // The path is inspected again because the way back depends on what is there now, not just on
    // what was saved.
    resolvconf::FileState now;
    OpResult r = resolvconf::inspect(m_paths.resolvConf, now);
    if (!r.ok)
        return r;
    QString done;
    switch (saved->kind) {
    case resolvconf::FileState::Regular:
        // `done` stays empty and `r` ok on this path, so no restore is logged and the state is
        // still removed.
        if (now.kind == resolvconf::FileState::Symlink) {
            // Another program made it its link since; writing the old bytes
            // through that link would overwrite its file.
            qCWarning(lcResolvConf).noquote() << m_paths.resolvConf << "became a link to"
                                              << QString::fromLocal8Bit(now.target) << "meanwhile; left as it is";
            break;
        }
        // If the file was deleted in the meantime there is nothing to rewrite, so a new one is
        // created with the saved bytes.
        r = now.kind == resolvconf::FileState::Regular
            ? resolvconf::rewriteInPlace(m_paths.resolvConf, saved->content)
            : resolvconf::replaceWithFile(m_paths.resolvConf, saved->content);
        done = QStringLiteral("restored %1 byte for byte").arg(m_paths.resolvConf);
        break;
    case resolvconf::FileState::Symlink:
        // The link can still be in place, for example when a run ended after saving the state but
        // before replacing the link; then nothing needs writing.
        if (now.kind != resolvconf::FileState::Symlink || now.target != saved->target)
            r = resolvconf::replaceWithSymlink(m_paths.resolvConf, saved->target);
        done = QStringLiteral("restored %1 as the link to %2")
                   .arg(m_paths.resolvConf, QString::fromLocal8Bit(saved->target));
        break;
    case resolvconf::FileState::Missing:
        r = resolvconf::removeFile(m_paths.resolvConf);
        done = QStringLiteral("removed %1, which was not there before").arg(m_paths.resolvConf);
        break;
    }
    if (!r.ok) {
        qCWarning(lcResolvConf).noquote() << r.error;
        return r;
    }
    if (!done.isEmpty())
        qCInfo(lcResolvConf).noquote() << done;
    // Once put back, the state must go: a later recovery would otherwise
    // overwrite whatever the system writes to the file from now on.
    return statefile::remove(statePath());
}

// Replace() refuses other adapters, so there is nothing to undo for them and this counts as
// success.
OpResult ResolvConfBackend::restore(const Adapter &adapter)
{
    if (!ownsFile(adapter))
        return OpResult::success();
    return restoreSaved();
}

void ResolvConfBackend::restoreAll()
{
    if (const OpResult r = restoreSaved(); !r.ok)
        qCWarning(lcResolvConf).noquote() << "restore failed:" << r.error;
}

// Puts back what an earlier run left changed; without a state file it does nothing.
void ResolvConfBackend::recover()
{
    const OpResult r = restoreSaved();
    if (r.ok)
        return;
    qCWarning(lcResolvConf).noquote() << "could not restore DNS left changed by an earlier run:" << r.error;
    // This code marks a state that decode() rejected, which replace() would refuse each time.
    // Other errors may pass, so the state file then stays for a later attempt.
    if (r.errnum == EBADMSG) {
        // Nothing can be restored from it; it must not block later changes.
        statefile::setAside(statePath());
    }
}

} // namespace nivora::net
