// SPDX-License-Identifier: MIT
#include "open_web_address.h"

#include "update_url.h"

#include <QDesktopServices>
#include <QLoggingCategory>
#include <QUrl>

Q_LOGGING_CATEGORY(lcDesktop, "nivora.desktop")

namespace nivora {

bool openWebAddress(const QString &address)
{
    const auto url = downloadUrl(address);
    if (!url) {
        qCWarning(lcDesktop).noquote() << "not opening" << address << "(not a web address)";
        return false;
    }
    return QDesktopServices::openUrl(*url);
}

} // namespace nivora
