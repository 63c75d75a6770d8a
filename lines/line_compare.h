// SPDX-License-Identifier: MIT
// The order of two lines in the view for one sort column and direction.
#pragma once

#include "ps.h"

#include <Qt>
#include <QStringView>

#include <string_view>

namespace nivora {

// The latency read for sorting: the decimal value, or 37000000 when the text
// is not a number ("NA", failure words), so unmeasured lines sort last when
// ascending and first when descending.
inline constexpr int unmeasuredDelayKey = 37000000;
int delaySortKey(QStringView delay);

// -1 when `a` goes before `b`, +1 when after. Never 0: ascending answers +1
// when `a` is greater and -1 otherwise (equal keys included); descending the
// opposite. Columns 0, 2, 3 compare the texts by UTF-16 code units, column 1
// compares delaySortKey(). A column outside 0..3 answers 0 (no opinion).
int compareNodes(const ps &a, const ps &b, int column, Qt::SortOrder order);

// A text as its UTF-16 code units; comparing these orders by code unit,
// whatever Qt does with surrogate pairs or locales.
inline std::u16string_view codeUnits(QStringView text) { return {text.utf16(), size_t(text.size())}; }

// UTF-16 code-unit order of two texts: <0, 0 or >0.
inline int compareCodeUnits(QStringView a, QStringView b) { return codeUnits(a).compare(codeUnits(b)); }

} // namespace nivora
