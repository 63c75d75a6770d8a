// SPDX-License-Identifier: MIT
#include "line_row_delegate.h"

#include "line_columns.h"
#include "row_colour.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>

namespace nivora {

namespace {

// Paints cells of the line view in layers: the focus and latency fills, then the style's own item
// drawing, and a grid line along the bottom edge last. For whichever cell it gets, paint() reads
// the delay from the same row's delay column and asks lineRowPaint() for the colours, so the cells
// of a row agree. The focused row is taken from the view's current index; without an item view in
// the option, no row counts as focused.
bool isFocusedRow(const QStyleOptionViewItem &option, const QModelIndex &index)
{
    const auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
    if (!view)
        return false;
    const QModelIndex current = view->currentIndex();
    return current.isValid() && current.row() == index.row() && current.parent() == index.parent();
}

} // namespace

void LineRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);

    const QString delay = index.siblingAtColumn(DelayColumn).data().toString();
    const LineRowPaint rule = lineRowPaint(delay, isFocusedRow(option, index));

    painter->save();
    if (rule.focus)
        painter->fillRect(opt.rect.adjusted(-4, 0, 4, 0), QColor(lineFocusColour));
    if (rule.fill)
        painter->fillRect(opt.rect, *rule.fill);
    painter->restore();

    if (rule.focus) {
        opt.font.setBold(true);
        opt.fontMetrics = QFontMetrics(opt.font);
        for (QPalette::ColorRole role : {QPalette::Text, QPalette::HighlightedText})
            opt.palette.setColor(role, QColor(lineFocusTextColour));
    } else if (rule.fill) {
        for (QPalette::ColorRole role : {QPalette::Text, QPalette::HighlightedText})
            opt.palette.setColor(role, QColor(lineFilledTextColour));
    }
    // The style's selection highlight would hide the row's own colour.
    if (rule.focus || rule.fill)
        opt.state &= ~QStyle::State_Selected;

    const QWidget *widget = opt.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    painter->save();
    painter->setPen(opt.palette.color(QPalette::Midlight));
    painter->drawLine(opt.rect.bottomLeft(), opt.rect.bottomRight());
    painter->restore();
}

QSize LineRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // A hint of 17 pixels becomes 20, while one of 26 stays 26.
    size.setHeight(qMax(rowHeight, size.height()));
    return size;
}

} // namespace nivora
