// SPDX-License-Identifier: MIT
// Ending a tunnel: disconnect, the hang-up of a dial, and the drop watch
// that notices a tunnel gone by itself and redials.
#include "connection_controller.h"

#include "language.h"
#include "line_value.h"
#include "ras_connection.h"
#include "ras_performance.h"
#include "routing_moments.h"
#include "session_state.h"

#include <QTimer>

using namespace Qt::StringLiterals;

namespace nivora {

namespace {

// The drop watch stops after this many redials.
constexpr int RedialLimit = 200;

} // namespace

void ConnectionController::hangupentry()
{
    const int wait = m_timing.hangupWaitMs;
    if (m_state.connhandle != 0) {
        rascon->DisconnectEx(m_state.connhandle, 0, wait, true);
        m_state.connhandle = 0;
    }
    // An entry of this run still in the phonebook, and a dial of it.
    if (m_state.connectstamp.isEmpty() || rascon->ValidateName(m_state.connectstamp) == 0)
        return;
    rascon->GetConnection();
    if (rascon->CurConnName == m_state.connectstamp)
        rascon->DisconnectEx(rascon->CurRasConn, 0, wait, true);
    rascon->EntryName = m_state.connectstamp;
    rascon->DeletePhonebook();
    rascon->DeletePhonebook();
}

void ConnectionController::disconnectSteps(bool stopRotation)
{
    m_view.setStatus(txt(u"disconnecting....", u"正在断开"), false);
    setPhase(ConnectionPhase::Disconnecting);
    m_view.lockConnectionControls(false);
    m_view.setControlEnabled(ConnectionControl::GameChoice, true);
    stopLiveTimers();
    m_state.vpnconnected = false;
    m_view.setConnectionPanel(txt(u"Disconnected", u"连接已断开"));
    m_view.setStatus(txt(u"Disconected", u"连接已经断开"), false);
    m_view.uncolourTraffic();
    rasper->ResetPerfStats();
    dialupcheck->stop();
    autodialstatus->stop();
    stopDialTicks();
    hangupentry();
    if (stopRotation)
        autochangeline->stop();
    // The stop-local default routes and the bypass route stay.
    if (m_routing)
        m_routing->tunnelDown();
    // A connect may have started while the hang-up waited.
    if (m_phase == ConnectionPhase::Disconnecting)
        setPhase(ConnectionPhase::Disconnected);
}

void ConnectionController::btn_disconnClick() { disconnectSteps(true); }

void ConnectionController::btn_disconn2Click() { disconnectSteps(false); }

void ConnectionController::autodialstatusTimer()
{
    rascon->CurrentStatusEx(m_state.connhandle, 0);
    rasper->fPerfRasConn[1] = m_state.connhandle;
    if (rascon->ConnectState == dial::StateConnected)
        return;
    // The tunnel dropped.
    m_state.vpnconnected = false;
    noteFailure([] { return txt(u"vpn is disconnected", u"已经停止加速"); });
    m_view.setStatus(txt(u"Disconnected", u"已停止加速"), true);
    m_view.showBalloon(NoticeKind::Dropped, txt(u"Status Info", u"断开提示"),
                       txt(u"vpn is disconnected", u"已经停止加速"));
    m_view.lockConnectionControls(false);
    setPhase(ConnectionPhase::Disconnected);
    stopLiveTimers();
    dialupcheck->stop();
    stopDialTicks();
    hangupentry();
    m_state.expirenotices = 0;
    if (m_routing)
        m_routing->tunnelDown();
    if (flagOn(m_state.redialon)) {
        // The connect of the button, but a helper that could not be had
        // (lost too often, the prompt refused) is not asked for again: only
        // the user's own click may bring an administrator prompt.
        m_view.showBalloon(NoticeKind::Redialling, txt(u"Status Info", u"断开提示"),
                           txt(u"vpn is disconnected, connecting again...", u"已经停止加速，正在重新连接......"));
        connectSequence(true);
        ++m_state.redialcount;
        // A zero or negative interval would make the watch fire without pause.
        if (const auto secs = decimalInteger(m_state.redialsecs); secs && *secs > 0)
            autodialstatus->setInterval(*secs * 1000);
    }
    if (m_state.redialcount >= RedialLimit)
        autodialstatus->stop();
}

} // namespace nivora
