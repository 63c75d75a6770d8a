// SPDX-License-Identifier: MIT
// rasper: traffic of one dial. Slot 1 of fPerfRasConn names the dial that
// is measured; GetPerfStats puts its bytes sent and received since the last
// ResetPerfStats into slot 0 of fPerfXmitCur and fPerfRecvCur.
#pragma once

#include "dial_platform.h"

#include <array>

namespace nivora::tunnel {

class RasPerformance
{
public:
    explicit RasPerformance(dial::DialPlatform &platform);

    std::array<quint32, 2> fPerfRasConn {};
    std::array<quint64, 1> fPerfXmitCur {};
    std::array<quint64, 1> fPerfRecvCur {};

    void GetPerfStats();
    // From now on the counters of the measured dial count from zero.
    void ResetPerfStats();

private:
    dial::DialPlatform &m_platform;
    quint32 m_baseHandle = 0;
    quint64 m_baseSent = 0;
    quint64 m_baseReceived = 0;
};

} // namespace nivora::tunnel
