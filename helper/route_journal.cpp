// SPDX-License-Identifier: MIT
#include "route_journal.h"

#include "private_files.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

// Keeps two hash tables of routes, created and deleted, in step with a text log, so that load can
// rebuild both by replaying the lines in order. Changes update memory and queue lines in
// m_unwritten; flush then appends them or has save rewrite the file. A create needs restorations
// worked out before afterCreate uses them. A delete needs beforeDelete and then afterDelete with
// the rows in the same order, because m_added carries between them which victims were newly
// recorded.
Q_LOGGING_CATEGORY(lcJournal, "nivora.helper.journal")

namespace nivora::helper {

namespace {

// A restoration puts back the same route: same destination, mask and next
// hop, on the same interface when both name one.
bool sameRoute(const net::RouteRow &a, const net::RouteRow &b)
{
    // Interface 0 stands for any: an entry on interface 3 matches a row naming 0 or 3, but not 4.
    return a.destination == b.destination && a.mask == b.mask && a.gateway == b.gateway
        && (a.ifindex == 0 || b.ifindex == 0 || a.ifindex == b.ifindex);
}

bool exactly(const net::RouteRow &a, const net::RouteRow &b) { return a == b; }

// One line per change: a letter and a route's eight numbers. "c" and "d"
// write down a route created or deleted; "x" and "y" drop such an entry
// again (the route was deleted or put back, or the kernel refused).
constexpr char Created = 'c';
constexpr char Deleted = 'd';
constexpr char CreatedDropped = 'x';
constexpr char DeletedDropped = 'y';
// A line of its own: IPv6 blocked ("b") or let back ("u").
constexpr char Ipv6Blocked = 'b';
constexpr char Ipv6Unblocked = 'u';
// The first line of a journal whose own routes carry the helper's realm
// ("m"); one without it was written by a helper that did not mark them.
constexpr char MarkedRoutes = 'm';
// Another: the packet-filter table made ("f") or gone ("g").
constexpr char FilterMade = 'f';
constexpr char FilterGone = 'g';

// The file is written afresh once it holds this many lines and more than
// four times as many as there are live entries.
constexpr qint64 CompactAfterLines = 1024;

// At most a letter and eight numbers of ten digits, with their blanks.
constexpr int MaxLineBytes = 1 + 8 * 11 + 1;
constexpr qint64 CompactRatio = 4;

// A line of one word: a letter alone.
bool isWord(char kind) { return kind != Created && kind != Deleted && kind != CreatedDropped && kind != DeletedDropped; }

// Writes the line at `at`, which has room for MaxLineBytes, and returns
// where the next one goes.
char *writeLine(char *at, char kind, const net::RouteRow &r)
{
    char *p = at;
    *p++ = kind;
    if (!isWord(kind))
        for (quint64 v : {quint64(r.destination), quint64(r.mask), quint64(r.gateway), quint64(r.ifindex),
                          quint64(r.type), quint64(r.protocol), quint64(r.metric), quint64(r.table)}) {
            *p++ = ' ';
            p = std::to_chars(p, at + MaxLineBytes, v).ptr;
        }
    *p++ = '\n';
    return p;
}

void writeLine(QByteArray &out, char kind, const net::RouteRow &r)
{
    char line[MaxLineBytes];
    out.append(line, writeLine(line, kind, r) - line);
}

std::optional<std::pair<char, net::RouteRow>> readLine(const QByteArray &line)
{
    const QList<QByteArray> parts = line.trimmed().split(' ');
    // split keeps empty parts, so a doubled blank makes ten parts and the line is refused rather
    // than read with its fields shifted.
    if (parts.size() != 9 || parts[0].size() != 1)
        return std::nullopt;
    const char kind = parts[0][0];
    if (kind != Created && kind != Deleted && kind != CreatedDropped && kind != DeletedDropped)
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
    return std::make_pair(kind, *r);
}

// Appends `lines` to the journal at `path`, in a directory of root's own,
// never through a link someone planted there. Empty on success, else why.
QString appendLines(const QString &path, const QByteArray &lines)
{
    if (const QString e = ensurePrivateDir(QFileInfo(path).absolutePath()); !e.isEmpty())
        return e;
    QString error;
    const int fd = openPrivateFile(path, O_WRONLY | O_APPEND | O_CREAT, 0600, &error);
    if (fd < 0)
        return error;
    error = writeAll(fd, lines);
    ::close(fd);
    return error;
}

} // namespace

RouteJournal::RouteJournal(QString path)
    : m_path(std::move(path))
{
}

// The arguments are not interchangeable: a zero gateway, interface, type, protocol or metric in
// the request accepts any value in the route, but not the other way round. Destination, mask and
// table must be equal even when zero, so destination 0 with mask 0 means the default route, not
// every route.
bool RouteJournal::deleteMatches(const net::RouteRow &request, const net::RouteRow &route)
{
    return request.destination == route.destination && request.mask == route.mask
        && (!request.gateway || request.gateway == route.gateway)
        && (!request.ifindex || request.ifindex == route.ifindex) && (!request.type || request.type == route.type)
        && (!request.protocol || request.protocol == route.protocol)
        && (!request.metric || request.metric == route.metric) && request.table == route.table;
}

QList<net::RouteRow> RouteJournal::values(const Table &table)
{
    QList<net::RouteRow> list;
    list.reserve(qsizetype(table.size()));
    for (const auto &[k, row] : table)
        list.append(row);
    return list;
}

RouteJournal::Table::const_iterator RouteJournal::findMatch(const Table &table, const net::RouteRow &row,
                                                            bool (*match)(const net::RouteRow &, const net::RouteRow &))
{
    const auto [first, last] = table.equal_range(key(row));
    for (auto it = first; it != last; ++it)
        if (match(row, it->second))
            return it;
    return table.end();
}

std::optional<net::RouteRow> RouteJournal::removeOne(Table &table, const net::RouteRow &row,
                                                    bool (*match)(const net::RouteRow &, const net::RouteRow &))
{
    const auto it = findMatch(table, row, match);
    if (it == table.end())
        return std::nullopt;
    // Copied before the erase, which invalidates the iterator. The stored entry can differ from
    // the row asked for, and callers log the stored one.
    const net::RouteRow removed = it->second;
    table.erase(it);
    return removed;
}

void RouteJournal::add(char kind, const net::RouteRow &row)
{
    (kind == Created ? m_created : m_deleted).emplace(key(row), row);
    m_unwritten.push_back({kind, row});
}

void RouteJournal::drop(char kind, const net::RouteRow &row)
{
    // `row` is the entry as it was kept, so replaying the line removes
    // exactly it.
    m_unwritten.push_back({kind == Created ? CreatedDropped : DeletedDropped, row});
}

bool RouteJournal::load()
{
    // Read only when it is a file of root's own in a directory of root's own.
    if (!ensurePrivateDir(QFileInfo(m_path).absolutePath()).isEmpty() || !checkPrivateFile(m_path).isEmpty())
        return false;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    m_created.clear();
    m_deleted.clear();
    m_unwritten.clear();
    m_lines = 0;
    m_ipv6Blocked = false;
    m_filterTable = false;
    m_marked = false;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine(256);
        ++m_lines;
        if (const QByteArray word = line.trimmed(); word.size() == 1) {
            const char kind = word.front();
            if (kind == Ipv6Blocked || kind == Ipv6Unblocked)
                m_ipv6Blocked = kind == Ipv6Blocked;
            else if (kind == FilterMade || kind == FilterGone)
                m_filterTable = kind == FilterMade;
            else if (kind == MarkedRoutes)
                m_marked = true;
            continue;
        }
        const auto entry = readLine(line);
        if (!entry)
            continue; // a torn last line after a crash
        const auto &[kind, row] = *entry;
        if (kind == Created || kind == Deleted)
            (kind == Created ? m_created : m_deleted).emplace(key(row), row);
        else
            removeOne(kind == CreatedDropped ? m_created : m_deleted, row, exactly);
    }
    return !isEmpty();
}

