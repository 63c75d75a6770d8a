// SPDX-License-Identifier: MIT
// How a row of the line view is coloured by its latency text.
#pragma once

#include <QColor>
#include <QStringView>

#include <optional>

namespace nivora {

inline constexpr QRgb lineFocusColour = qRgb(100, 200, 255);
inline constexpr QRgb lineFocusTextColour = qRgb(0, 0, 255);
inline constexpr QRgb lineTimeoutColour = qRgb(164, 162, 165);
inline constexpr QRgb lineFastColour = qRgb(170, 255, 155);     // 0..200 ms
inline constexpr QRgb lineGoodColour = qRgb(200, 255, 150);     // 201..250 ms
inline constexpr QRgb lineFairColour = qRgb(225, 255, 140);     // 251..300 ms
inline constexpr QRgb lineSlowColour = qRgb(240, 255, 140);     // above 300 ms
// The text on a coloured row: the fills are light whatever the desktop's
// palette, so the text on them is dark in a dark palette too.
inline constexpr QRgb lineFilledTextColour = qRgb(0, 0, 0);

// What a cell of a row gets painted with, in order: the focus fill (widened
// by 4 pixels on each side, bold blue text) when the row is focused, then
// `fill` over the cell itself. Every cell of a row gets the same answer, so
// the whole row takes one colour.
struct LineRowPaint
{
    bool focus = false;
    std::optional<QColor> fill;

    // The colour the cell ends up with, if any.
    std::optional<QColor> background() const
    {
        if (fill)
            return fill;
        return focus ? std::optional<QColor>(QColor(lineFocusColour)) : std::nullopt;
    }
};

// The rule: "超时" (or its Traditional form) is grey; "NA" adds nothing; any
// other text reads as an integer, 0 when it is not a number (so "Unknown"
// and "禁ping" paint like a fast line), and takes the colour of its band; a
// negative value adds nothing.
LineRowPaint lineRowPaint(QStringView delay, bool focused);

} // namespace nivora
