// SPDX-License-Identifier: MIT
// Pumped waits: the window keeps painting and its timers keep running while
// the caller waits. Nothing on the user-interface thread sleeps.
#pragma once

namespace nivora {

// Waits `ms` milliseconds while processing events. Returns early (false)
// when the application is quitting; true when the whole time has passed.
bool delayms(int ms);

// Lets the window paint what was just set, and due timers run, once; user
// input waits. For a long step that should not hide what came before it.
void showPending();

} // namespace nivora
