// SPDX-License-Identifier: MIT
// Making the tunnel service take up "L2TP without IPsec": the setting is
// recorded, the running service is stopped and started again so it reads
// its configuration anew. The window stays responsive throughout: every
// wait is a pumped one.
#pragma once

#include "dial_platform.h"

namespace nivora::tunnel {

struct RestartTiming
{
    int betweenStartsMs = 1000; // between the two start requests
    int settleMs = 10000;       // after the last one
};

// Records the setting. Nothing more happens when the service is not
// running; otherwise it is stopped and asked to start twice, the second
// request a moment after the first (starting a running service is a no-op).
// False when the service was not found running.
bool restartrasservices(dial::DialPlatform &platform, const RestartTiming &timing = {});

} // namespace nivora::tunnel
