// SPDX-License-Identifier: MIT
#include "route_lists.h"

#include "fields.h"
#include "host_info.h"
#include "language.h"
#include "session_state.h"

#include <QHash>
#include <QRegularExpression>

namespace nivora {

namespace {

const QString HostMask = QStringLiteral("255.255.255.255");
const QString AnyAddress = QStringLiteral("0.0.0.0");

// DHCP hands its servers out separated by blanks; turned into commas they
// cut like a typed list, and "a, b" still gives a and b because empty
// pieces between separators do not count.
QString dnsServerList(const QString &serverText)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QString list = serverText.trimmed();
    list.replace(blanks, QStringLiteral(","));
    return list;
}

} // namespace

QStringList splitDnsServers(const QString &serverText)
{
    if (serverText.trimmed().isEmpty())
        return {};
    QStringList servers = splitfields(dnsServerList(serverText), u",", 5);
    servers.removeAll(QString());
    return servers;
}

std::optional<quint32> textaddr(const QString &text)
{
    // Addresses are carried in host byte order throughout the platform layer.
    return net::parseDottedQuad(text);
}

RouteLists::RouteLists(net::NetPlatform &platform, SessionFields &session)
    : m_platform(platform)
    , m_session(session)
{
}

void RouteLists::clear(Tmyrouters &list)
{
    for (Tmyrouter &slot : list)
        slot.destionation.clear();
}

// --- fills

void RouteLists::loadgameroutes(const QString &category, const QString &clientAddress, int langindex)
{
    clear(routerlist);
    if (category == textFor(langindex, u"global", u"全部游戏"))
        return;
    m_session.routelistini.forEachValue(category, [&](qsizetype n, QStringView value) {
        if (n >= SlotCount)
            return false;
        const QVarLengthArray<QStringView, 8> fields = splitfieldViews(value, u"|", 10);
        // The key's position, not its name, picks the slot, so a bad value
        // leaves a gap rather than moving the ranges after it.
        if (!fields[0].isEmpty() && !fields[1].isEmpty())
            routerlist[n] = {fields[0].toString(), fields[1].toString(), clientAddress};
        return true;
    });
}

void RouteLists::preparebypassroute()
{
    clear(routerlist2);
    routergwdef = firstroutegateway();
    routerlist2[0] = { m_session.bypassaddr, HostMask, routergwdef };
    ifindexdef = findifbyneighbour(routergwdef);
}

void RouteLists::preparedefaultroute()
{
    clear(routerlistdef);
    routergwdef = firstroutegateway();
    routerlistdef[0] = { AnyAddress, AnyAddress, routergwdef };
    ifindexdef = findifbyneighbour(routergwdef);
}

void RouteLists::preparerestoreroute()
{
    clear(routerlistdef2);
    routerlistdef2[0] = { AnyAddress, AnyAddress, routergwdef };
}

void RouteLists::prepareserverroute(const QString &address)
{
    clear(routerlistip);
    routerlistip[0] = { address, HostMask, routergwdef };
}

void RouteLists::preparednsroutes(const QString &serverText)
{
    clear(routerlistdns);
    if (!serverText.trimmed().isEmpty()) {
        const QStringList fields = splitfields(dnsServerList(serverText), u",", 5);
        m_session.dnsfirst = fields[0];
        m_session.dnssecond = fields[1];
    }
    routerlistdns[0] = { m_session.dnsfirst, HostMask, routergwdef };
    routerlistdns[1] = { m_session.dnssecond, HostMask, routergwdef };
}

// --- installs

std::optional<int> RouteLists::localNetworkInterface(quint32 destination)
{
    const auto table = m_platform.addressTable();
    if (!table)
        return std::nullopt;
    for (const net::LocalAddress &a : *table) {
        // A point-to-point address (a tunnel's) makes no network.
        if (a.mask == 0xffffffffu || a.mask == 0)
            continue;
        if ((destination & a.mask) == (a.address & a.mask))
            return a.ifindex;
    }
    return std::nullopt;
}

