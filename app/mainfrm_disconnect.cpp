// Tfrmmain: ending a tunnel and starting the next one: disconnect, the
// hang-up of a dial, the drop watch with redial, rotation on a timer and on
// the hotkey, and the clean-up of the browser that a rotation can include.
#include "pas_mainfrm.h"

#include "browser_cleanup.h"
#include "connect_values.h"
#include "delay.h"
#include "language.h"
#include "line_value.h"
#include "modal.h"
#include "ras_connection.h"
#include "ras_performance.h"
#include "routing_moments.h"
#include "session_state.h"

#include <QComboBox>
#include <QLabel>
#include <QTimer>
#include <QTreeView>

using namespace Qt::StringLiterals;

namespace nivora {

void Tfrmmain::hangupentry()
{
    auto &state = SessionState::instance();
    // 1
    if (state.connhandle != 0) {
        rascon->DisconnectEx(state.connhandle, 0, 3000, true);
        state.connhandle = 0;
    }
    // 2: an entry of this run still in the phonebook, and a dial of it.
    if (state.connectstamp.isEmpty() || rascon->ValidateName(state.connectstamp) == 0)
        return;
    rascon->GetConnection();
    if (rascon->CurConnName == state.connectstamp)
        rascon->DisconnectEx(rascon->CurRasConn, 0, 3000, true);
    rascon->EntryName = state.connectstamp;
    rascon->DeletePhonebook();
    rascon->DeletePhonebook();
}

void Tfrmmain::disconnectSteps(bool stopRotation)
{
    auto &state = SessionState::instance();
    // 1
    setStatus(txt(u"disconnecting....", u"正在断开"), false);
    // 2
    lockConnectionControls(false);
    com_game->setEnabled(true);
    rast12->stop();
    statuscheck->stop();
    datecheck->stop();
    state.vpnconnected = false;
    // 3
    StatusBar1Panel0->setText(txt(u"Disconnected", u"连接已断开"));
    setStatus(txt(u"Disconected", u"连接已经断开"), false);
    // 4
    linelabel->setStyleSheet({});
    datalabel->setStyleSheet({});
    // 5
    rasper->ResetPerfStats();
    dialupcheck->stop();
    autodialstatus->stop();
    // 6
    hangupentry();
    // 7
    if (stopRotation)
        autochangeline->stop();
    // 8, 9: the stop-local default routes and the bypass route stay.
    if (routing())
        routing()->tunnelDown();
}

void Tfrmmain::btn_disconnClick() { disconnectSteps(true); }

void Tfrmmain::btn_disconn2Click() { disconnectSteps(false); }

void Tfrmmain::autodialstatusTimer()
{
    auto &state = SessionState::instance();
    // 1, 2
    rascon->CurrentStatusEx(state.connhandle, 0);
    rasper->fPerfRasConn[1] = state.connhandle;
    if (rascon->ConnectState == dial::StateConnected)
        return;
    // 3: the tunnel dropped.
    state.vpnconnected = false;
    setStatus(txt(u"Disconnected", u"已停止加速"), true);
    showBalloon(txt(u"Status Info", u"断开提示"), txt(u"vpn is disconnected", u"已经停止加速"));
    lockConnectionControls(false);
    rast12->stop();
    statuscheck->stop();
    datecheck->stop();
    dialupcheck->stop();
    hangupentry();
    state.expirenotices = 0;
    if (routing())
        routing()->tunnelDown();
    if (flagOn(state.redialon)) {
        btn_connClick();
        ++state.redialcount;
        // A zero or negative interval would make the watch fire without pause.
        if (const auto secs = decimalInteger(state.redialsecs); secs && *secs > 0)
            autodialstatus->setInterval(*secs * 1000);
    }
    if (state.redialcount >= 200)
        autodialstatus->stop();
}

bool Tfrmmain::chooseNextLine()
{
    auto &state = SessionState::instance();
    const int rows = m_lines->rowCount();
    // One line: it stays the one in the line box.
    if (rows == 1)
        return true;
    const int next = tunnel::nextLineRow(rows, m_lines->rowOf(state.currentnode));
    if (next < 0)
        return false;
    vt1->setCurrentIndex(m_lines->index(next, 0));
    state.currentnode = m_lines->refAt(next);
    // A name the line box does not hold leaves it empty: the connect then
    // only moves the focus there.
    IPAddrTxt->setCurrentIndex(
        IPAddrTxt->findText(m_lines->record(next).name, Qt::MatchExactly | Qt::MatchCaseSensitive));
    return true;
}

bool Tfrmmain::cleanBrowser()
{
    setStatus(txt(u"cleaning IE cache and cookies", u"正在清理缓存和cookies"), true);
    if (!delayms(1000))
        return false;
    return cleancookies() && cleanurlcache();
}

void Tfrmmain::autochangelineTimer()
{
    auto &state = SessionState::instance();
    // 1
    if (!flagOn(state.autochangeip))
        return;
    // 2
    setStatus(txt(u"ready to connect next line...", u"正在准备连接下一条线路"), true);
    if (!delayms(1000))
        return;
    // 3
    btn_disconn2Click();
    // 4: a failed clean-up ends the rotation with the tunnel down.
    if (flagOn(state.autochangeclean) && !cleanBrowser())
        return;
    // 5
    chooseNextLine();
    if (!delayms(2000))
        return;
    btn_conn2Click();
}

void Tfrmmain::onechangelineClick()
{
    auto &state = SessionState::instance();
    // 1
    if (onechangetime->isActive()) {
        modal::warning(this, txt(u"You replace the IP too much, do not tired, please wait a moment",
                                 u"你更换IP太频繁了，别累坏了，请稍等一下即可"));
        return;
    }
    // 2
    if (flagOn(state.hotkeyon)) {
        setStatus(txt(u"ready to connect next line...", u"正在准备连接下一条线路"), true);
        if (!delayms(2000))
            return;
        if (flagOn(state.hotkeyclean) && !cleanBrowser())
            return;
        vt1->setFocus();
        const QModelIndex focused = vt1->currentIndex();
        state.currentnode = focused.isValid() ? m_lines->refAt(focused.row()) : LineRef();
        btn_disconn2Click();
        chooseNextLine();
        if (!delayms(2000))
            return;
        btn_conn2Click();
    }
    // 3
    onechangetime->start();
}

void Tfrmmain::onechangetimeTimer()
{
    // The refusal window lasts this much longer than the timer's interval.
    delayms(12000);
    onechangetime->stop();
}

} // namespace nivora
