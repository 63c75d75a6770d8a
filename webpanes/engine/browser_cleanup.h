// SPDX-License-Identifier: MIT
// Wiping the embedded browser's traces when the client moves to another line.
// Both operations work on the profile the web panes share and return only
// once the browser engine has done the work, keeping the window responsive
// meanwhile: they wait through `wait`, the client's pumped wait (delay.h),
// in steps of a few milliseconds, a few seconds at most. A false result
// ends the calling rotation silently.
#pragma once

#include "web_panes.h"

class QWebEngineProfile;

namespace nivora {

// Ends the browser session (session cookies) and deletes every cookie of the
// profile. False when the profile is unavailable or the engine did not
// confirm the deletion in time.
bool cleancookies(QWebEngineProfile *profile, const PumpedWait &wait);

// Clears the HTTP cache and the visited links of the profile. False when the
// profile is unavailable or cached entries were still on disk at the end of
// the wait.
bool cleanurlcache(QWebEngineProfile *profile, const PumpedWait &wait);

} // namespace nivora
