// SPDX-License-Identifier: MIT
// Sets up a tree view as the line view over a LineListModel.
#pragma once

class QTreeView;

namespace nivora {

class LineListModel;

// A flat list with a header: full-row single selection, the row delegate,
// the column widths, a header at least 22 pixels tall with movable,
// resizable, clickable sections and the sort indicator kept on the model's
// sort column and direction. The view never sorts by itself: the owner
// connects the header's sectionClicked to its click handler, which calls
// LineListModel::headerClick(). The delegate is owned by the view.
void setupLineView(QTreeView *view, LineListModel *model);

} // namespace nivora
