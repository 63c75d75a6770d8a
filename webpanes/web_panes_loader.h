// SPDX-License-Identifier: MIT
// The client's end of the browser module (web_panes.h): where the module
// is, and loading it once. The module runs with the user's rights and sees
// every page, so it is taken from one place only, fixed when the program
// was built: the build tree's module for the program in the build tree's
// bin/, the installed one for any other program. Never from a place the
// environment, the working directory or the program's own neighbourhood
// would name.
#pragma once

#include <QString>

namespace nivora {

class WebPanes;

// The module's file for the program in `programDir`.
QString webPanesModulePath(const QString &programDir);

// The module, loaded at the first call (once the application object is
// made). Null when it cannot be loaded: the log says why, once, and it is
// not tried again.
WebPanes *loadWebPanes();
// The module if loadWebPanes() has loaded it; null otherwise (without
// loading it).
WebPanes *loadedWebPanes();

// Tests: the next load takes the module from `path` instead of the fixed
// place, and a failed load is forgotten. Nothing changes once a module is
// loaded (a loaded module stays).
void loadWebPanesForTestsFrom(const QString &path);

} // namespace nivora
