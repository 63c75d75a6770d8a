// SPDX-License-Identifier: MIT
// Who the helper agrees to serve.
#pragma once

#include <QString>

namespace nivora::helper {

// Checks that `fd` is a connected Unix stream socket whose peer is the
// process that started the helper (its parent) and belongs to the user who
// started it: the user pkexec names, or, started directly, the helper's own
// real user. Returns what is wrong, empty when all is well.
QString checkPeer(int fd);

} // namespace nivora::helper
