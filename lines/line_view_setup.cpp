// SPDX-License-Identifier: MIT
#include "line_view_setup.h"

#include "line_columns.h"
#include "line_list_model.h"
#include "line_row_delegate.h"

#include <QHeaderView>
#include <QTreeView>

namespace nivora {

namespace {
// Joins a tree view, a LineListModel and a LineRowDelegate into the line view. The model is set
// first, because the header has no sections to resize until a model supplies columns. The sort
// indicator is set once from the model's present state and then follows sortStateChanged.
constexpr int headerHeight = 22;
}

void setupLineView(QTreeView *view, LineListModel *model)
{
    view->setModel(model);
    view->setItemDelegate(new LineRowDelegate(view));
    view->setRootIsDecorated(false);
    view->setItemsExpandable(false);
    view->setIndentation(0);
    view->setUniformRowHeights(true);
    view->setAllColumnsShowFocus(true);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setSortingEnabled(false);

    QHeaderView *header = view->header();
    header->setSectionsClickable(true);
    header->setSectionsMovable(true);
    header->setSectionResizeMode(QHeaderView::Interactive);
    // The last column takes what is left of the view's width, so no empty
    // band stays beside the columns.
    header->setStretchLastSection(true);
    header->setMinimumHeight(headerHeight);
    for (int column = 0; column < LineColumnCount; ++column)
        header->resizeSection(column, lineColumnWidth(column));
    header->setSortIndicatorShown(true);
    header->setSortIndicator(model->sortColumn(), model->sortOrder());
    QObject::connect(model, &LineListModel::sortStateChanged, header, &QHeaderView::setSortIndicator);
}

} // namespace nivora
