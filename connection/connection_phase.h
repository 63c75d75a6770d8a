// SPDX-License-Identifier: MIT
// Where the connection is in its life, as the window's controls tell it: the
// connect button can be pressed (disconnected), a connect is under way, the
// tunnel is up, or a disconnect is taking it down. The controller keeps it;
// the control interface reports it to scripts.
#pragma once

#include <QString>

namespace nivora {

enum class ConnectionPhase {
    Disconnected,  // no dial: the connect button can be pressed
    Connecting,    // from the controls' lock at a connect to the tunnel up or the failure
    Connected,     // the tunnel is up ("连接成功")
    Disconnecting, // the disconnect hangs up the dial and takes the routes out
};

// "disconnected", "connecting", "connected", "disconnecting": the names
// logs and scripts read.
inline QString phaseName(ConnectionPhase phase)
{
    switch (phase) {
    case ConnectionPhase::Connecting:
        return QStringLiteral("connecting");
    case ConnectionPhase::Connected:
        return QStringLiteral("connected");
    case ConnectionPhase::Disconnecting:
        return QStringLiteral("disconnecting");
    case ConnectionPhase::Disconnected:
        break;
    }
    return QStringLiteral("disconnected");
}

} // namespace nivora
