// What the helper has changed in the route table, so it can be undone when
// the GUI goes away. Every change is written down before it is made, in
// memory and in a file (routes do not outlive a reboot, so the file lives on
// /run). Changes the GUI undoes itself leave the journal: deleting a route
// the helper created drops its entry, and creating a route the helper had
// deleted drops that one. Look-ups are hashed by destination and mask, so
// lists of tens of thousands of routes cost no more than the kernel's work.
#pragma once

#include "net_types.h"

#include <QList>
#include <QMultiHash>
#include <QString>

#include <optional>

namespace nivora::helper {

class RouteJournal
{
public:
    explicit RouteJournal(QString path);

    // Loads what a helper that died left behind; false when there is nothing.
    bool load();

    // Before creating `rows`: rows that put back a deleted route only drop
    // that entry; the others are written down as created. Returns, per row,
    // whether it was taken as a restoration.
    QList<bool> beforeCreate(const QList<net::RouteRow> &rows);
    // After creating: rows the kernel refused are not ours after all.
    void afterCreate(const QList<net::RouteRow> &rows, const QList<bool> &restorations, const QList<bool> &succeeded);

    // Before deleting: `rows` are the requests, `victims` the kernel rows
    // each request will remove (a default-constructed row when unknown).
    // Deleting a route we created drops its entry; deleting anything else
    // writes the kernel's row down so it can be put back.
    void beforeDelete(const QList<net::RouteRow> &rows, const QList<net::RouteRow> &victims);
    void afterDelete(const QList<net::RouteRow> &victims, const QList<bool> &succeeded);

    // The route the helper deleted that a create request would put back
    // (same destination, mask and next hop), as the kernel had it.
    std::optional<net::RouteRow> deletedMatch(const net::RouteRow &request) const;

    // The route of ours a delete request would remove, if any.
    std::optional<net::RouteRow> createdMatch(const net::RouteRow &request) const;
    bool matchesCreated(const net::RouteRow &request) const { return createdMatch(request).has_value(); }

    QList<net::RouteRow> created() const { return m_created.values(); }
    QList<net::RouteRow> deleted() const { return m_deleted.values(); }
    bool isEmpty() const { return m_created.isEmpty() && m_deleted.isEmpty(); }

    void clear();
    bool save() const;

    // The kernel's rule for which route a delete request removes.
    static bool deleteMatches(const net::RouteRow &request, const net::RouteRow &route);

private:
    using Table = QMultiHash<quint64, net::RouteRow>;
    static quint64 key(const net::RouteRow &row) { return (quint64(row.destination) << 32) | row.mask; }
    static bool removeOne(Table &table, const net::RouteRow &row, bool (*match)(const net::RouteRow &, const net::RouteRow &));

    QString m_path;
    Table m_created;
    Table m_deleted;
    QList<net::RouteRow> m_pendingDeleted; // written down ahead of a delete
};

} // namespace nivora::helper
