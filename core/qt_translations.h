// SPDX-License-Identifier: MIT
// Qt's own texts (the buttons of message boxes, the standard context menus)
// in the interface language: Qt's translations for Simplified and
// Traditional Chinese, none for English.
#pragma once

namespace nivora {

// Installs the translation for `langindex`, replacing the one installed
// before. A missing translation file leaves Qt's English texts.
void applyQtTranslations(int langindex);

} // namespace nivora
