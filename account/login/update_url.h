// SPDX-License-Identifier: MIT
// The download address of a new version comes from the backend and is handed
// to the desktop's URL handler, which would as readily open a local file or
// start another program for it. Only web addresses are passed on.
#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace nivora {

// `updateurl` as an address to open: an absolute http or https URL with a
// host. Anything else (empty, a relative address, file:, a custom scheme)
// gives nothing.
std::optional<QUrl> downloadUrl(const QString &updateurl);

} // namespace nivora
