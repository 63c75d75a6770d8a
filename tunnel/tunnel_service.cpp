// SPDX-License-Identifier: MIT
#include "tunnel_service.h"

#include "delay.h"

#include <QLoggingCategory>

// Runs the restart as one sequence of record, stop, start, wait, start and wait, whose result
// tells only whether the stop succeeded; a failed recording or start is just logged.
Q_LOGGING_CATEGORY(lcService, "nivora.tunnel.service")

namespace nivora::tunnel {

bool restartrasservices(dial::DialPlatform &platform, const RestartTiming &timing)
{
    // The setting first, whatever the service does next.
    const net::OpResult recorded = platform.prohibitIpsec();
    if (!recorded.ok)
        qCWarning(lcService).noquote() << "cannot record L2TP without IPsec:" << recorded.error;
    if (!platform.stopTunnelService())
        return false;
    const net::OpResult first = platform.startTunnelService();
    delayms(timing.betweenStartsMs);
    const net::OpResult second = platform.startTunnelService();
    // One accepted request is enough, so a refused first start followed by a good second logs
    // nothing.
    if (!first.ok && !second.ok)
        qCWarning(lcService).noquote() << "the tunnel service did not start:" << second.error;
    delayms(timing.settleMs);
    return true;
}

} // namespace nivora::tunnel
