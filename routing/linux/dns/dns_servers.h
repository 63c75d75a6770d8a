// SPDX-License-Identifier: MIT
// The server lists a DNS backend accepts.
#pragma once

#include "net_types.h"

#include <QStringList>

#include <variant>

namespace nivora::net {

// glibc reads at most three nameservers; resolved takes more, but nothing
// here needs them.
inline constexpr int MaxDnsServers = 3;

// The servers as normalised dotted quads ("010.1.1.1" would be read as octal
// by inet_aton, so it is written "10.1.1.1"), or the refusal. An empty list
// is refused unless `allowEmpty`.
std::variant<QList<quint32>, OpResult> checkDnsServers(const QStringList &servers, bool allowEmpty);

} // namespace nivora::net
