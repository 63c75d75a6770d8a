// SPDX-License-Identifier: MIT
#include "resolved_types.h"

#include <QDBusMetaType>

namespace nivora::net::resolved {

// Lets QtDBus carry a link's DNS servers and domains: registerTypes makes the structures and their
// lists known, and the stream operators then pack and unpack them.
void registerTypes()
{
    // The initialiser of a local static runs once, even when several threads arrive together.
    static const bool done = [] {
        qDBusRegisterMetaType<DnsServer>();
        qDBusRegisterMetaType<DnsServers>();
        qDBusRegisterMetaType<Domain>();
        qDBusRegisterMetaType<Domains>();
        return true;
    }();
    Q_UNUSED(done);
}

QDBusArgument &operator<<(QDBusArgument &arg, const DnsServer &server)
{
    arg.beginStructure();
    // The order is the wire order of (iay), family first; the reading operator must follow it.
    arg << server.family << server.address;
    arg.endStructure();
    return arg;
}

const QDBusArgument &operator>>(const QDBusArgument &arg, DnsServer &server)
{
    arg.beginStructure();
    arg >> server.family >> server.address;
    arg.endStructure();
    return arg;
}

QDBusArgument &operator<<(QDBusArgument &arg, const Domain &domain)
{
    arg.beginStructure();
    arg << domain.name << domain.routingOnly;
    arg.endStructure();
    return arg;
}

const QDBusArgument &operator>>(const QDBusArgument &arg, Domain &domain)
{
    arg.beginStructure();
    arg >> domain.name >> domain.routingOnly;
    arg.endStructure();
    return arg;
}

} // namespace nivora::net::resolved
