// SPDX-License-Identifier: MIT
// The texts the backend answers with, built from its data. Pure functions:
// no state, no I/O. Texts are returned as Unicode; the HTTP layer sends them
// in GBK.
#pragma once

#include "data_set.h"

#include <QString>

#include <optional>

namespace nivora::refbackend {

// localip-bypassaddr|version-updatemode-routelistflag|host|(updateurl)|rotationallow
// `peer` stands in for an empty localip, `self` for an empty host.
QString discoveryReply(const DiscoveryConfig &config, const QString &peer, const QString &self);

// The line-list document: one section per area, "name=encoded,rate,mode2,kind".
// The Traditional variant (langindex 3) shows area and line names and rates
// in Traditional characters.
QString lineListDocument(const QList<Area> &areas, int langindex);

// The name of the all-games entry, the first section of the route list.
QString allGamesSection(int langindex);

// The route-list document: the all-games entry, then one section per game
// with "key=destination|mask".
QString routeListDocument(const QList<RouteCategory> &routes, int langindex);

// The IP-check reply for a line and the user asking. Nothing when the reply
// would not read back as the configured credentials (a name the codec cannot
// carry, or encoded text that happens to hold a separator).
std::optional<QString> ipCheckReply(const Line &line, const QString &loginuser);

// The account information of a successful user check, in the language of
// the endpoint.
QString accountText(const Account &account, int langindex);

// "剩余天数:N", its Traditional form, or "remaind day:N".
QString remainingDaysReply(qint64 days, int langindex);

} // namespace nivora::refbackend
