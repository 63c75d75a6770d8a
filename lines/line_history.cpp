// SPDX-License-Identifier: MIT
#include "line_history.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace nivora {

void LineHistory::record(const QString &area, const QString &name, const QString &address,
                         std::optional<double> roundTripMs)
{
    Entry &e = m_lines[key(area, name)];
    if (e.address != address) {
        e.address = address;
        e.results.clear();
    }
    e.results.append(roundTripMs ? std::max(0.0, *roundTripMs) : -1.0);
    if (e.results.size() > Kept)
        e.results.remove(0, e.results.size() - Kept);
}

std::optional<double> LineHistory::median(const QString &area, const QString &name) const
{
    const auto it = m_lines.constFind(key(area, name));
    if (it == m_lines.cend())
        return std::nullopt;
    QList<double> replies;
    for (double r : it->results)
        if (r >= 0)
            replies.append(r);
    if (replies.isEmpty())
        return std::nullopt;
    std::sort(replies.begin(), replies.end());
    const qsizetype n = replies.size();
    return n % 2 ? replies[n / 2] : (replies[n / 2 - 1] + replies[n / 2]) / 2;
}

bool LineHistory::hasLoss(const QString &area, const QString &name) const
{
    const auto it = m_lines.constFind(key(area, name));
    return it != m_lines.cend() && std::any_of(it->results.cbegin(), it->results.cend(), [](double r) { return r < 0; });
}

int LineHistory::results(const QString &area, const QString &name) const
{
    const auto it = m_lines.constFind(key(area, name));
    return it == m_lines.cend() ? 0 : int(it->results.size());
}

std::optional<QString> LineHistory::best(const QString &area, const QList<Candidate> &candidates) const
{
    std::optional<QString> chosen;
    double lowest = 0;
    for (const Candidate &c : candidates) {
        const auto it = m_lines.constFind(key(area, c.name));
        if (it == m_lines.cend() || it->address != c.address || hasLoss(area, c.name))
            continue;
        const auto m = median(area, c.name);
        if (m && (!chosen || *m < lowest)) {
            chosen = c.name;
            lowest = *m;
        }
    }
    return chosen;
}

void LineHistory::mergeOlder(const LineHistory &older)
{
    for (auto it = older.m_lines.cbegin(); it != older.m_lines.cend(); ++it) {
        const auto mine = m_lines.find(it.key());
        if (mine == m_lines.end()) {
            m_lines.insert(it.key(), it.value());
        } else if (mine->address == it->address) {
            QList<double> both = it->results + mine->results;
            if (both.size() > Kept)
                both.remove(0, both.size() - Kept);
            mine->results = both;
        }
    }
}

QByteArray LineHistory::serialise() const
{
    QJsonArray lines;
    for (auto it = m_lines.cbegin(); it != m_lines.cend(); ++it) {
        QJsonArray results;
        for (double r : it->results)
            results.append(r < 0 ? QJsonValue() : QJsonValue(r));
        const qsizetype cut = it.key().indexOf(u'\n');
        lines.append(QJsonObject{{u"area"_s, it.key().left(cut)},
                                 {u"name"_s, it.key().mid(cut + 1)},
                                 {u"address"_s, it->address},
                                 {u"results"_s, results}});
    }
    return QJsonDocument(QJsonObject{{u"version"_s, 1}, {u"lines"_s, lines}}).toJson(QJsonDocument::Compact);
}

LineHistory LineHistory::parse(const QByteArray &json)
{
    LineHistory h;
    const QJsonObject root = QJsonDocument::fromJson(json).object();
    if (root.value(u"version"_s).toInt() != 1)
        return h;
    for (const QJsonValue &v : root.value(u"lines"_s).toArray()) {
        const QJsonObject o = v.toObject();
        const QJsonValue area = o.value(u"area"_s), name = o.value(u"name"_s), address = o.value(u"address"_s);
        if (!area.isString() || !name.isString() || !address.isString() || area.toString().contains(u'\n'))
            continue;
        Entry e{address.toString(), {}};
        for (const QJsonValue &r : o.value(u"results"_s).toArray()) {
            if (r.isNull())
                e.results.append(-1);
            else if (r.isDouble() && r.toDouble() >= 0 && r.toDouble() < 1e6)
                e.results.append(r.toDouble());
        }
        if (e.results.size() > Kept)
            e.results.remove(0, e.results.size() - Kept);
        h.m_lines.insert(key(area.toString(), name.toString()), e);
    }
    return h;
}

} // namespace nivora
