// SPDX-License-Identifier: MIT
// What the helper has changed in the route table, so it can be undone when
// the GUI goes away. A route deleted is written down before it goes, a
// route created as soon as the kernel has accepted it, in memory and in a
// file (routes do not outlive a reboot, so the file lives on
// /run). Changes the GUI undoes itself leave the journal: deleting a route
// the helper created drops its entry, and creating a route the helper had
// deleted drops that one. Routes the kernel removed on its own (with their
// interface) are forgotten when the table shows them gone. Look-ups are
// hashed by destination and mask, so lists of tens of thousands of routes
// cost no more than the kernel's work.
//
// The file is a log: each change appends its lines (an entry added or
// dropped), and a load replays them. When dropped entries make up most of
// it, it is written afresh with only the live ones, so its size follows
// the routes that exist (a few times their lines at most), not the history.
#pragma once

#include "net_types.h"

#include <QList>
#include <QString>

#include <optional>
#include <unordered_map>
#include <vector>

namespace nivora::helper {

class RouteJournal
{
public:
    explicit RouteJournal(QString path);

    // Loads what a helper that died left behind; false when there is nothing.
    bool load();

    // Which of `rows` put back a route the helper deleted (they only drop
    // that entry when made); nothing is written.
    QList<bool> restorations(const QList<net::RouteRow> &rows) const;
    // Before a create: the rows flagged `ahead` (new to the kernel) are
    // written down as ours before they are asked for. False when the file
    // could not take them: they are forgotten again, and nothing may be made.
    // A large create may write its rows down part by part, [from, to) at a
    // time in order from 0, each before its requests go; a part refused
    // leaves the parts before it written down.
    bool beforeCreate(const QList<net::RouteRow> &rows, const QList<bool> &ahead, qsizetype from = 0,
                      qsizetype to = -1);
    // After the kernel answered for rows [from, to) of that create: those
    // the last beforeCreate wrote down that it refused are dropped again.
    void dropRefused(const QList<net::RouteRow> &rows, const QList<bool> &succeeded, qsizetype from, qsizetype to);
    // After the kernel answered for rows [from, to) of a create: the rows it
    // made are written down as ours, restorations drop their entry. A row
    // counts as ours only once the kernel accepted it as new, so a row it
    // refused (an identical route of someone else's) is never ours, even
    // for a moment.
    // False when the file could not take the lines: those rows are then not
    // written down, and must not stay made.
    bool afterCreate(const QList<net::RouteRow> &rows, const QList<bool> &restorations, const QList<bool> &succeeded,
                     qsizetype from = 0, qsizetype to = -1);

    // Before deleting: `rows` are the requests, `victims` the kernel rows
    // each request will remove (a default-constructed row when unknown).
    // Deleting a route we created drops its entry; deleting anything else
    // writes the kernel's row down so it can be put back. False when the
    // file could not take the lines: nothing may be deleted then (the
    // entries stay in memory, as if the routes went; afterDelete with no
    // success takes them back). `ours`, when given, says for each request
    // whether it matches a route we created (createdMatch), as the caller
    // found when it looked the victims up.
    bool beforeDelete(const QList<net::RouteRow> &rows, const QList<net::RouteRow> &victims,
                      const QList<bool> &ours = {});
    // After the kernel answered for the requests [from, to) of that
    // deletion (part by part in order, or all at once).
    void afterDelete(const QList<net::RouteRow> &victims, const QList<bool> &succeeded, qsizetype from = 0,
                     qsizetype to = -1);

    // Forgets routes written down as created whose lines never reached the
    // file (they were taken back at once).
    void forgetCreated(const QList<net::RouteRow> &rows);

    // The route the helper deleted that a create request would put back
    // (same destination, mask and next hop), as the kernel had it.
    std::optional<net::RouteRow> deletedMatch(const net::RouteRow &request) const;

    // The route of ours a delete request would remove, if any.
    std::optional<net::RouteRow> createdMatch(const net::RouteRow &request) const;
    bool matchesCreated(const net::RouteRow &request) const { return createdMatch(request).has_value(); }

    QList<net::RouteRow> created() const { return values(m_created); }
    bool hasCreated() const { return !m_created.empty(); }
    // Whether the routes written down as created carry the helper's realm
    // (a journal an older helper left does not say so).
    bool marked() const { return m_marked; }
    QList<net::RouteRow> deleted() const { return values(m_deleted); }
    bool hasDeleted() const { return !m_deleted.empty(); }
    // Whether a default route the helper deleted is still away.
    bool deletedDefault() const;
    bool isEmpty() const { return m_created.empty() && m_deleted.empty() && !m_ipv6Blocked && !m_filterTable; }

    // IPv6 kept off the Internet by the helper: written down before the
    // block is made and dropped once it is gone.
    // False when blocking could not be written down (the block must then
    // not be made).
    bool setIpv6Blocked(bool blocked);
    bool ipv6Blocked() const { return m_ipv6Blocked; }

    // The helper's packet-filter table: written down before it is made
    // (false when the line could not be written: the table must then not
    // be made) and dropped once it is gone.
    bool setFilterTable(bool made);
    bool filterTable() const { return m_filterTable; }

    // Forgets the routes created that `table` (the kernel's current one)
    // no longer has. Returns how many were forgotten.
    int forgetGone(const QList<net::RouteRow> &table);

    void clear();
    // Writes the file afresh from what is in memory.
    bool save();
    // Whether the file takes a line now (a full /run does not): asked
    // before a change, which is refused when it does not.
    bool writable();
    qint64 fileSize() const;

    // The kernel's rule for which route a delete request removes.
    static bool deleteMatches(const net::RouteRow &request, const net::RouteRow &route);

private:
    using Table = std::unordered_multimap<quint64, net::RouteRow>;
    static QList<net::RouteRow> values(const Table &table);
    // The entry under `row`'s key that `match(row, entry)` accepts.
    static Table::const_iterator findMatch(const Table &table, const net::RouteRow &row,
                                           bool (*match)(const net::RouteRow &, const net::RouteRow &));
    static quint64 key(const net::RouteRow &row) { return (quint64(row.destination) << 32) | row.mask; }
    // Removes the first entry `match` accepts and gives it.
    static std::optional<net::RouteRow> removeOne(Table &table, const net::RouteRow &row,
                                                  bool (*match)(const net::RouteRow &, const net::RouteRow &));

    // What the file holds once written afresh: one line per entry.
    qint64 liveEntries() const
    {
        return qint64(m_created.size() + m_deleted.size()) + (m_ipv6Blocked ? 1 : 0) + (m_filterTable ? 1 : 0);
    }
    // Each change to memory goes to the log as well.
    void add(char kind, const net::RouteRow &row);
    void drop(char kind, const net::RouteRow &row);
    // Appends what the changes so far wrote down; compacts when it pays.
    // False when the file could not take it.
    bool flush();

    QString m_path;
    Table m_created;
    Table m_deleted;
    QList<bool> m_added;    // per row of the change under way: written down by it
    QList<bool> m_aheadAdded; // per row of the create under way: written down ahead by it
    bool m_ipv6Blocked = false;
    bool m_filterTable = false;
    bool m_torn = false;    // the last write failed: the file is written afresh next
    bool m_marked = true;
    struct Line
    {
        char kind;
        net::RouteRow row; // unused by a line of one word
    };
    std::vector<Line> m_unwritten; // lines not yet in the file
    qint64 m_lines = 0;     // lines in the file
};

} // namespace nivora::helper
