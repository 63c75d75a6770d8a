// Tfrmmain: the timers that follow a dial once it is started: whether the
// tunnel came up, the failure texts, the routes and DNS of a live tunnel,
// the tray, and the traffic and online time.
#include "pas_mainfrm.h"

#include "clock.h"
#include "connect_values.h"
#include "delay.h"
#include "language.h"
#include "line_value.h"
#include "ras_connection.h"
#include "ras_performance.h"
#include "routing_moments.h"
#include "session_state.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QTreeView>

using namespace Qt::StringLiterals;

namespace nivora {

// Takes a started dial to its outcome and then looks after the live tunnel. dialupstatusTimer
// reads the state left by the dial's notifications, while dialupcheckTimer queries the connection
// itself as a fallback; success leads to onConnectedSteps, failure to a hang-up and, where
// rotation is on, to the next line. After that rast12Timer refreshes the traffic figures and
// Timer2Timer handles the tray. They share rascon, rasper and the session's connhandle and
// connectstamp, which name the connection and its phonebook entry.
void Tfrmmain::showBalloon(const QString &title, const QString &message)
{
    RzTrayIcon1->showMessage(title, message, QSystemTrayIcon::Information, 10000);
    emit balloonShown(title, message);
}

// Reached from either dial timer, whichever sees the tunnel first. The phonebook entry and the
// stopping of the dial timers are left to the caller.
void Tfrmmain::onConnectedSteps()
{
    auto &state = SessionState::instance();
    // 1
    state.vpnconnected = true;
    com_game->setEnabled(false);
    setStatus(txt(u"Connected", u"连接成功"), true);
    StatusBar1Panel0->setText(txt(u"Connected", u"服务器连接成功"));
    // 2, 3: the game's routes through the tunnel, the chosen DNS servers.
    if (routing()) {
        rascon->GetProtocolEx(state.connhandle);
        routing()->tunnelUp(!allTrafficMode(), routetype->currentText(), rascon->ClientIP, state.langindex);
    }
    // 4
    btn_speed->setEnabled(false);
    vt1->setEnabled(false);
    rast12->start();
    btn_disconn->setEnabled(true);
    // 5: the backend supervises only dials with credentials of its own.
    if (state.ownpassword) {
        // Stopped and not merely left unstarted, as it may still be running from an earlier dial.
        statuscheck->stop();
    } else {
        statuscheck->start();
        datecheck->start();
    }
    // 6
    autodialstatus->start();
}

// Acts only while the rotation timer is running, so a rotation ended by btn_disconnClick is not
// revived by a late failure.
void Tfrmmain::rotateAfterFailure()
{
    auto &state = SessionState::instance();
    const auto interval = tunnel::rotationIntervalMs(state.autochangesecs);
    if (!flagOn(state.autochangeip) || !interval || !autochangeline->isActive())
        return;
    // Stopped before the wait so that its own timeout cannot begin a second rotation meanwhile. If
    // delayms returns false it stays stopped; otherwise the start below counts a full interval
    // from the end of this rotation.
    autochangeline->stop();
    if (!delayms(1000))
        return;
    autochangeline->setInterval(*interval);
    autochangelineTimer();
    autochangeline->start();
}

// The rotation has to come last: it can start the next dial, and the stops and the hang-up above
// it would then hit that new dial instead of the failed one.
void Tfrmmain::dialFailureSteps(int state)
{
    auto &s = SessionState::instance();
    // 1
    setStatus(tunnel::dialErrorText(state), true);
    // 2
    s.vpnconnected = false;
    lockConnectionControls(false);
    rast12->stop();
    statuscheck->stop();
    datecheck->stop();
    // 3
    rasper->ResetPerfStats();
    hangupentry();
    dialupcheck->stop();
    dialupstatus->stop();
    s.expirenotices = 0;
    // 4, 5
    if (routing())
        routing()->tunnelDown();
    // 6
    rotateAfterFailure();
}

// A state that is neither connected nor an error means the dial is still under way; nothing
// happens and the next tick looks again.
void Tfrmmain::dialupstatusTimer()
{
    auto &state = SessionState::instance();
    // The component's state as the dial's notifications left it.
    const int connectState = rascon->ConnectState;
    if (connectState == dial::StateConnected) {
        onConnectedSteps();
        // The entry goes; the tunnel stays.
        rascon->EntryName = state.connectstamp;
        // DeletePhonebook takes no argument; the entry to delete is the one named in EntryName
        // just before.
        rascon->DeletePhonebook();
        dialupcheck->stop();
        dialupstatus->stop();
        state.expirenotices = 0;
    } else if (dial::isErrorState(connectState)) {
        dialFailureSteps(connectState);
    }
}

// Only a dial still undecided gets this far, because dialupstatusTimer stops this timer on success
// and on an error state.
void Tfrmmain::dialupcheckTimer()
{
    auto &state = SessionState::instance();
    // 1
    rascon->CurrentStatusEx(state.connhandle, 0);
    rasper->fPerfRasConn[1] = state.connhandle;
    if (rascon->ConnectState == dial::StateConnected) {
        // 2
        onConnectedSteps();
    } else {
        // 3: no tunnel after all this time counts as failed.
        state.vpnconnected = false;
        setStatus(txt(u"Unable to connect, please replace the other line retry", u"不能连接，请更换其它线路再试"),
                  true);
        lockConnectionControls(false);
        rast12->stop();
        statuscheck->stop();
        datecheck->stop();
        hangupentry();
        if (routing())
            routing()->tunnelDown();
    }
    // 4
    rascon->EntryName = state.connectstamp;
    // After a success this is where the entry goes; after a failure hangupentry may have deleted
    // it already.
    rascon->DeletePhonebook();
    rotateAfterFailure();
    dialupcheck->stop();
    state.expirenotices = 0;
}

// Ticks without effect until the tunnel is up, then does its work once and stops itself.
void Tfrmmain::Timer2Timer()
{
    auto &state = SessionState::instance();
    // 1
    const QString trayText = txt(u"UserName:", u"用户名:") + state.loginuser + u'\n' + state.accountinfo;
    // 2
    if (rascon->ConnectState != dial::StateConnected)
        return;
    setStatus(txt(u"Connected", u"连接成功"), false);
    StatusBar1Panel0->setText(txt(u"Connected", u"服务器连接成功"));
    if (state.taskminon == u"2") {
        // The window is hidden only if the tray icon is there to bring it back; otherwise it is
        // minimized and stays within reach.
        if (RzTrayIcon1->isVisible())
            hide();
        else
            showMinimized();
    }
    RzTrayIcon1->setToolTip(windowTitle());
    showBalloon(windowTitle(), trayText);
    Timer2->stop();
    // A batch latency test ends with the connect.
    state.speedtesting = false;
    btn_speed->setText(txt(u"Bat Speed", u"批量测速"));
    Timer1->stop();
}

// A tick without a connection leaves the last figures standing; reacting to a drop is the task of
// autodialstatusTimer.
void Tfrmmain::rast12Timer()
{
    auto &state = SessionState::instance();
    // 1
    rascon->CurrentStatusEx(state.connhandle, 0);
    // Handed over at each tick, since a redial can change the handle.
    rasper->fPerfRasConn[1] = state.connhandle;
    if (rascon->ConnectState != dial::StateConnected)
        return;
    // 2, 3
    rasper->GetPerfStats();
    // The online time goes in as milliseconds since connectstart: after a minute and a half,
    // 90000.
    const QString text = tunnel::trafficText(rasper->fPerfXmitCur[0], rasper->fPerfRecvCur[0],
                                             state.connectstart.msecsTo(clock::now()));
    StatusBar1Panel1->setText(text);
    datalabel->setText(text);
    const QString red = u"color: red;"_s;
    // Red marks a live tunnel; disconnectSteps clears the style of linelabel and datalabel again.
    datalabel->setStyleSheet(red);
    statuslabel->setStyleSheet(red);
    linelabel->setStyleSheet(red);
}

} // namespace nivora
