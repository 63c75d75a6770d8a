// SPDX-License-Identifier: MIT
#include "row_colour.h"

#include "line_value.h"
#include "traditional.h"

namespace nivora {

namespace {

// Turns a delay text and the focus flag into a row's fills. The time-out text is tested first,
// then "NA", and the rest goes by number to bandColour().
bool isTimeout(QStringView delay)
{
    static const QString traditional = toTraditional(u"超时");
    return delay == u"超时" || delay == traditional;
}

std::optional<QColor> bandColour(int ms)
{
    if (ms < 0)
        return std::nullopt;
    if (ms <= 200)
        return QColor(lineFastColour);
    if (ms <= 250)
        return QColor(lineGoodColour);
    if (ms <= 300)
        return QColor(lineFairColour);
    return QColor(lineSlowColour);
}

} // namespace

LineRowPaint lineRowPaint(QStringView delay, bool focused)
{
    LineRowPaint paint;
    paint.focus = focused;
    if (isTimeout(delay))
        paint.fill = QColor(lineTimeoutColour);
    else if (delay != u"NA")
        paint.fill = bandColour(decimalInteger(delay).value_or(0));
    return paint;
}

} // namespace nivora
