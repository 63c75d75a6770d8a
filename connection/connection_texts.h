// SPDX-License-Identifier: MIT
// The longer messages of a connect, in the interface language.
#pragma once

#include <QString>

namespace nivora {

// Shown when the dial entry or its credentials cannot be written: a heading
// and six numbered items, a blank line between each.
QString connectionFailureText(const QString &reason = {});
// The reason's paragraph that ends such a text ("Reason: ..." after a blank
// line); empty without a reason.
QString reasonParagraph(const QString &reason);

// Shown by the first connect in mode 2 on a machine, before the tunnel
// service is set up.
QString firstL2tpUseText();

} // namespace nivora
