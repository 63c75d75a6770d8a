// SPDX-License-Identifier: MIT
#include "fields.h"

namespace nivora {

QStringList splitfields(QStringView text, QStringView separator, int capacity)
{
    QStringList out;
    const QVarLengthArray<QStringView, 8> views = splitfieldViews(text, separator, capacity);
    out.reserve(views.size());
    for (QStringView v : views)
        out.append(v.toString());
    return out;
}

QVarLengthArray<QStringView, 8> splitfieldViews(QStringView text, QStringView separator, int capacity)
{
    QVarLengthArray<QStringView, 8> out;
    if (capacity <= 0)
        return out;
    out.reserve(capacity);
    auto add = [&](QStringView piece) {
        if (out.size() < capacity)
            out.append(piece);
    };

    QStringView rest = text;
    if (!separator.isEmpty()) {
        qsizetype at;
        while (out.size() < capacity && (at = rest.indexOf(separator)) >= 0) {
            if (at > 0)
                add(rest.left(at));
            rest = rest.mid(at + separator.size());
        }
    }
    add(rest);
    while (out.size() < capacity)
        out.append(QStringView());
    return out;
}

} // namespace nivora
