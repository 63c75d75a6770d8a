// SPDX-License-Identifier: MIT
// The life of one connection without its window: the connect sequence, the
// timers that follow a dial, disconnect, the drop watch with its redial,
// line rotation on a timer and on the hotkey, and what the routes and DNS do
// at each of those moments. It owns the dial components and the
// connection's timers, reads and writes the session, and tells the window
// what to show through ConnectionView.
//
//   ConnectionController connection(view, lineModel, platform, dialer);
//   connection.btn_connClick();           // the dial starts; the timers follow it
//
// Every wait is a pumped wait: the window keeps painting and the other
// timers keep their pace while a step waits.
#pragma once

#include "connection_phase.h"
#include "connection_view.h"
#include "icmp_echo.h"
#include "line_servers.h"
#include "tunnel_service.h"

#include <QObject>

#include <functional>
#include <memory>

class QTimer;

namespace nivora {

class QualityMeter;

class LineListModel;
class RoutingMoments;
struct SessionState;

namespace net {
class NetPlatform;
}
namespace dial {
class DialPlatform;
}
namespace tunnel {
class RasConnection;
class RasEntryEditor;
class RasPerformance;
} // namespace tunnel

// The pumped waits of the connection's steps. Tests shorten them.
struct ConnectionTiming
{
    tunnel::RestartTiming serviceRestart;
    int failureRotationMs = 1000; // before a failed dial rotates to the next line
    int rotationNoticeMs = 1000;  // "ready to connect next line" shows this long
    int cleanupNoticeMs = 1000;   // the clean-up notice, before the clean-up
    int hotkeyNoticeMs = 2000;    // the same notice, for the hotkey
    int beforeNextDialMs = 2000;  // between choosing the next line and dialling it
    int refusalExtraMs = 12000;   // the hotkey's refusal outlasts its timer by this
    int hangupWaitMs = 3000;      // how long a hang-up is waited for
};

class ConnectionController : public QObject
{
    Q_OBJECT
public:
    // `platform` makes the route and DNS changes and `dialer` the dials
    // (both the root helper's client). Without a platform no route or DNS
    // change is made; without a dialer every dial fails as the helper's
    // absence makes it fail.
    ConnectionController(ConnectionView &view, const LineListModel &lines, net::NetPlatform *platform,
                         dial::DialPlatform *dialer, QObject *parent = nullptr);
    ~ConnectionController() override;
    ConnectionController(const ConnectionController &) = delete;
    ConnectionController &operator=(const ConnectionController &) = delete;

    // --- commands
    // Connects the line in the line box (the connect button, Enter, the
    // context menu, the redial); the hidden rotation button's connect does
    // the same without arming the rotation timer.
    void btn_connClick();
    void btn_conn2Click();
    // Runs first in every connect of btn_connClick, the user's own (the app
    // gives a helper that could not be had its next chance there); the
    // drop watch's redial does not run it.
    void setBeforeConnect(std::function<void()> hook) { m_beforeConnect = std::move(hook); }
    // How the tunnel's quality is measured while it is up (the latency
    // tests' echo); without one it is not measured.
    void setQualityEcho(net::EchoFunction echo);
    QualityMeter *qualityMeter() const { return m_quality; }
    // Disconnects; the rotation's own disconnect keeps the rotation timer.
    void btn_disconnClick();
    void btn_disconn2Click();
    // Hangs up the dial still held and deletes this run's dial entry.
    void hangupentry();
    void restartrasservices();
    // The rotation hotkey ("一键换IP").
    void onechangelineClick();

    // --- timer handlers
    void dialupstatusTimer();
    void dialupcheckTimer();
    void Timer2Timer();
    void rast12Timer();
    void autodialstatusTimer();
    void autochangelineTimer();
    void onechangetimeTimer();
    // The backend's supervision while a tunnel is up, and the update
    // reminder after login.
    void statuscheckTimer();
    void datecheckTimer();
    void vercheckTimer();

