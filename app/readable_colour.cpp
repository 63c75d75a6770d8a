// SPDX-License-Identifier: MIT
#include "readable_colour.h"

#include <cmath>

namespace nivora {

namespace {

double luminance(const QColor &c)
{
    auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

} // namespace

double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

QColor readableOn(const QColor &wanted, const QColor &ground, double ratio)
{
    if (contrastRatio(wanted, ground) >= ratio)
        return wanted;
    const bool lighter = luminance(ground) < 0.18;
    QColor c = wanted.toHsl();
    for (int step = 0; step < 100; ++step) {
        const double l = qBound(0.0, c.lightnessF() + (lighter ? 0.02 : -0.02), 1.0);
        c.setHslF(c.hslHueF(), c.hslSaturationF(), l);
        if (contrastRatio(c, ground) >= ratio || l <= 0.0 || l >= 1.0)
            break;
    }
    return c.toRgb();
}

} // namespace nivora
