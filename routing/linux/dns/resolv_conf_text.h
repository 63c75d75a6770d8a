// SPDX-License-Identifier: MIT
// Reading and rewriting the nameserver lines of a resolv.conf text. Only the
// nameserver lines are touched; comments, search, options and any other
// lines stay as they are.
#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>

namespace nivora::net::resolvconf {

// The comment written above the servers set here, so whoever reads the file
// knows where they came from; it is dropped again with them.
inline constexpr char MarkerLine[]
    = "# Set by Nivora while a game tunnel is up; the previous file comes back when it ends.";

// The IPv4 addresses of the nameserver lines, in order. Lines whose address
// is not a dotted quad (IPv6 servers, typos) are left out.
QStringList nameservers(const QByteArray &text);

// The text with every nameserver line replaced by one line per server, put
// where the first nameserver line was (at the end when there was none). The
// result ends with a line break.
QByteArray withNameservers(const QByteArray &text, const QList<quint32> &servers);

} // namespace nivora::net::resolvconf
