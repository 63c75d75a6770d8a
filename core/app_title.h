// SPDX-License-Identifier: MIT
// The application's title in the session's language, and its id.
#pragma once

#include <QString>

namespace nivora {

QString applicationTitle();
// "org.nivora.Nivora": the launcher's name (without ".desktop") and the
// icon's name in the icon theme.
QString applicationId();

} // namespace nivora
