// SPDX-License-Identifier: MIT
#include "line_columns.h"

#include "language.h"

namespace nivora {

// Maps column numbers to fixed widths and captions in the chosen language; a column not listed
// gets width 0.
int lineColumnWidth(int column)
{
    switch (column) {
    case NameColumn:
        return 170;
    case DelayColumn:
        return 80;
    case OnlineRateColumn:
        return 70;
    case Mode2Column:
        return 60;
    default:
        return 0;
    }
}

// A new column needs a case in both switches, or it has an empty caption and no width.
QString lineColumnCaption(int column, int langindex)
{
    switch (column) {
    case NameColumn:
        return textFor(langindex, u"Line name", u"线路名称");
    case DelayColumn:
        return textFor(langindex, u"Delay(ms)", u"延时(ms)");
    case OnlineRateColumn:
        return textFor(langindex, u"Online rate", u"在线率");
    case Mode2Column:
        return textFor(langindex, u"Mode2", u"模式二");
    default:
        return {};
    }
}

} // namespace nivora
