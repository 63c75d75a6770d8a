// SPDX-License-Identifier: MIT
// Short names of the backend's endpoints, as the request log shows them and
// as faults are set, and the mapping from a request path to its endpoint.
//   netcheck usercheck vpnlist flushvpnlist routelist ipcheck statuscheck
//   datecheck register recharge mypass hotgames gamelist maintop news apps
//   help qa usernotice gg top
// plus two pages of this server only: "site" (the top-up site's front page,
// "/") and "picked" (the page a game link on the game pages leads to).
#pragma once

#include "endpoints.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace nivora::refbackend {

// A request path resolved to what it asks for.
struct Route
{
    QString name; // short name, see above
    std::optional<Endpoint> endpoint; // empty for "site" and "picked"
    int langindex = 1; // 2 for "_en" paths, 3 for "_tw", else 1
};

inline const QString SitePage = QStringLiteral("site");
inline const QString PickedPage = QStringLiteral("picked");
inline const QString PickedPath = QStringLiteral("/sysadmin/gameapi/pickednv189.php");

QString endpointName(Endpoint e);

// Every name above.
QStringList allEndpointNames();

// The route of an exact path (no query), or nothing for an unknown path.
std::optional<Route> routeForPath(const QString &path);

} // namespace nivora::refbackend