void RouteLists::install(const Tmyrouters &list, const std::function<quint32()> &ifindex, Field type, Field protocol,
                         HostOnLink onLink)
{
    const auto table = m_platform.routeTable();
    if (!table || table->isEmpty())
        return;
    // The first row of the table lends every field the list does not set:
    // metric and table above all.
    const net::RouteRow templ = table->first();
    if (list[0].destionation.isEmpty())
        return;
    const int index = int(ifindex());

    QList<net::RouteRow> rows;
    for (const Tmyrouter &slot : list) {
        if (slot.destionation.isEmpty())
            continue;
        const auto destination = textaddr(slot.destionation);
        const auto mask = textaddr(slot.mask);
        const auto gateway = textaddr(slot.gateway);
        // A list that came over the network must not be able to install a
        // route nobody asked for, so a row with any garbled address is left out.
        if (!destination || !mask || !gateway)
            continue;
        net::RouteRow row = templ;
        row.destination = *destination;
        row.mask = *mask;
        row.gateway = *gateway;
        row.ifindex = index;
        if (type == Field::Managed)
            row.type = ManagedRouteType;
        if (protocol == Field::Managed)
            row.protocol = ManagedRouteProtocol;
        // A host on a network of this machine is reached without the
        // gateway, which may not carry traffic back onto the network it
        // came from: its route names the interface alone.
        if (onLink == HostOnLink::Direct && row.mask == 0xffffffffu)
            if (const auto local = localNetworkInterface(row.destination)) {
                row.gateway = 0;
                row.ifindex = *local;
            }
        rows.append(row);
    }
    // One batch: a game list can hold twenty thousand ranges.
    if (!rows.isEmpty())
        m_platform.createRoutes(rows);
}

void RouteLists::addgameroutes()
{
    // The game ranges go through the interface that owns the client address.
    install(
        routerlist, [this] { return findifbyaddr(routerlist[0].gateway); }, Field::Managed, Field::Template);
}

void RouteLists::addbypassroutes()
{
    install(
        routerlist2, [this] { return findifbyneighbour(routerlist2[0].gateway); }, Field::Template, Field::Template,
        HostOnLink::Direct);
}

void RouteLists::restoredefaultroute()
{
    install(
        routerlistdef2, [this] { return ifindexdef; }, Field::Managed, Field::Managed);
}

void RouteLists::addserverroute()
{
    install(
        routerlistip, [this] { return ifindexdef; }, Field::Managed, Field::Managed, HostOnLink::Direct);
}

void RouteLists::adddnsroutes()
{
    install(
        routerlistdns, [this] { return ifindexdef; }, Field::Managed, Field::Managed, HostOnLink::Direct);
}

// --- removals

void RouteLists::remove(const Tmyrouters &list)
{
    const auto table = m_platform.routeTable();
    if (!table)
        return;
    // How many slots name each destination. A row is submitted once per
    // matching slot, and a slot's order among the others does not change
    // what is submitted, so counting avoids a table-by-list scan that would
    // take minutes with a full game list installed.
    QHash<quint32, int> matches;
    for (const Tmyrouter &slot : list) {
        if (slot.destionation.isEmpty())
            continue;
        if (const auto destination = textaddr(slot.destionation))
            ++matches[*destination];
    }
    if (matches.isEmpty())
        return;

    QList<net::RouteRow> rows;
    for (net::RouteRow row : *table) {
        const int count = matches.value(row.destination);
        if (count == 0)
            continue;
        // Type and protocol zero match any route to that destination, so the
        // row removes the route it was read from whatever the kernel says
        // its kind is.
        row.type = 0;
        row.protocol = 0;
        for (int i = 0; i < count; ++i)
            rows.append(row);
    }
    if (!rows.isEmpty())
        m_platform.deleteRoutes(rows);
}

void RouteLists::delgameroutes()
{
    remove(routerlist);
}
void RouteLists::delbypassroutes()
{
    remove(routerlist2);
}
void RouteLists::deldefaultroutes()
{
    remove(routerlistdef);
}
void RouteLists::delserverroute()
{
    remove(routerlistip);
}
void RouteLists::deldnsroutes()
{
    remove(routerlistdns);
}

// --- look-ups

QString RouteLists::firstroutegateway()
{
    return nivora::firstroutegateway(m_platform);
}

quint32 RouteLists::findifbyaddr(const QString &address)
{
    const auto table = m_platform.addressTable();
    if (!table)
        return NoAddressInterface;
    // Compared as text: dottedQuad writes no blanks, and an address given
    // with blanks or leading zeros matches nothing.
    for (const net::LocalAddress &a : *table) {
        if (net::dottedQuad(a.address) == address)
            return quint32(a.ifindex);
    }
    return NoAddressInterface;
}

quint32 RouteLists::findifbyneighbour(const QString &address)
{
    if (const auto table = m_platform.neighbourTable())
        for (const net::Neighbour &n : *table) {
            if (net::dottedQuad(n.address) == address)
                return quint32(n.ifindex);
        }
    // A gateway this machine has not spoken to since its link came up (or
    // since the cache was flushed) is no neighbour yet; the route through
    // it names its interface all the same. Without this the host routes of
    // stop-local would name no interface, and the dial, with the default
    // routes gone, could not reach its server.
    if (const auto gateway = textaddr(address))
        if (const auto routes = m_platform.routeTable())
            for (const net::RouteRow &r : *routes)
                if (r.gateway == *gateway && r.ifindex > 0)
                    return quint32(r.ifindex);
    return NoNeighbourInterface;
}

} // namespace nivora
