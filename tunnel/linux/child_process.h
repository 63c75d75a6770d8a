// SPDX-License-Identifier: MIT
// Programs the dialer starts: no inherited descriptors beyond standard ones,
// a fixed environment, and ended by the kernel when the helper itself dies.
#pragma once

#include <QProcess>

namespace nivora::dial {

// Prepares `process` so that the child gets SIGTERM when this process dies
// and starts in its own process group.
void prepareChild(QProcess &process);

} // namespace nivora::dial
