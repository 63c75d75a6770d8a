// SPDX-License-Identifier: MIT
#include "update_url.h"

namespace nivora {

std::optional<QUrl> downloadUrl(const QString &updateurl)
{
    const QUrl url(updateurl, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    if (url.scheme() != u"http" && url.scheme() != u"https")
        return std::nullopt;
    return url;
}

} // namespace nivora
