// SPDX-License-Identifier: MIT
// The discovery reply: five fields separated by '|':
//   localip-bypassaddr | newversion-updatemode-routelistflag | host:port | (updateurl) | rotationallow
// Empty pieces before a separator drop out, so later fields move up.
#pragma once

#include <QString>
#include <QStringView>

namespace nivora {

struct SessionState;

struct DiscoveryReply
{
    QString localip;
    QString bypassaddr;
    QString newversion;
    QString updatemode;
    QString routelistflag;
    QString host;
    QString updateurl;
    QString rotationallow;
};

DiscoveryReply parseDiscoveryReply(QStringView reply);

// Stores the reply in the session. From the primary discovery host the reply's
// host becomes `mainhost` and the fallback host `backuphost`; from the
// fallback host it is the other way round.
void applyDiscovery(SessionState &state, const DiscoveryReply &reply, bool fromPrimary, const QString &fallbackHost);

} // namespace nivora
