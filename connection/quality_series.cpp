// SPDX-License-Identifier: MIT
#include "quality_series.h"

#include <cmath>

namespace nivora {

// Keeps a time-ordered list of samples and a running jitter. The jitter is updated as each sample
// arrives, so it still reflects samples that have since expired, while the current round trip and
// the loss share are worked out from the list when asked for.
void QualitySeries::add(const QualitySample &sample)
{
    if (sample.roundTripMs) {
        // Consecutive replies only: a loss breaks the pair.
        if (m_lastReply && !m_lastLost)
            m_jitter += (std::abs(*sample.roundTripMs - *m_lastReply) - m_jitter) / 16.0;
        m_lastReply = sample.roundTripMs;
        m_lastLost = false;
    } else {
        // The last reply is kept, but the flag stops the next one from pairing with it: 40, lost,
        // 56 leaves the jitter alone, while 40, 56 moves it from 0 to 1.
        m_lastLost = true;
    }
    m_samples.append(sample);
    // About 600 samples: dropping from the front costs nothing worth saving.
    qsizetype expired = 0;
    while (expired < m_samples.size() && m_samples[expired].atMs < sample.atMs - KeptMs)
        ++expired;
    m_samples.remove(0, expired);
}

void QualitySeries::clear()
{
    m_samples.clear();
    m_lastReply.reset();
    m_jitter = 0;
    m_lastLost = false;
}

std::optional<double> QualitySeries::current() const
{
    if (m_samples.isEmpty())
        return std::nullopt;
    return m_samples.constLast().roundTripMs;
}

std::optional<double> QualitySeries::lossLastMinute() const
{
    if (m_samples.isEmpty())
        return std::nullopt;
    const qint64 from = m_samples.constLast().atMs - LossWindowMs;
    int total = 0, lost = 0;
    for (qsizetype i = m_samples.size() - 1; i >= 0 && m_samples[i].atMs > from; --i) {
        ++total;
        if (!m_samples[i].roundTripMs)
            ++lost;
    }
    // The last sample always lies inside its own window, so total is at least 1.
    return double(lost) / total;
}

} // namespace nivora
