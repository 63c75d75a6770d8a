// SPDX-License-Identifier: MIT
// The routes that make a link carry all IPv4 traffic, for a dial whose entry
// uses the remote network's default gateway.
//
// Two halves of the address space, 0.0.0.0/1 and 128.0.0.0/1, through the
// link: each is more specific than any default route, so they win over the
// uplink's default without touching it, and they vanish with the link's
// interface, so a pppd that is killed loses nothing of the machine's own.
// Everything more specific than /1 stays where it was: directly connected
// networks, the bypass route, stop-local's host routes. The tunnel server
// itself must keep its way around the tunnel, or the tunnel would carry its
// own packets: when the only route to it is a default (or a /1), it gets a
// host route along that route first.
#pragma once

#include "net_types.h"

#include <QList>

namespace nivora::helper {

// `table`: the main table as it is now; `localAddresses`: this machine's
// own addresses; `tunnelIfindex`: the link's interface; `server`: the
// address the link was dialled to. The rows come in the order to create
// them (the server's host route first) and as they are to be removed.
QList<net::RouteRow> allTrafficRoutes(const QList<net::RouteRow> &table, const QList<quint32> &localAddresses,
                                      int tunnelIfindex, quint32 server);

} // namespace nivora::helper
