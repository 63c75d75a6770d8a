// SPDX-License-Identifier: MIT
// Cutting backend replies into fields.
#pragma once

#include <QString>
#include <QStringList>
#include <QVarLengthArray>
#include <QStringView>

namespace nivora {

// Cuts `text` at every occurrence of `separator` and returns exactly
// `capacity` slots. A piece that stands before a separator counts only when
// it is not empty; the piece after the last separator always counts, empty or
// not. Pieces beyond the capacity are dropped; missing ones are empty.
//   splitfields("a||b", "|", 5) -> a, b, "", "", ""
//   splitfields("a|",   "|", 5) -> a, "", "", "", ""
QStringList splitfields(QStringView text, QStringView separator, int capacity);
// The same fields as views into `text`, for a caller that keeps few of them.
QVarLengthArray<QStringView, 8> splitfieldViews(QStringView text, QStringView separator, int capacity);

} // namespace nivora
