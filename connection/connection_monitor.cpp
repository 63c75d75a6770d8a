// SPDX-License-Identifier: MIT
// The timers that follow a dial once it has started: whether the tunnel
// came up, the failure texts, the routes and DNS of a live tunnel, the
// tray, and the traffic and online time.
#include "connection_controller.h"

#include "clock.h"
#include "delay.h"
#include "language.h"
#include "ras_connection.h"
#include "ras_performance.h"
#include "routing_moments.h"
#include "session_state.h"

#include <QTimer>

using namespace Qt::StringLiterals;

namespace nivora {

void ConnectionController::onConnectedSteps()
{
    m_state.vpnconnected = true;
    setPhase(ConnectionPhase::Connected);
    m_view.setControlEnabled(ConnectionControl::GameChoice, false);
    m_view.setStatus(txt(u"Connected", u"连接成功"), true);
    m_view.setConnectionPanel(txt(u"Connected", u"服务器连接成功"));
    // The game's ranges through the tunnel, and the chosen DNS servers. A
    // game list of thousands of ranges takes a moment: "Connected" shows
    // first.
    if (m_routing) {
        showPending();
        rascon->GetProtocolEx(m_state.connhandle);
        m_routing->tunnelUp(!m_view.allTrafficMode(), m_view.routeType(), rascon->ClientIP, m_state.langindex);
    }
    m_view.setControlEnabled(ConnectionControl::SpeedTest, false);
    m_view.setControlEnabled(ConnectionControl::LineView, false);
    rast12->start();
    m_view.setControlEnabled(ConnectionControl::Disconnect, true);
    // The backend supervises only dials with credentials of its own.
    if (m_state.ownpassword) {
        statuscheck->stop();
    } else {
        statuscheck->start();
        datecheck->start();
    }
    // The drop watch.
    autodialstatus->start();
    startQuality();
}

void ConnectionController::rotateAfterFailure()
{
    // With timed rotation running, a failed line is left at once for the next.
    const auto interval = tunnel::rotationIntervalMs(m_state.autochangesecs);
    if (!flagOn(m_state.autochangeip) || !interval || !autochangeline->isActive())
        return;
    autochangeline->stop();
    if (!delayms(m_timing.failureRotationMs))
        return;
    autochangeline->setInterval(*interval);
    autochangelineTimer();
    autochangeline->start();
}

void ConnectionController::dialFailureSteps(int state)
{
    const auto report = [this, state] { return connectFailure(tunnel::dialErrorText(state), {}, rascon->Detail); };
    noteFailure(state, report);
    showFailure(report());
    m_state.vpnconnected = false;
    m_view.lockConnectionControls(false);
    setPhase(ConnectionPhase::Disconnected);
    stopLiveTimers();
    rasper->ResetPerfStats();
    hangupentry();
    dialupcheck->stop();
    stopDialTicks();
    m_state.expirenotices = 0;
    if (m_routing)
        m_routing->tunnelDown();
    rotateAfterFailure();
}

void ConnectionController::dialupstatusTimer()
{
    // The component's state as the dial's notifications left it.
    const int connectState = rascon->ConnectState;
    if (connectState == dial::StateConnected) {
        // Stopped first: installing a long route list keeps the event loop
        // turning, and these ticks must not find the tunnel up twice.
        dialupcheck->stop();
        dialupstatus->stop();
        onConnectedSteps();
        // The entry goes; the tunnel stays.
        rascon->EntryName = m_state.connectstamp;
        rascon->DeletePhonebook();
        m_state.expirenotices = 0;
    } else if (dial::isErrorState(connectState)) {
        dialFailureSteps(connectState);
    }
}

void ConnectionController::dialupcheckTimer()
{
    dialupcheck->stop();
    rascon->CurrentStatusEx(m_state.connhandle, 0);
    rasper->fPerfRasConn[1] = m_state.connhandle;
    if (rascon->ConnectState == dial::StateConnected) {
        onConnectedSteps();
    } else {
        // No tunnel after all this time counts as failed.
        // A dial still under way has no ending to explain it yet: the
        // server did not answer in time (down, unreachable, or filtered).
        m_state.vpnconnected = false;
        const auto report = [this] {
            const QString silence = rascon->Detail.isEmpty()
                ? txt(u"no answer from the tunnel server within %1 seconds", u"隧道服务器在 %1 秒内没有响应")
                      .arg(dialupcheck->interval() / 1000)
                : QString();
            return connectFailure(
                txt(u"Unable to connect, please replace the other line retry", u"不能连接，请更换其它线路再试"),
                silence, rascon->Detail);
        };
        noteFailure(0, report);
        showFailure(report());
        m_view.lockConnectionControls(false);
        setPhase(ConnectionPhase::Disconnected);
        stopLiveTimers();
        stopDialTicks();
        hangupentry();
        if (m_routing)
            m_routing->tunnelDown();
    }
    // Either way: the entry goes, and a tunnel that came up late is rotated
    // away at once when timed rotation runs.
    rascon->EntryName = m_state.connectstamp;
    rascon->DeletePhonebook();
    rotateAfterFailure();
    dialupcheck->stop();
    m_state.expirenotices = 0;
}

void ConnectionController::Timer2Timer()
{
    const QString trayText = txt(u"UserName:", u"用户名:") + m_state.loginuser + u'\n' + m_state.accountinfo;
    if (rascon->ConnectState != dial::StateConnected)
        return;
    m_view.setStatus(txt(u"Connected", u"连接成功"), false);
    m_view.setConnectionPanel(txt(u"Connected", u"服务器连接成功"));
    if (m_state.taskminon == u"2")
        m_view.minimiseToTray();
    m_view.setTrayHint(m_view.caption());
    m_view.showBalloon(NoticeKind::Connected, m_view.caption(), trayText);
    Timer2->stop();
    // A batch latency test ends with the connect.
    m_view.endBatchLatencyTest();
}

void ConnectionController::rast12Timer()
{
    rascon->CurrentStatusEx(m_state.connhandle, 0);
    rasper->fPerfRasConn[1] = m_state.connhandle;
    if (rascon->ConnectState != dial::StateConnected)
        return;
    rasper->GetPerfStats();
    const qint64 onlineMs = m_state.connectstart.msecsTo(clock::now());
    m_view.showTraffic(tunnel::trafficText(rasper->fPerfXmitCur[0], rasper->fPerfRecvCur[0], onlineMs));
    emit trafficShown(rasper->fPerfXmitCur[0], rasper->fPerfRecvCur[0], onlineMs);
}

} // namespace nivora
