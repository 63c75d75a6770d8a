// SPDX-License-Identifier: MIT
// Simplified -> Traditional Chinese, one character for one character.
#pragma once

#include <QString>
#include <QStringView>

namespace nivora {

// Every Simplified character with a Traditional form is replaced by it; all
// other characters stay. The result always has the input's length. When the
// character table cannot be loaded the text is returned unchanged.
QString toTraditional(QStringView simplified);

// True when the character table was found and loaded.
bool traditionalAvailable();

} // namespace nivora
