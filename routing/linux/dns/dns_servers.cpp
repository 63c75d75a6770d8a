// SPDX-License-Identifier: MIT
#include "dns_servers.h"

#include <cerrno>

namespace nivora::net {

// Turns server texts into IPv4 numbers in the order given, stopping at the first bad one, so the
// caller gets the whole list or an EINVAL refusal.
std::variant<QList<quint32>, OpResult> checkDnsServers(const QStringList &servers, bool allowEmpty)
{
    if (servers.isEmpty() && !allowEmpty)
        return OpResult::failure(EINVAL, QStringLiteral("no DNS server given"));
    if (servers.size() > MaxDnsServers)
        return OpResult::failure(EINVAL,
            QStringLiteral("at most %1 DNS servers can be set, %2 given").arg(MaxDnsServers).arg(servers.size()));
    QList<quint32> out;
    out.reserve(servers.size());
    for (const QString &s : servers) {
        const auto address = parseDottedQuad(s);
        // Quoting at most 64 characters keeps a long bad entry from swelling the message.
        if (!address)
            return OpResult::failure(EINVAL, QStringLiteral("not an IPv4 address: \"%1\"").arg(s.left(64)));
        out.append(*address);
    }
    return out;
}

} // namespace nivora::net
