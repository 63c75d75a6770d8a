// SPDX-License-Identifier: MIT
#include "line_compare.h"

#include "line_columns.h"
#include "line_value.h"


namespace nivora {

// Decides which of two lines goes first for one sort column. Text columns compare by code unit;
// the delay column compares the integers from delaySortKey(), so "NA" (37000000) counts as greater
// than "80".
int delaySortKey(QStringView delay) { return decimalInteger(delay).value_or(unmeasuredDelayKey); }

int compareNodes(const ps &a, const ps &b, int column, Qt::SortOrder order)
{
    bool firstGreater = false;
    switch (column) {
    case NameColumn:
        firstGreater = compareCodeUnits(a.name, b.name) > 0;
        break;
    case DelayColumn:
        firstGreater = delaySortKey(a.delay) > delaySortKey(b.delay);
        break;
    case OnlineRateColumn:
        firstGreater = compareCodeUnits(a.onlinerate, b.onlinerate) > 0;
        break;
    case Mode2Column:
        firstGreater = compareCodeUnits(a.l2tpstatus, b.l2tpstatus) > 0;
        break;
    default:
        return 0;
    }
    // Equal keys leave firstGreater false, so swapping two equal lines gives the same answer both
    // times.
    if (order == Qt::AscendingOrder)
        return firstGreater ? 1 : -1;
    return firstGreater ? -1 : 1;
}

} // namespace nivora
