// SPDX-License-Identifier: MIT
#include "endpoint_names.h"

#include <QHash>

namespace nivora::refbackend {

namespace {

// Maps endpoints to short names and request paths to routes. The list here drives both the path
// table and the list of names, while endpointName supplies the text, so a new endpoint needs an
// entry in each. The table is built on the first lookup and only read afterwards. Two extra pages,
// which have no Endpoint value, are added by hand in both places.
constexpr Endpoint allEndpoints[] = {
    Endpoint::NetCheck,
    Endpoint::UserCheck,
    Endpoint::VpnList,
    Endpoint::FlushVpnList,
    Endpoint::RouteList,
    Endpoint::IpCheck,
    Endpoint::StatusCheck,
    Endpoint::DateCheck,
    Endpoint::Register,
    Endpoint::Recharge,
    Endpoint::MyPass,
    Endpoint::HotGames,
    Endpoint::GameList,
    Endpoint::MainTop,
    Endpoint::News,
    Endpoint::Apps,
    Endpoint::Help,
    Endpoint::Qa,
    Endpoint::UserNotice,
    Endpoint::Gg,
    Endpoint::Top,
};

QHash<QString, Route> buildTable()
{
    QHash<QString, Route> table;
    for (Endpoint e : allEndpoints) {
        const QString name = endpointName(e);
        if (!hasLanguageVariants(e)) {
            // An endpoint without variants is registered under a single path, with language index
            // 1.
            table.insert(endpointPath(e, 1), Route{name, e, 1});
            continue;
        }
        // Each variant gets its own path but shares the name, so a fault set on that name applies
        // to the three languages alike.
        for (int lang : {1, 2, 3})
            table.insert(endpointPath(e, lang), Route{name, e, lang});
    }
    // These pages carry no endpoint value, so code that receives a Route must check the optional
    // before using it.
    table.insert(QStringLiteral("/"), Route{SitePage, std::nullopt, 1});
    table.insert(PickedPath, Route{PickedPage, std::nullopt, 1});
    return table;
}

} // namespace

QString endpointName(Endpoint e)
{
    switch (e) {
    case Endpoint::NetCheck:
        return QStringLiteral("netcheck");
    case Endpoint::UserCheck:
        return QStringLiteral("usercheck");
    case Endpoint::VpnList:
        return QStringLiteral("vpnlist");
    case Endpoint::FlushVpnList:
        return QStringLiteral("flushvpnlist");
    case Endpoint::RouteList:
        return QStringLiteral("routelist");
    case Endpoint::IpCheck:
        return QStringLiteral("ipcheck");
    case Endpoint::StatusCheck:
        return QStringLiteral("statuscheck");
    case Endpoint::DateCheck:
        return QStringLiteral("datecheck");
    case Endpoint::Register:
        return QStringLiteral("register");
    case Endpoint::Recharge:
        return QStringLiteral("recharge");
    case Endpoint::MyPass:
        return QStringLiteral("mypass");
    case Endpoint::HotGames:
        return QStringLiteral("hotgames");
    case Endpoint::GameList:
        return QStringLiteral("gamelist");
    case Endpoint::MainTop:
        return QStringLiteral("maintop");
    case Endpoint::News:
        return QStringLiteral("news");
    case Endpoint::Apps:
        return QStringLiteral("apps");
    case Endpoint::Help:
        return QStringLiteral("help");
    case Endpoint::Qa:
        return QStringLiteral("qa");
    case Endpoint::UserNotice:
        return QStringLiteral("usernotice");
    case Endpoint::Gg:
        return QStringLiteral("gg");
    case Endpoint::Top:
        return QStringLiteral("top");
    }
    // Reached only for a value outside the cases above; the result is then an empty name.
    return {};
}

QStringList allEndpointNames()
{
    QStringList names;
    for (Endpoint e : allEndpoints)
        names.append(endpointName(e));
    // The control endpoint checks fault targets against this list, so leaving these two out would
    // make their faults impossible to set there.
    names << SitePage << PickedPage;
    return names;
}

std::optional<Route> routeForPath(const QString &path)
{
    // C++ runs the initialisation of a local static once even when several request threads arrive
    // together, and the constant table needs no lock after that.
    static const QHash<QString, Route> table = buildTable();
    const auto it = table.constFind(path);
    if (it == table.constEnd())
        return std::nullopt;
    return *it;
}

} // namespace nivora::refbackend
