// SPDX-License-Identifier: MIT
// What the latency tests measured of each line lately: the last 20 results
// per line (a round trip, or a loss), kept with the address they were
// measured at, so that a line whose address changed starts afresh. The
// recent median picks the best line of an area. Pure data: reading and
// writing the user's file is the caller's (serialise()/parse()).
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace nivora {

class LineHistory
{
public:
    static constexpr int Kept = 20;

    // A result of a test of the line `name` of `area` at `address`.
    void record(const QString &area, const QString &name, const QString &address, std::optional<double> roundTripMs);
    // The median of the replies kept for the line, none without one.
    std::optional<double> median(const QString &area, const QString &name) const;
    // Whether any of the kept results of the line is a loss.
    bool hasLoss(const QString &area, const QString &name) const;
    int results(const QString &area, const QString &name) const;

    struct Candidate
    {
        QString name;
        QString address;
    };
    // The candidate with the lowest recent median and no loss among its
    // kept results; a line measured at another address than its current one
    // does not count. None when no candidate qualifies.
    std::optional<QString> best(const QString &area, const QList<Candidate> &candidates) const;

    // Puts `older` (a history read back from the file) before what this one
    // recorded since: a line measured at the same address keeps both, the
    // newest 20; one whose address changed keeps only this one's.
    void mergeOlder(const LineHistory &older);
    bool isEmpty() const { return m_lines.isEmpty(); }

    // The history as the user's file keeps it (JSON), and back. parse()
    // drops what it does not understand and keeps the rest.
    QByteArray serialise() const;
    static LineHistory parse(const QByteArray &json);

private:
    struct Entry
    {
        QString address;
        QList<double> results; // a negative value is a loss
    };
    static QString key(const QString &area, const QString &name) { return area + u'\n' + name; }

    QHash<QString, Entry> m_lines;
};

} // namespace nivora
