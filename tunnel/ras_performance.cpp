// SPDX-License-Identifier: MIT
#include "ras_performance.h"

namespace nivora::tunnel {

// Measures traffic by subtraction: a reset stores the helper's running totals with the handle they
// belong to, and a later reading takes them off. The handle must be in slot 1 before either call.
RasPerformance::RasPerformance(dial::DialPlatform &platform)
    : m_platform(platform)
{
}

void RasPerformance::GetPerfStats()
{
    fPerfXmitCur[0] = 0;
    fPerfRecvCur[0] = 0;
    const quint32 handle = fPerfRasConn[1];
    if (handle == 0)
        return;
    const dial::LinkStatus status = m_platform.linkStatus(handle);
    if (status.state != dial::StateConnected)
        return;
    // A baseline taken for another handle is ignored, so a new dial shows its full totals until
    // the next reset.
    const bool based = m_baseHandle == handle;
    const quint64 sentBase = based ? m_baseSent : 0;
    const quint64 receivedBase = based ? m_baseReceived : 0;
    // The counters are unsigned: 300 sent against a base of 500 gives 0 instead of wrapping round.
    fPerfXmitCur[0] = status.bytesSent >= sentBase ? status.bytesSent - sentBase : 0;
    fPerfRecvCur[0] = status.bytesReceived >= receivedBase ? status.bytesReceived - receivedBase : 0;
}

void RasPerformance::ResetPerfStats()
{
    fPerfXmitCur[0] = 0;
    fPerfRecvCur[0] = 0;
    m_baseHandle = fPerfRasConn[1];
    m_baseSent = 0;
    m_baseReceived = 0;
    if (m_baseHandle == 0)
        return;
    const dial::LinkStatus status = m_platform.linkStatus(m_baseHandle);
    if (status.state == dial::StateConnected) {
        m_baseSent = status.bytesSent;
        m_baseReceived = status.bytesReceived;
    }
}

} // namespace nivora::tunnel
