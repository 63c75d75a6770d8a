// SPDX-License-Identifier: MIT
// What the network-lock checks in the test virtual machine share: the
// reference backend with the machine's lines, a fresh helper and home for
// each row, and the main window driven to a line, a routing mode and a mode.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class RefBackendFixture;

namespace nivora {
class Tfrmmain;
namespace helper {
class HelperClient;
}
} // namespace nivora

namespace nivora::vmcheck {

// The lines of area 虚拟机: the tunnel server behind the gateway, and one
// on the client's own subnet (scripts/vm/lock-network.sh).
inline const QString RealLine = QStringLiteral("真实线路");
inline const QString LanLine = QStringLiteral("本地线路");
inline const QString Server = QStringLiteral("10.200.0.1");
inline const QString LanServer = QStringLiteral("10.199.0.5");
// Reachable only through a tunnel: the game's range 10.203.0.0/24.
inline const QString BehindTunnel = QStringLiteral("10.203.0.1");
// An address beyond the gateway that nothing answers.
inline const QString Outside = QStringLiteral("10.204.0.9");
// The bypass address the backend announces, kept outside the tunnel: one
// beyond the gateway, as a real backend's is (the demo data's 127.0.0.9 lies
// on the loopback interface, and its route never names the uplink).
inline const QString Bypass = QStringLiteral("10.204.0.80");
inline constexpr int TunnelPings = 10;

class LockSession
{
public:
    LockSession();
    ~LockSession();
    LockSession(const LockSession &) = delete;
    LockSession &operator=(const LockSession &) = delete;

    // The backend with the machine's lines and the game range (game "vm");
    // message boxes are answered at once and printed.
    bool startBackend(QString *error);
    // A fresh home, session state and helper for a row; false when the
    // helper does not come up.
    bool beginRow();
    // The helper goes; waits for no pppd of this namespace to be left.
    bool endRow();

    helper::HelperClient *helper() const { return m_helper.get(); }
    // Wires the helper's events to the window, logs in as the demo user and
    // waits for the window to be complete.
    bool open(Tfrmmain &main) const;

private:
    std::unique_ptr<RefBackendFixture> m_backend;
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<helper::HelperClient> m_helper;
};

// Chooses the routing mode (single game: game "vm"), the line of area 虚拟机
// and mode 1 or 2; false when the window does not show that choice.
bool pickLine(Tfrmmain &main, const QString &line, bool allTraffic, bool mode2);
// Clicks connect and waits for the tunnel; prints the time it took as `name`.
bool connectNow(Tfrmmain &main, const QByteArray &tag, const char *name);
bool connected();
// The status line and its detail, for a failure message.
QString statusOf(const Tfrmmain &main);
// TunnelPings pings to `address`; prints the replies beside what ppp0 sent.
int throughTunnel(const QByteArray &tag, const char *name, const QString &address = BehindTunnel);
// The pppd processes of this network namespace (the servers' are elsewhere).
QStringList localPppd();

QString yesNo(bool yes);
QString orNone(const QByteArray &text);

} // namespace nivora::vmcheck