bool RouteJournal::save()
{
    m_unwritten.clear();
    if (isEmpty()) {
        m_lines = 0;
        m_torn = false;
        m_marked = true; // whatever comes next is this helper's
        QFile::remove(m_path);
        return true;
    }
    QByteArray text;
    text.reserve((m_created.size() + m_deleted.size()) * 48 + 2);
    m_marked = true; // what is written now is this helper's
    writeLine(text, MarkedRoutes, {});
    for (const auto &[k, r] : m_created)
        writeLine(text, Created, r);
    for (const auto &[k, r] : m_deleted)
        writeLine(text, Deleted, r);
    if (m_ipv6Blocked)
        writeLine(text, Ipv6Blocked, {});
    if (m_filterTable)
        writeLine(text, FilterMade, {});
    // Through a new file renamed over the old one: a failed write (a full
    // /run) leaves the old one, and nothing is written through a link.
    QString error = ensurePrivateDir(QFileInfo(m_path).absolutePath());
    if (error.isEmpty())
        error = replacePrivateFile(m_path, text);
    if (!error.isEmpty()) {
        qCWarning(lcJournal).noquote() << "cannot write" << m_path << "-" << error;
        m_torn = true;
        return false;
    }
    m_torn = false;
    m_lines = liveEntries();
    return true;
}

