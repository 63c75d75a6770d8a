// SPDX-License-Identifier: MIT
// The keys the rotation hotkey may use, by the names the settings store keeps.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace nivora {

// "F6" to "F12", "HOME" and "END", in the order the settings window offers them.
QStringList hotkeyNames();

// The X keysym of a hotkey name; nothing for any other text.
std::optional<std::uint32_t> hotkeyKeysym(const QString &name);

} // namespace nivora
