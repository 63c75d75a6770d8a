// SPDX-License-Identifier: MIT
#include "line_choice.h"

#include "language.h"
#include "line_value.h"

namespace nivora::control {

namespace {

// Settles a requested area, line and mode against the line list, in that order, since each step
// needs the result of the one before. spelledAs() gives the list's own spelling of a name, or an
// empty string when nothing matches, and chooseLine() turns that into a refusal. std::nullopt
// means accepted; on a refusal `chosen` may already be partly filled.
QString spelledAs(const QStringList &names, const QString &name)
{
    for (const QString &candidate : names)
        if (candidate.compare(name, Qt::CaseInsensitive) == 0)
            return candidate;
    return {};
}

} // namespace

Outcome chooseLine(const IniDocument &lines, const QString &area, const QString &line, quint32 mode,
                   const ChosenLine &window, ChosenLine &chosen)
{
    const QString wantedArea = area.isEmpty() ? window.area : area;
    chosen.area = spelledAs(lines.sections(), wantedArea);
    if (chosen.area.isEmpty())
        return Refused{Refusal::UnknownArea,
                       txt(u"There is no area \"%1\" in the line list", u"线路列表中没有“%1”地区").arg(wantedArea)};
    const QStringList names = lines.keys(chosen.area);
    QString wantedLine = line;
    // In another area than the window's the first key is taken; value(0) is empty when the area
    // has no lines, which the next check refuses.
    if (wantedLine.isEmpty())
        wantedLine = chosen.area == window.area ? window.name : names.value(0);
    if (wantedLine.trimmed().isEmpty())
        return Refused{Refusal::NoLine, txt(u"No line is chosen", u"没有选择线路")};
    chosen.name = spelledAs(names, wantedLine);
    const LineFields fields = lineLookup(lines, chosen.area, chosen.name);
    if (chosen.name.isEmpty() || fields.isEmpty())
        return Refused{Refusal::UnknownLine, txt(u"There is no line \"%1\" in the area \"%2\"", u"“%2”地区没有“%1”线路")
                                                 .arg(wantedLine, chosen.area)};
    chosen.mode = mode != 0 ? mode : window.mode;
    // Tested on the resolved mode, so a request with mode 0 is refused too when the window stands
    // on mode 2.
    if (chosen.mode == 2 && decimalInteger(fields.mode2) != 1)
        return Refused{Refusal::ModeUnsupported,
                       txt(u"The line \"%1\" does not support mode 2 (L2TP)", u"线路“%1”不支持模式二（L2TP）")
                           .arg(chosen.name)};
    return std::nullopt;
}

} // namespace nivora::control
