// SPDX-License-Identifier: MIT
#include "helper_diagnostics.h"

#include "helper_client.h"
#include "linux_net_platform.h"

namespace nivora {

HelperDiagnostics helperDiagnostics(helper::HelperClient *client)
{
    if (!client)
        return {};
    HelperDiagnostics h;
    h.logTail = [client](int lines, auto done) { client->logTail(lines, std::move(done)); };
    h.lastDialLog = [client](auto done) { client->lastDialLog(std::move(done)); };
    return h;
}

DiagnosticReaders systemReaders()
{
    DiagnosticReaders readers;
    // A platform of its own on the worker: reads need no helper.
    readers.routeTable = [] { return net::LinuxNetPlatform().routeTable(); };
    return readers;
}

} // namespace nivora
