// SPDX-License-Identifier: MIT
// The tunnel's quality in words, in the interface language: for the graph's
// corner and its accessible description, and the tray icon's tooltip.
#pragma once

#include "quality_series.h"

#include <QString>

namespace nivora {

// "Latency 42 ms, jitter 3 ms, loss 0%" (the round trip in whole
// milliseconds, "—" while the last echo was lost or before the first).
QString qualitySummary(const QualitySeries &series);
// The round trip alone, "42 ms", or "—".
QString latencyText(const QualitySeries &series);

} // namespace nivora
