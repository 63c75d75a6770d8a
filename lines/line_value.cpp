// SPDX-License-Identifier: MIT
#include "line_value.h"

#include "fields.h"
#include "language.h"

namespace nivora {

// Cuts line values into named fields and parses their integers. The five entries are moved out by
// index, so splitfields() must return at least five, even for a short value.
LineFields LineFields::split(QStringView value)
{
    QStringList f = splitfields(value, u",", 5);
    return {std::move(f[0]), std::move(f[1]), std::move(f[2]), std::move(f[3]), std::move(f[4])};
}

LineFields lineLookup(const IniDocument &doc, QStringView area, QStringView name)
{
    return LineFields::split(doc.value(area, name));
}

std::optional<int> decimalInteger(QStringView text)
{
    bool ok = false;
    // With base 10 given, "010" reads as 10, not as octal.
    const int n = text.toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return n;
}

QString mode2Text(int langindex, bool supported)
{
    return supported ? textFor(langindex, u"yes", u"支持") : textFor(langindex, u"-", u"不支持");
}

} // namespace nivora
