// SPDX-License-Identifier: MIT
// The rows of the line view: the `ps` records of one area's lines.
//
// A fill replaces every row and bumps the generation, so a LineRef taken
// before it (the line being connected, a pending ping) resolves to no row
// instead of to a freed or different record. Sorting moves rows but keeps
// persistent indexes (the view's current row) and refs on their lines.
//
// Used on the user-interface thread only; the latency workers hand their
// results over before calling the setters.
#pragma once

#include "language.h"
#include "ps.h"
#include "session_state.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace nivora {

class IniDocument;

// What the window needs after a fill.
struct LineFillResult
{
    bool areaFound = false;       // the area is a section of the document
    QStringList keys;             // every line name of the area in document order (the line combo's items)
    bool conversionError = false; // a mode-2 field that is not a decimal integer ended the fill
    QString errorLine;            // the line where that happened
};

class LineListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit LineListModel(QObject *parent = nullptr);

    // Replaces all rows with the lines of `area`, in document order, unsorted.
    // Lines with an empty value are skipped (they are still in `keys`). A
    // non-empty `filter` keeps only the lines whose name contains it (exact,
    // case-sensitive). The mode-2 texts are made in `langindex`. A line
    // whose mode-2 field is not a decimal integer ends the fill: the rows
    // before it stay and the result reports the error.
    LineFillResult fill(const IniDocument &doc, const QString &area, int langindex, const QString &filter = {});
    // Removes every row; counts as a fill.
    void clear();

    std::uint64_t generation() const { return m_generation; }
    const QString &area() const { return m_area; }

    // Header captions in the given language.
    void setLanguage(int langindex);
    int language() const { return m_langindex; }

    const ps &record(int row) const { return m_rows.at(row); }
    // A reference to the line at `row` that survives sorting; null when
    // `row` is out of range.
    LineRef refAt(int row) const;
    // The row of a referenced line, or -1 when the ref is null, from another
    // fill, or its line is gone.
    int rowOf(const LineRef &ref) const;
    // The row of the line named `name` in this fill, or -1.
    int rowOfName(const QString &name) const { return rowOf(LineRef{m_area, name, m_generation}); }

    // Latency results (the row's colour follows the delay).
    void setDelay(int row, const QString &delay);
    void addLostTime(int row);

    // Sorting. The sort column starts at 1 and the direction, shared by all
    // columns, at ascending.
    int sortColumn() const { return m_sortColumn; }
    Qt::SortOrder sortOrder() const { return m_sortOrder; }
    // Sets column and direction without sorting.
    void setSortState(int column, Qt::SortOrder order);
    // vt1HeaderClick: the clicked column becomes the sort column, the shared
    // direction is inverted, and the rows are sorted.
    void headerClick(int column);
    // Sorts all rows by the current column and direction. Rows with equal
    // keys keep their present order.
    void sortNow();
    // vt1CompareNodes: the order of two records for the current column and
    // direction; never 0 for a valid column.
    int vt1CompareNodes(const ps &a, const ps &b) const;

    // QAbstractItemModel
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // The column captions in the language of setLanguage().
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // Sorts the rows by `key`, smallest first; rows without a key go after
    // them, each group keeping its present order. The sort column is left
    // as it is (the next sortNow() sorts by it again).
    void sortByKey(const std::function<std::optional<double>(const ps &)> &key);
    // Sets the column and direction, then sorts.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

signals:
    void sortStateChanged(int column, Qt::SortOrder order);

private:
    void reorder(const std::vector<int> &order);
    void rowChanged(int row);

    QList<ps> m_rows;
    QString m_area;
    std::uint64_t m_generation = 0;
    int m_langindex = LangSimplified;
    int m_sortColumn = 1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;

    // Line name -> row, rebuilt on demand after a fill or sort.
    mutable QHash<QString, int> m_rowByName;
    mutable bool m_rowByNameStale = true;
};

} // namespace nivora