bool RouteJournal::flush()
{
    if (m_unwritten.empty())
        return true;
    const qint64 lines = qint64(m_unwritten.size());
    const qint64 live = liveEntries();
    // After a failed write the file may end in part of a line: it is
    // written afresh rather than appended to. The lines waiting are only
    // formatted when they are appended.
    if (m_torn || live == 0 || (m_lines + lines > CompactAfterLines && m_lines + lines > CompactRatio * live))
        return save();
    QByteArray text(qsizetype(lines + 1) * MaxLineBytes, Qt::Uninitialized);
    char *end = text.data();
    // A journal begun now says that its routes are marked.
    if (m_lines == 0) {
        end = writeLine(end, MarkedRoutes, {});
        m_marked = true;
        ++m_lines;
    }
    for (const Line &line : m_unwritten)
        end = writeLine(end, line.kind, line.row);
    text.truncate(end - text.constData());
    m_unwritten.clear();
    const QString error = appendLines(m_path, text);
    if (!error.isEmpty())
        qCWarning(lcJournal).noquote() << "cannot write" << m_path << "-" << error;
    m_torn = !error.isEmpty();
    m_lines += lines;
    return error.isEmpty();
}

qint64 RouteJournal::fileSize() const { return QFileInfo(m_path).size(); }

bool RouteJournal::deletedDefault() const
{
    const auto [first, last] = m_deleted.equal_range(0); // destination and mask 0
    return first != last;
}

bool RouteJournal::setIpv6Blocked(bool blocked)
{
    if (blocked == m_ipv6Blocked)
        return true;
    m_ipv6Blocked = blocked;
    m_unwritten.push_back({blocked ? Ipv6Blocked : Ipv6Unblocked, {}});
    if (flush() || !blocked)
        return true;
    m_ipv6Blocked = false;
    return false;
}

bool RouteJournal::writable()
{
    // A line load() passes over, written to the file itself (an empty
    // journal has no file, so flush() would write nothing): what matters is
    // whether the file takes it now.
    if (m_torn && !save())
        return false;
    const QString error = appendLines(m_path, "#\n");
    const bool written = error.isEmpty();
    if (!written) {
        qCWarning(lcJournal).noquote() << "cannot write" << m_path << "-" << error;
        m_torn = true;
    }
    if (isEmpty()) {
        QFile::remove(m_path);
        m_lines = 0;
    } else if (written) {
        ++m_lines;
    }
    return written;
}

bool RouteJournal::setFilterTable(bool made)
{
    if (made == m_filterTable)
        return true;
    m_filterTable = made;
    m_unwritten.push_back({made ? FilterMade : FilterGone, {}});
    if (flush() || !made)
        return true;
    // Not written down: the table is not to be made. Should the file hold
    // the line after all, a later undo deletes a table that is not there,
    // which changes nothing.
    m_filterTable = false;
    return false;
}

void RouteJournal::clear()
{
    m_created.clear();
    m_deleted.clear();
    m_ipv6Blocked = false;
    m_filterTable = false;
    save();
}

int RouteJournal::forgetGone(const QList<net::RouteRow> &table)
{
    // Indexing the kernel's table first makes each check below a hashed look-up instead of a scan
    // of the whole table.
    Table present;
    present.reserve(size_t(table.size()));
    for (const net::RouteRow &r : table)
        present.emplace(key(r), r);
    int forgotten = 0;
    for (auto it = m_created.begin(); it != m_created.end();) {
        // Our entry plays the request here, so fields recorded as zero accept whatever value the
        // kernel's row shows.
        if (findMatch(present, it->second, deleteMatches) != present.end()) {
            ++it;
            continue;
        }
        // Logged before the erase, which destroys the entry being read.
        drop(Created, it->second);
        it = m_created.erase(it);
        ++forgotten;
    }
    flush();
    return forgotten;
}

QList<bool> RouteJournal::restorations(const QList<net::RouteRow> &rows) const
{
    QList<bool> restorations(rows.size(), false);
    for (qsizetype i = 0; i < rows.size() && !m_deleted.empty(); ++i)
        restorations[i] = deletedMatch(rows[i]).has_value();
    return restorations;
}

