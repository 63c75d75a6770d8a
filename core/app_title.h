// SPDX-License-Identifier: MIT
// The application's title in the session's language.
#pragma once

#include <QString>

namespace nivora {

QString applicationTitle();

} // namespace nivora
