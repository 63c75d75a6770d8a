// SPDX-License-Identifier: MIT
#include "line_list_model.h"

#include "codec.h"
#include "fields.h"
#include "ini_document.h"
#include "line_columns.h"
#include "line_compare.h"
#include "line_value.h"

#include <QVarLengthArray>

#include <algorithm>
#include <limits>
#include <numeric>
#include <string_view>
#include <utility>

namespace nivora {

// Holds one area's lines as table rows for a view. fill() turns document values into records,
// setDelay() and addLostTime() later change single rows in place, and sortNow() works out a
// permutation that reorder() applies to rows and persistent indexes. The generation, raised by
// fill() and clear(), ties a LineRef to one filling. The name-to-row hash is only marked stale
// when rows are replaced or moved, and rowOf() rebuilds it when next asked.
LineListModel::LineListModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

LineFillResult LineListModel::fill(const IniDocument &doc, const QString &area, int langindex, const QString &filter)
{
    LineFillResult result;
    result.areaFound = doc.hasSection(area);
    result.keys = doc.keys(area);

    beginResetModel();
    ++m_generation;
    m_area = area;
    m_rows.clear();
    m_rows.reserve(result.keys.size());
    m_rowByNameStale = true;

    const QString supported = mode2Text(langindex, true);
    const QString unsupported = mode2Text(langindex, false);
    const QString unmeasured = QStringLiteral("NA");
    doc.forEachValue(area, [&](qsizetype position, QStringView value) {
        const QString &key = result.keys[position];
        if (value.isEmpty())
            return true;
        if (!filter.isEmpty() && !key.contains(filter, Qt::CaseSensitive))
            return true;
        // address, online rate, mode 2, kind
        const QVarLengthArray<QStringView, 8> fields = splitfieldViews(value, u",", 5);
        const std::optional<int> mode2 = decimalInteger(fields[2]);
        if (!mode2) {
            result.conversionError = true;
            result.errorLine = key;
            return false;
        }
        ps record;
        // Decoded here, once per fill: painting and sorting never decode.
        record.ip = lineaddrdecode(fields[0]);
        record.name = key;
        record.delay = unmeasured;
        record.onlinerate = fields[1].toString();
        record.l2tpstatus = *mode2 == 1 ? supported : unsupported;
        record.marknum = fields[3].toString();
        m_rows.append(std::move(record));
        return true;
    });
    endResetModel();
    return result;
}

void LineListModel::clear()
{
    beginResetModel();
    ++m_generation;
    m_area.clear();
    m_rows.clear();
    m_rowByNameStale = true;
    endResetModel();
}

void LineListModel::setLanguage(int langindex)
{
    if (langindex == m_langindex)
        return;
    m_langindex = langindex;
    // Only the captions change here. The mode-2 texts were stored as words by fill() and keep that
    // language until the next fill.
    emit headerDataChanged(Qt::Horizontal, 0, LineColumnCount - 1);
}

LineRef LineListModel::refAt(int row) const
{
    if (row < 0 || row >= m_rows.size())
        return {};
    return {m_area, m_rows[row].name, m_generation};
}

int LineListModel::rowOf(const LineRef &ref) const
{
    // The generation is checked before the name, because a later fill may hold a line of the same
    // name, which an old ref must not match.
    if (ref.isNull() || ref.generation != m_generation)
        return -1;
    // Rebuilding here instead of in reorder() means that several sorts in a row cost one rebuild
    // at most, and none if no ref is looked up.
    if (m_rowByNameStale) {
        m_rowByName.clear();
        m_rowByName.reserve(m_rows.size());
        for (int row = 0; row < m_rows.size(); ++row)
            m_rowByName.insert(m_rows[row].name, row);
        m_rowByNameStale = false;
    }
    return m_rowByName.value(ref.name, -1);
}

void LineListModel::setDelay(int row, const QString &delay)
{
    if (row < 0 || row >= m_rows.size())
        return;
    // The row is not moved, even when the view is sorted by delay; the new value affects the order
    // only at the next sort.
    m_rows[row].delay = delay;
    rowChanged(row);
}

void LineListModel::addLostTime(int row)
{
    if (row < 0 || row >= m_rows.size())
        return;
    qint32 &lost = m_rows[row].losttimes;
    // Stops at the largest qint32, since incrementing past it would be signed overflow, which is
    // undefined.
    if (lost < std::numeric_limits<qint32>::max())
        ++lost;
    rowChanged(row);
}

void LineListModel::rowChanged(int row)
{
    // The delay colours the whole row, so every cell repaints.
    emit dataChanged(index(row, 0), index(row, LineColumnCount - 1));
}

void LineListModel::setSortState(int column, Qt::SortOrder order)
{
    if (column == m_sortColumn && order == m_sortOrder)
        return;
    m_sortColumn = column;
    m_sortOrder = order;
    emit sortStateChanged(m_sortColumn, m_sortOrder);
}

void LineListModel::headerClick(int column)
{
    // The direction flips even when the column is a new one: from column 1 ascending, a click on
    // column 0 sorts column 0 descending.
    setSortState(column, m_sortOrder == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder);
    sortNow();
}

void LineListModel::sort(int column, Qt::SortOrder order)
{
    setSortState(column, order);
    sortNow();
}

int LineListModel::vt1CompareNodes(const ps &a, const ps &b) const
{
    return compareNodes(a, b, m_sortColumn, m_sortOrder);
}

void LineListModel::sortNow()
{
    // The column check matters below, where any column that is not matched by name would be sorted
    // by l2tpstatus.
    if (m_sortColumn < 0 || m_sortColumn >= LineColumnCount || m_rows.size() < 2)
        return;

    // compareNodes() never answers "equal", which no standard sort accepts as
    // an ordering. The sort uses the strict order it implies instead: `a`
    // goes before `b` only when its key is smaller (ascending) or greater
    // (descending). For keys that differ this is exactly compareNodes();
    // equal keys keep their present order through the stable sort. The keys
    // are read once, not per comparison.
    const int n = int(m_rows.size());
    // order[i] names the present row that will end up at position i. Starting from 0, 1, 2... is
    // what lets the stable sort keep equal rows in their present order.
    std::vector<int> order(size_t(n), 0);
    std::iota(order.begin(), order.end(), 0);
    const bool ascending = m_sortOrder == Qt::AscendingOrder;

    if (m_sortColumn == DelayColumn) {
        // Delays "30", "NA", "5" give keys 30, 37000000, 5, so order becomes 2, 0, 1 ascending and
        // 1, 0, 2 descending.
        std::vector<int> keys(size_t(n), 0);
        for (int i = 0; i < n; ++i)
            keys[size_t(i)] = delaySortKey(m_rows[i].delay);
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            return ascending ? keys[size_t(a)] < keys[size_t(b)] : keys[size_t(a)] > keys[size_t(b)];
        });
    } else {
        QString ps::*field = m_sortColumn == NameColumn ? &ps::name
            : m_sortColumn == OnlineRateColumn          ? &ps::onlinerate
                                                        : &ps::l2tpstatus;
        // These views point into the strings held by m_rows, so no row may change or move until
        // the sort is done; reorder() runs after their last use.
        std::vector<std::u16string_view> keys;
        keys.reserve(size_t(n));
        for (const ps &row : std::as_const(m_rows))
            keys.push_back(codeUnits(row.*field));
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            return ascending ? keys[size_t(a)] < keys[size_t(b)] : keys[size_t(b)] < keys[size_t(a)];
        });
    }
    reorder(order);
}