bool RouteJournal::afterCreate(const QList<net::RouteRow> &rows, const QList<bool> &restorations,
                               const QList<bool> &succeeded, qsizetype from, qsizetype to)
{
    if (to < 0 || to > rows.size())
        to = rows.size();
    // The rows the last beforeCreate wrote down for this create are ours
    // already, unless the kernel refused them.
    const bool aheadKnown = m_aheadAdded.size() == rows.size();
    for (qsizetype i = from; i < to; ++i) {
        if (!succeeded[i])
            continue; // refused (it existed already, or could not be made): not ours
        if (restorations[i]) {
            if (const auto removed = removeOne(m_deleted, rows[i], sameRoute))
                drop(Deleted, *removed);
        } else if (aheadKnown && m_aheadAdded[i]) {
            continue;
        } else if (findMatch(m_created, rows[i], exactly) == m_created.end()) {
            // A route already written down as ours (one the kernel dropped
            // with its interface, made again) is kept once.
            add(Created, rows[i]);
        }
    }
    if (to == rows.size())
        m_aheadAdded.clear(); // the create is over
    return flush();
}

bool RouteJournal::beforeCreate(const QList<net::RouteRow> &rows, const QList<bool> &ahead, qsizetype from,
                                qsizetype to)
{
    if (to < 0 || to > rows.size())
        to = rows.size();
    // Only what this call writes down is dropped again on refusal: a row
    // that is ours already (made before) stays ours when the kernel refuses
    // it a second time.
    if (from == 0) {
        m_aheadAdded = QList<bool>(rows.size(), false);
        m_created.reserve(m_created.size() + size_t(rows.size()));
        m_unwritten.reserve(m_unwritten.size() + size_t(rows.size()));
    }
    bool any = false;
    for (qsizetype i = from; i < to; ++i)
        if (ahead[i] && findMatch(m_created, rows[i], exactly) == m_created.end()) {
            add(Created, rows[i]);
            m_aheadAdded[i] = true;
            any = true;
        }
    if (!any || flush())
        return true;
    for (qsizetype i = from; i < to; ++i)
        if (std::exchange(m_aheadAdded[i], false))
            removeOne(m_created, rows[i], exactly);
    return false;
}

void RouteJournal::dropRefused(const QList<net::RouteRow> &rows, const QList<bool> &succeeded, qsizetype from,
                               qsizetype to)
{
    bool dropped = false;
    for (qsizetype i = from; i < to && i < m_aheadAdded.size(); ++i)
        if (m_aheadAdded[i] && !succeeded[i])
            if (const auto removed = removeOne(m_created, rows[i], exactly)) {
                drop(Created, *removed);
                dropped = true;
            }
    if (dropped)
        flush(); // should it fail, the next helper finds routes that are not there: nothing to undo
}

void RouteJournal::forgetCreated(const QList<net::RouteRow> &rows)
{
    // Same destination, mask, next hop and interface: the kind does not matter.
    for (const net::RouteRow &row : rows)
        removeOne(m_created, row, sameRoute);
}

std::optional<net::RouteRow> RouteJournal::deletedMatch(const net::RouteRow &request) const
{
    const auto it = findMatch(m_deleted, request, sameRoute);
    return it == m_deleted.end() ? std::nullopt : std::optional(it->second);
}

std::optional<net::RouteRow> RouteJournal::createdMatch(const net::RouteRow &request) const
{
    const auto it = findMatch(m_created, request, deleteMatches);
    return it == m_created.end() ? std::nullopt : std::optional(it->second);
}

bool RouteJournal::beforeDelete(const QList<net::RouteRow> &rows, const QList<net::RouteRow> &victims,
                                const QList<bool> &ours)
{
    m_added = QList<bool>(rows.size(), false);
    const bool oursKnown = ours.size() == rows.size();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (victims[i] == net::RouteRow() || (oursKnown ? ours[i] : matchesCreated(rows[i])))
            continue;
        if (findMatch(m_deleted, victims[i], exactly) == m_deleted.end()) {
            add(Deleted, victims[i]);
            m_added[i] = true;
        }
    }
    return flush();
}

void RouteJournal::afterDelete(const QList<net::RouteRow> &victims, const QList<bool> &succeeded, qsizetype from,
                               qsizetype to)
{
    if (to < 0 || to > victims.size())
        to = victims.size();
    if (from == 0)
        m_unwritten.reserve(m_unwritten.size() + size_t(victims.size()));
    for (qsizetype i = from; i < to; ++i) {
        if (victims[i] == net::RouteRow())
            continue;
        const bool addedNow = i < m_added.size() && m_added[i];
        if (succeeded[i]) {
            const auto ours = removeOne(m_created, victims[i], deleteMatches);
            if (ours)
                drop(Created, *ours);
            if (!ours || !addedNow)
                continue;
        } else if (!addedNow) {
            continue;
        }
        // Not deleted after all, or ours: nothing to put back.
        if (const auto removed = removeOne(m_deleted, victims[i], exactly))
            drop(Deleted, *removed);
    }
    if (to == victims.size())
        m_added.clear(); // the deletion is over
    flush();
}

} // namespace nivora::helper
