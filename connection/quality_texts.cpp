// SPDX-License-Identifier: MIT
#include "quality_texts.h"

#include "language.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace nivora {

// Turns a series into short texts with whole numbers. qualitySummary reuses latencyText, so a lost
// last echo shows the same dash in both; a loss share of 0.05 becomes 5, and no samples count as
// 0.
QString latencyText(const QualitySeries &series)
{
    const auto now = series.current();
    return now ? QString::number(qint64(std::lround(*now))) + u" ms"_s : u"—"_s;
}

QString qualitySummary(const QualitySeries &series)
{
    const auto loss = series.lossLastMinute();
    return txt(u"Latency %1, jitter %2 ms, loss %3%", u"延迟 %1，抖动 %2 ms，丢包 %3%")
        .arg(latencyText(series))
        .arg(qint64(std::lround(series.jitterMs())))
        .arg(loss ? qint64(std::lround(*loss * 100)) : 0);
}

} // namespace nivora
