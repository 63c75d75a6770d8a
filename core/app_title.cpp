// SPDX-License-Identifier: MIT
#include "app_title.h"

#include "language.h"

namespace nivora {

// Goes through txt(), so each call follows the session's language at that moment.
QString applicationTitle()
{
    return txt(u"Nivora Network Game Client v18.9", u"Nivora网游加速器(商业正式版) v18.9");
}

QString applicationId() { return QStringLiteral("org.nivora.Nivora"); }

} // namespace nivora
