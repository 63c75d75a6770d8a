// SPDX-License-Identifier: MIT
// Which line a Connect of the control interface means, checked against the
// line list before anything is started: an empty area or line is the
// window's choice (a newly chosen area's first line, as the window selects
// it), names match as the connect's own look-up matches them (without
// regard to case) and come back as the list spells them, and mode 2 only
// for a line that accepts it.
#pragma once

#include "control_target.h"
#include "ini_document.h"

namespace nivora::control {

// `mode`: 0 the window's, 1 or 2. On success `chosen` holds the line as the
// window is to select it.
Outcome chooseLine(const IniDocument &lines, const QString &area, const QString &line, quint32 mode,
                   const ChosenLine &window, ChosenLine &chosen);

} // namespace nivora::control
