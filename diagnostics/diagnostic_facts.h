// SPDX-License-Identifier: MIT
// The facts of the diagnostic summary, each from what the program has at
// hand: the environment, the session's record, the route table and
// resolv.conf as read. Plain functions; the reading itself is the
// collector's.
#pragma once

#include "net_types.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>

namespace nivora {

struct SessionState;

// The desktop session: XDG_SESSION_TYPE, whether WAYLAND_DISPLAY and DISPLAY
// are set, the desktop, and the platform Qt runs on.
QString sessionDescription(const QProcessEnvironment &env, const QString &qtPlatform);

// "1 (PPTP)" or "2 (L2TP)".
QString modeDescription(int mode);

// What the session's routing did: all traffic or a game's ranges, the
// routes it set, the network lock, the DNS switch.
QStringList routingFacts(const SessionState &state);

// The DNS servers the session chose and found, and resolv.conf's nameservers.
QStringList dnsFacts(const SessionState &state, const QByteArray &resolvConf);

// The IPv4 main table as a person reads it ("0.0.0.0/1 via 10.64.0.1 dev
// ppp0 proto 4 metric 0"): the default routes and those through the
// tunnels (ppp*) first, then the rest, at most `limit` rows in all, then
// how many routes each interface has.
QStringList describeRoutes(const QList<net::RouteRow> &rows, const std::function<QString(int)> &interfaceName,
                           int limit = 40);

} // namespace nivora
