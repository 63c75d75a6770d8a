// SPDX-License-Identifier: MIT
// The four columns of the line view: what each shows, its width and caption.
#pragma once

#include <QString>

namespace nivora {

enum LineColumn {
    NameColumn = 0,       // `name`
    DelayColumn = 1,      // `delay`
    OnlineRateColumn = 2, // `onlinerate`
    Mode2Column = 3,      // `l2tpstatus`
    LineColumnCount = 4,
};

// Initial width in pixels: 170, 80, 70, 60; 0 for a column that does not exist.
int lineColumnWidth(int column);

// The header caption in the given language; empty for a column that does not exist.
QString lineColumnCaption(int column, int langindex);

} // namespace nivora
