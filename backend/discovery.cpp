// SPDX-License-Identifier: MIT
#include "discovery.h"

#include "fields.h"
#include "session_state.h"

namespace nivora {

// Turns the discovery reply into named fields and stores them in the session. Parsing touches no
// shared state; applyDiscovery() does the writing and decides which host is main and which is
// backup.
DiscoveryReply parseDiscoveryReply(QStringView reply)
{
    const QStringList fields = splitfields(reply, u"|", 5);
    const QStringList addresses = splitfields(fields[0], u"-", 5);
    // For example, "5-1-0" gives newversion "5", updatemode "1" and routelistflag "0".
    const QStringList version = splitfields(fields[1], u"-", 5);

    DiscoveryReply r;
    r.localip = addresses[0];
    r.bypassaddr = addresses[1];
    r.newversion = version[0];
    r.updatemode = version[1];
    r.routelistflag = version[2];
    r.host = fields[2];
    // "(address)" and a bare address give the same: the first non-empty piece
    // around '(' cut at its first ')'.
    QString url = splitfields(fields[3], u"(", 5)[0];
    // "(x)" arrives here as "x)" and is cut to "x"; without a ')' the text stays whole.
    const qsizetype close = url.indexOf(u')');
    if (close >= 0)
        url.truncate(close);
    r.updateurl = url;
    r.rotationallow = fields[4];
    return r;
}

void applyDiscovery(SessionState &state, const DiscoveryReply &reply, bool fromPrimary, const QString &fallbackHost)
{
    // Assigned unconditionally, so a field that is empty in the reply clears the earlier value.
    state.localip = reply.localip;
    state.bypassaddr = reply.bypassaddr;
    state.newversion = reply.newversion;
    state.updatemode = reply.updatemode;
    state.routelistflag = reply.routelistflag;
    state.updateurl = reply.updateurl;
    state.rotationallow = reply.rotationallow;
    if (fromPrimary) {
        state.mainhost = reply.host;
        state.backuphost = fallbackHost;
    } else {
        state.mainhost = fallbackHost;
        state.backuphost = reply.host;
    }
}

} // namespace nivora
