// SPDX-License-Identifier: MIT
// The routes the client adds to and removes from the machine's IPv4 table:
// the game ranges of single-game mode, the bypass host route of all-traffic
// mode, and the default, server and DNS routes of stop-local mode.
//
// Each list has a fixed number of slots. A fill writes slots from index 0
// after emptying every destination; installs and removals look only at the
// slots that have a destination, in index order. No operation reports to
// the user and every refusal of the platform is ignored: a route that cannot
// be added or removed simply is not.
#pragma once

#include "net_platform.h"
#include "net_types.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace nivora {

struct SessionFields;

// One route as text. An empty destination means the slot holds no route.
struct Tmyrouter
{
    QString destionation;
    QString mask;
    QString gateway;

    bool operator==(const Tmyrouter &) const = default;
};

// A list of a fixed number of route slots. Only the slots up to the last
// one written are stored, the rest being empty: five of the six lists hold
// a route or two, and twenty thousand empty slots each made the window's
// start touch some eight megabytes for nothing. Reading a slot past the
// stored ones gives an empty slot; writing one stores the slots up to it.
class Tmyrouters
{
public:
    static constexpr qsizetype SlotCount = 20000;

    qsizetype size() const { return SlotCount; }
    const Tmyrouter &operator[](qsizetype i) const
    {
        Q_ASSERT(i >= 0 && i < SlotCount);
        return i < m_stored.size() ? m_stored[i] : emptySlot();
    }
    Tmyrouter &operator[](qsizetype i)
    {
        Q_ASSERT(i >= 0 && i < SlotCount);
        if (i >= m_stored.size()) {
            if (i >= m_stored.capacity())
                m_stored.reserve(qMin(SlotCount, qMax(i + 1, 2 * m_stored.capacity())));
            m_stored.resize(i + 1);
        }
        return m_stored[i];
    }
    // The stored slots, in index order; every slot after them is empty.
    auto begin() { return m_stored.begin(); }
    auto end() { return m_stored.end(); }
    auto begin() const { return m_stored.cbegin(); }
    auto end() const { return m_stored.cend(); }

private:
    static const Tmyrouter &emptySlot()
    {
        static const Tmyrouter empty;
        return empty;
    }

    QList<Tmyrouter> m_stored;
};

// The kind of row the client writes for a route it manages. The route
// lists were designed around a table whose rows say "direct route, managed
// statically"; on Linux whether a route goes through a next hop follows from
// its gateway, not its type, so the direct kind is a plain unicast route,
// and the statically managed kind is protocol "boot", the one `ip route add`
// gives an administrator's route. Every install that sets type or protocol
// takes them from here.
inline constexpr quint8 ManagedRouteType = net::RouteTypeUnicast;
inline constexpr quint8 ManagedRouteProtocol = net::ProtocolBoot;

// Interface indexes that name no interface. Routes carrying them are refused
// by the platform, which is what the callers rely on when a look-up fails.
inline constexpr quint32 NoAddressInterface = 65540000;
inline constexpr quint32 NoNeighbourInterface = 65540;

// A DNS server text as the adapters keep it, "first,second" or separated
// by blanks (as DHCP hands it out), cut into its servers; empty pieces
// between separators do not count. At most five.
QStringList splitDnsServers(const QString &serverText);

// Dotted quad to address; nullopt for anything else (empty text included).
std::optional<quint32> textaddr(const QString &text);

class RouteLists
{
public:
    static constexpr int SlotCount = int(Tmyrouters::SlotCount);

    // `session` supplies `routelistini`, `bypassaddr`, `dnsfirst` and
    // `dnssecond`; preparednsroutes writes the last two.
    RouteLists(net::NetPlatform &platform, SessionFields &session);

    Tmyrouters routerlist; // game ranges
    Tmyrouters routerlist2; // bypass host route
    Tmyrouters routerlistdef; // pattern of the local default routes to remove
    Tmyrouters routerlistdef2; // local default route to put back
    Tmyrouters routerlistip; // host route to the tunnel server
    Tmyrouters routerlistdns; // host routes to the local DNS servers
    QString routergwdef; // local gateway of the last bypass/default fill
    QString gwipdef; // local gateway as the DNS switching saw it
    quint32 ifindexdef = NoNeighbourInterface;

    // --- fills
    // The ranges of one game category through `clientAddress`, the tunnel's
    // address on this side. The all-games category of the interface
    // language leaves the list empty.
    void loadgameroutes(const QString &category, const QString &clientAddress, int langindex);
    void preparebypassroute();
    void preparedefaultroute();
    void preparerestoreroute();
    void prepareserverroute(const QString &address);
    // `serverText` is "first,second"; a blank-separated list (as DHCP hands
    // it out) is accepted too. Empty text keeps the servers already known.
    void preparednsroutes(const QString &serverText);

    // --- installs
    void addgameroutes();
    void addbypassroutes();
    void restoredefaultroute();
    void addserverroute();
    void adddnsroutes();

    // --- removals: every route whose destination is listed, whatever else
    void delgameroutes();
    void delbypassroutes();
    void deldefaultroutes();
    void delserverroute();
    void deldnsroutes();

    // --- look-ups
    QString firstroutegateway();
    // Interface owning the local address `address`; NoAddressInterface when none.
    quint32 findifbyaddr(const QString &address);
    // Interface on which `address` is a neighbour, else the interface of a
    // route through it; NoNeighbourInterface when neither is known.
    quint32 findifbyneighbour(const QString &address);

private:
    enum class Field { Template, Managed };
    // Host routes of the uplink (bypass, server, DNS) to a host on a
    // network of this machine name its interface instead of the gateway.
    enum class HostOnLink { ThroughGateway, Direct };
    // `ifindex` is asked only once the list is known to hold a route.
    void install(const Tmyrouters &list, const std::function<quint32()> &ifindex, Field type, Field protocol,
                 HostOnLink onLink = HostOnLink::ThroughGateway);
    // The interface whose network holds `destination`, if any.
    std::optional<int> localNetworkInterface(quint32 destination);
    void remove(const Tmyrouters &list);
    static void clear(Tmyrouters &list);

    net::NetPlatform &m_platform;
    SessionFields &m_session;
};

} // namespace nivora
