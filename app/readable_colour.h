// SPDX-License-Identifier: MIT
// A colour the windows ask for (the blue of a link, say) kept readable on
// whatever the desktop's palette puts behind it.
#pragma once

#include <QColor>

namespace nivora {

// The contrast ratio of two colours, 1 to 21, as the web's accessibility
// guidelines define it from their relative luminance.
double contrastRatio(const QColor &a, const QColor &b);

// `wanted` when it stands out from `ground` by at least `ratio`; otherwise
// the same hue made lighter (on a dark ground) or darker (on a light one)
// until it does.
QColor readableOn(const QColor &wanted, const QColor &ground, double ratio = 4.5);

} // namespace nivora
