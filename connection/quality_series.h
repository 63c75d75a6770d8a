// SPDX-License-Identifier: MIT
// The tunnel's quality as the echoes through it measured it: one sample
// about every second, a round trip or a loss, kept for ten minutes. From the
// samples: the current round trip, the jitter as RTP receivers estimate it
// (RFC 3550, 6.4.1: J += (|D| - J) / 16, D the difference of two consecutive
// round trips; a loss between them does not count as a difference), and the
// share of echoes lost over the last minute.
#pragma once

#include <QList>

#include <optional>

namespace nivora {

struct QualitySample
{
    qint64 atMs = 0;                 // a monotonic time of the echo
    std::optional<double> roundTripMs; // none: lost
};

class QualitySeries
{
public:
    static constexpr qint64 KeptMs = 10 * 60 * 1000;
    static constexpr qint64 LossWindowMs = 60 * 1000;

    // A sample, in time order; samples older than KeptMs before it go.
    void add(const QualitySample &sample);
    void clear();

    const QList<QualitySample> &samples() const { return m_samples; }
    // The last sample's round trip; none when it was lost or there is none.
    std::optional<double> current() const;
    // RFC 3550's running estimate over every pair of consecutive replies so
    // far (0 before the second reply).
    double jitterMs() const { return m_jitter; }
    // Lost echoes among those of the last minute before the last sample, as
    // a share 0-1; none without samples.
    std::optional<double> lossLastMinute() const;

private:
    QList<QualitySample> m_samples;
    std::optional<double> m_lastReply;
    double m_jitter = 0;
    bool m_lastLost = false;
};

} // namespace nivora