void LineListModel::sortByKey(const std::function<std::optional<double>(const ps &)> &key)
{
    const int n = int(m_rows.size());
    std::vector<std::optional<double>> keys(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        keys[size_t(i)] = key(m_rows[i]);
    std::vector<int> order(size_t(n), 0);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const auto &ka = keys[size_t(a)], &kb = keys[size_t(b)];
        return ka && (!kb || *ka < *kb);
    });
    reorder(order);
}

void LineListModel::reorder(const std::vector<int> &order)
{
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);

    const int n = int(order.size());
    std::vector<int> newRow(size_t(n), 0);
    for (int i = 0; i < n; ++i)
        newRow[size_t(order[size_t(i)])] = i;
    // Row i becomes the row order[i] was, in place, one cycle of the
    // permutation at a time: no second copy of thousands of rows.
    std::vector<bool> placed(size_t(n), false);
    ps *rows = m_rows.data();
    for (int start = 0; start < n; ++start) {
        if (placed[size_t(start)])
            continue;
        ps held = std::move(rows[start]);
        for (int i = start;;) {
            placed[size_t(i)] = true;
            const int from = order[size_t(i)];
            if (from == start) {
                rows[i] = std::move(held);
                break;
            }
            rows[i] = std::move(rows[from]);
            i = from;
        }
    }
    m_rowByNameStale = true;

    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex &idx : from)
        to.append(index(newRow[size_t(idx.row())], idx.column()));
    changePersistentIndexList(from, to);

    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

int LineListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

int LineListModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : LineColumnCount; }

QVariant LineListModel::data(const QModelIndex &index, int role) const
{
    // Only display text is served; row colours come from the delegate, which reads the delay
    // column itself.
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= m_rows.size())
        return {};
    const ps &r = m_rows[index.row()];
    switch (index.column()) {
    case NameColumn:
        return r.name;
    case DelayColumn:
        return r.delay;
    case OnlineRateColumn:
        return r.onlinerate;
    case Mode2Column:
        return r.l2tpstatus;
    default:
        return {};
    }
}

QVariant LineListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= LineColumnCount)
        return {};
    if (role != Qt::DisplayRole)
        return {};
    return lineColumnCaption(section, m_langindex);
}

} // namespace nivora
