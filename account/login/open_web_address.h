// SPDX-License-Identifier: MIT
// Handing addresses to the desktop.
#pragma once

#include <QString>

namespace nivora {

// Opens a web address with the user's default handler. Only http and https
// addresses are passed on: an address that came from the backend must not
// be able to start some other program.
bool openWebAddress(const QString &address);

} // namespace nivora
