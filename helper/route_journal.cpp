#include "route_journal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>

Q_LOGGING_CATEGORY(lcJournal, "nivora.helper.journal")

namespace nivora::helper {

namespace {

// A restoration puts back the same route: same destination, mask and next
// hop, on the same interface when both name one.
bool sameRoute(const net::RouteRow &a, const net::RouteRow &b)
{
    return a.destination == b.destination && a.mask == b.mask && a.gateway == b.gateway
        && (a.ifindex == 0 || b.ifindex == 0 || a.ifindex == b.ifindex);
}

bool exactly(const net::RouteRow &a, const net::RouteRow &b) { return a == b; }

// One line per route: a letter (c created, d deleted) and eight numbers.
void writeLine(QByteArray &out, char kind, const net::RouteRow &r)
{
    out += kind;
    for (quint64 v : {quint64(r.destination), quint64(r.mask), quint64(r.gateway), quint64(r.ifindex),
                      quint64(r.type), quint64(r.protocol), quint64(r.metric), quint64(r.table)}) {
        out += ' ';
        out += QByteArray::number(v);
    }
    out += '\n';
}

std::optional<std::pair<char, net::RouteRow>> readLine(const QByteArray &line)
{
    const QList<QByteArray> parts = line.trimmed().split(' ');
    if (parts.size() != 9 || parts[0].size() != 1 || (parts[0][0] != 'c' && parts[0][0] != 'd'))
        return std::nullopt;
    quint64 v[8];
    for (int i = 0; i < 8; ++i) {
        bool ok = false;
        v[i] = parts[i + 1].toULongLong(&ok);
        if (!ok)
            return std::nullopt;
    }
    const auto r = net::routeFromNumbers(v);
    if (!r)
        return std::nullopt;
    return std::make_pair(parts[0][0], *r);
}

} // namespace

RouteJournal::RouteJournal(QString path)
    : m_path(std::move(path))
{
}

bool RouteJournal::deleteMatches(const net::RouteRow &request, const net::RouteRow &route)
{
    return request.destination == route.destination && request.mask == route.mask
        && (!request.gateway || request.gateway == route.gateway)
        && (!request.ifindex || request.ifindex == route.ifindex) && (!request.type || request.type == route.type)
        && (!request.protocol || request.protocol == route.protocol)
        && (!request.metric || request.metric == route.metric) && request.table == route.table;
}

bool RouteJournal::removeOne(Table &table, const net::RouteRow &row,
                             bool (*match)(const net::RouteRow &, const net::RouteRow &))
{
    for (auto it = table.find(key(row)); it != table.end() && it.key() == key(row); ++it)
        if (match(row, it.value())) {
            table.erase(it);
            return true;
        }
    return false;
}

bool RouteJournal::load()
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    m_created.clear();
    m_deleted.clear();
    while (!file.atEnd()) {
        const auto entry = readLine(file.readLine(256));
        if (!entry)
            continue; // a torn last line after a crash
        (entry->first == 'c' ? m_created : m_deleted).insert(key(entry->second), entry->second);
    }
    return !isEmpty();
}

bool RouteJournal::save() const
{
    if (isEmpty() && m_pendingDeleted.isEmpty()) {
        QFile::remove(m_path);
        return true;
    }
    const QString dir = QFileInfo(m_path).absolutePath();
    if (!QDir(dir).exists()) {
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    QByteArray text;
    text.reserve((m_created.size() + m_deleted.size() + m_pendingDeleted.size()) * 48);
    for (const net::RouteRow &r : m_created)
        writeLine(text, 'c', r);
    for (const net::RouteRow &r : m_deleted)
        writeLine(text, 'd', r);
    for (const net::RouteRow &r : m_pendingDeleted)
        writeLine(text, 'd', r);
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(lcJournal) << "cannot write" << m_path;
        return false;
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(text);
    return file.commit();
}

void RouteJournal::clear()
{
    m_created.clear();
    m_deleted.clear();
    m_pendingDeleted.clear();
    save();
}

QList<bool> RouteJournal::beforeCreate(const QList<net::RouteRow> &rows)
{
    QList<bool> restorations(rows.size(), false);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        bool restoring = false;
        for (auto it = m_deleted.constFind(key(rows[i])); it != m_deleted.constEnd() && it.key() == key(rows[i]); ++it)
            if (sameRoute(it.value(), rows[i])) {
                restoring = true;
                break;
            }
        restorations[i] = restoring;
        if (!restoring)
            m_created.insert(key(rows[i]), rows[i]);
    }
    save();
    return restorations;
}

void RouteJournal::afterCreate(const QList<net::RouteRow> &rows, const QList<bool> &restorations,
                               const QList<bool> &succeeded)
{
    bool changed = false;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (restorations[i] && succeeded[i])
            changed |= removeOne(m_deleted, rows[i], sameRoute);
        else if (!restorations[i] && !succeeded[i])
            changed |= removeOne(m_created, rows[i], exactly); // refused (it existed already): not ours
    }
    if (changed)
        save();
}

std::optional<net::RouteRow> RouteJournal::deletedMatch(const net::RouteRow &request) const
{
    for (auto it = m_deleted.constFind(key(request)); it != m_deleted.constEnd() && it.key() == key(request); ++it)
        if (sameRoute(it.value(), request))
            return it.value();
    return std::nullopt;
}

std::optional<net::RouteRow> RouteJournal::createdMatch(const net::RouteRow &request) const
{
    for (auto it = m_created.constFind(key(request)); it != m_created.constEnd() && it.key() == key(request); ++it)
        if (deleteMatches(request, it.value()))
            return it.value();
    return std::nullopt;
}

void RouteJournal::beforeDelete(const QList<net::RouteRow> &rows, const QList<net::RouteRow> &victims)
{
    m_pendingDeleted.clear();
    for (qsizetype i = 0; i < rows.size(); ++i)
        if (!matchesCreated(rows[i]) && victims[i] != net::RouteRow())
            m_pendingDeleted.append(victims[i]);
    if (!m_pendingDeleted.isEmpty())
        save();
}

void RouteJournal::afterDelete(const QList<net::RouteRow> &victims, const QList<bool> &succeeded)
{
    for (qsizetype i = 0; i < victims.size(); ++i) {
        if (!succeeded[i] || victims[i] == net::RouteRow())
            continue;
        if (removeOne(m_created, victims[i], deleteMatches))
            continue;
        bool known = false;
        for (auto it = m_deleted.constFind(key(victims[i])); it != m_deleted.constEnd() && it.key() == key(victims[i]);
             ++it)
            known |= it.value() == victims[i];
        if (!known)
            m_deleted.insert(key(victims[i]), victims[i]);
    }
    m_pendingDeleted.clear();
    save();
}

} // namespace nivora::helper