    // --- moments of the window's life
    // The window's start-up: the local DNS setting is captured before any
    // tunnel changes it.
    void startUp();
    // The window's close: installed routes out, the default route and the
    // DNS setting back, the dial hung up and its entry deleted.
    void programClose();
    // The helper went away (`why`). `restarted`: a new one replaced it and
    // put the machine back as it was before this run, so the routes and DNS
    // the run installed are gone, and a tunnel that was up is reported
    // dropped by its link. Either way the status line says what happened.
    void helperLost(const QString &why, bool restarted);
    // The helper moved the host routes it keeps on the uplink (`routes` of
    // them) to a new gateway (empty: straight onto the link) on
    // `interface`: the network changed under the client.
    void uplinkMoved(const QString &gateway, const QString &interface, int routes);
    // The helper's packet filter could not follow the network (`error`), or
    // is in force again (empty).
    void packetFilterChanged(const QString &error);
    // The helper cannot write its journal (`error`: it refuses every change
    // until it can), or can again (empty).
    void helperJournalChanged(const QString &error);
    // The network lock's indicator, from the routing's state (also after the
    // language changed); a failure not reported yet also comes as a warning.
    void showLocalBlock();
    // The settings window's default-DNS choice: the adapters' own DNS comes
    // back at once when it had been switched.
    void defaultDnsChosen();

    // The dial components, created with the controller.
    std::unique_ptr<tunnel::RasConnection> rascon;
    std::unique_ptr<tunnel::RasEntryEditor> rasedt;
    std::unique_ptr<tunnel::RasPerformance> rasper;

    // The connection's timers, all created stopped. `statuscheck` and
    // `datecheck` (the backend's supervision) start and stop with the
    // tunnel; `vercheck` runs from the login until it stops itself.
    QTimer *dialupstatus = nullptr, *dialupcheck = nullptr, *Timer2 = nullptr, *rast12 = nullptr,
           *autodialstatus = nullptr, *autochangeline = nullptr, *onechangetime = nullptr,
           *statuscheck = nullptr, *datecheck = nullptr, *vercheck = nullptr;

    // Routes and DNS at each moment; null without a platform.
    RoutingMoments *routing() const { return m_routing.get(); }
    dial::DialPlatform &dialer() const { return *m_dialer; }

    void setTiming(const ConnectionTiming &timing) { m_timing = timing; }
    const ConnectionTiming &timing() const { return m_timing; }

    // Where the connection is now, and the last failure of a connect or a
    // tunnel (the control interface reports both).
    ConnectionPhase phase() const { return m_phase; }
    const FailureNote &lastFailure() const { return m_lastFailure; }

signals:
    void phaseChanged(ConnectionPhase phase);
    // lastFailure() changed; it is noted before the phase leaves the connect.
    void failureNoted();
    // The traffic and online time the window shows now (all 0 as a dial starts).
    void trafficShown(quint64 sent, quint64 received, qint64 onlineMs);
    // The network lock's indicator was brought up to date.
    void localBlockShown();

private:
    void setPhase(ConnectionPhase phase);
    // Notes a failure for lastFailure(): `code` the dial error (0: none),
    // `report` makes its report (once in the interface language, once in
    // English).
    void noteFailure(int code, const std::function<FailureReport()> &report);
    void noteFailure(const std::function<QString()> &status);
    void buildTimers();
    void connectSequence(bool armRotation);
    // The line check of lines whose credentials the backend hands out;
    // false when the connect was abandoned.
    bool lineCheckCredentials(const QString &server, tunnel::DialCredentials &credentials);
    void prepareMode2();
    // A dial that could not start (`code`); `words` are the dial
    // component's and the helper's.
    void failDial(int code, const QString &words);
    // A connect that failed: the status line says so, the report behind it
    // is there on demand and goes out as a notice, and the panel no longer
    // says it is connecting.
    void showFailure(const FailureReport &report);
    void onConnectedSteps();
    void dialFailureSteps(int state);
    void rotateAfterFailure();
    void stopLiveTimers();
    // Starts measuring the tunnel's quality, where it can be.
    void startQuality();
    // The dial's status tick and its tray tick, once the dial has ended.
    void stopDialTicks();
    void disconnectSteps(bool stopRotation);
    // The status line and a notice say the next line is on its way.
    void announceRotation();
    bool chooseNextLine();
    bool cleanBrowser();
    // A supervision reply ended the session: the user's disconnect, the
    // status text, then the message.
    void endedByBackend(const QString &message);

    ConnectionView &m_view;
    const LineListModel &m_lines;
    SessionState &m_state;
    dial::DialPlatform *m_dialer = nullptr;
    std::unique_ptr<dial::DialPlatform> m_noDialer;
    std::unique_ptr<RoutingMoments> m_routing;
    std::function<void()> m_beforeConnect;
    QualityMeter *m_quality = nullptr;
    ConnectionTiming m_timing;
    ConnectionPhase m_phase = ConnectionPhase::Disconnected;
    FailureNote m_lastFailure;
    LineServerCache m_lineServers; // what stop-local's block keeps reachable
    QString m_filterError;   // the packet filter's last failure the helper reported
    QString m_warnedBlock;   // the failure the last warning was about
};

} // namespace nivora
