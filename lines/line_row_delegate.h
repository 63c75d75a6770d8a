// SPDX-License-Identifier: MIT
// Paints the rows of the line view: latency colours, the focused row, the
// horizontal grid line, and the row height.
#pragma once

#include <QStyledItemDelegate>

namespace nivora {

// Works on any model whose column 1 holds the latency text. The focused row
// is the view's current row, whether or not the view has keyboard focus.
class LineRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Rows are at least this tall; taller when the font needs it.
    static constexpr int rowHeight = 20;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

} // namespace nivora
