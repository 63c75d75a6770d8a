// SPDX-License-Identifier: MIT
// The diagnostic summary's sources in the running program: the root
// helper's client for its lines and the last dial's log (asked without
// waiting, and never started for this), the kernel's route table read over
// rtnetlink on the collector's worker.
#pragma once

#include "diagnostic_collector.h"

namespace nivora {

namespace helper {
class HelperClient;
}

// Null: there is no helper in this run.
HelperDiagnostics helperDiagnostics(helper::HelperClient *client);
DiagnosticReaders systemReaders();

} // namespace nivora
