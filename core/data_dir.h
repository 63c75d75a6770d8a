// SPDX-License-Identifier: MIT
// Where the programs find their read-only data (share/nivora).
#pragma once

#include <QString>

namespace nivora {

// The full path of `relative` below the first data directory that holds it:
// $NIVORA_DATA_DIR, then <program dir>/../share/nivora, then the installed
// share/nivora. Empty when none has it.
QString dataFile(const QString &relative);

} // namespace nivora
