// SPDX-License-Identifier: MIT
// What the latency tests say when no echo can be sent at all.
#pragma once

#include <QString>

namespace nivora {

// Why no latency can be measured and what helps, in the interface language.
QString echoUnavailableText();

} // namespace nivora
