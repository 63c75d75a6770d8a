// SPDX-License-Identifier: MIT
// Moving to the next line: rotation on a timer, rotation on the hotkey with
// its refusal window, the choice of the next line, and the clean-up of the
// web panes' browser that a rotation can include.
#include "connection_controller.h"

#include "delay.h"
#include "language.h"
#include "line_list_model.h"
#include "session_state.h"

#include <QTimer>

using namespace Qt::StringLiterals;

namespace nivora {

bool ConnectionController::chooseNextLine()
{
    const int rows = m_lines.rowCount();
    // One line: it stays the one in the line box.
    if (rows == 1)
        return true;
    const int next = tunnel::nextLineRow(rows, m_lines.rowOf(m_state.currentnode));
    if (next < 0)
        return false;
    m_view.selectLine(next);
    m_state.currentnode = m_lines.refAt(next);
    return true;
}

void ConnectionController::announceRotation()
{
    const QString text = txt(u"ready to connect next line...", u"正在准备连接下一条线路");
    m_view.setStatus(text, true);
    m_view.showBalloon(NoticeKind::Rotating, m_view.caption(), text);
}

bool ConnectionController::cleanBrowser()
{
    m_view.setStatus(txt(u"cleaning IE cache and cookies", u"正在清理缓存和cookies"), true);
    if (!delayms(m_timing.cleanupNoticeMs))
        return false;
    return m_view.cleanCookies() && m_view.cleanCache();
}

void ConnectionController::autochangelineTimer()
{
    if (!flagOn(m_state.autochangeip))
        return;
    announceRotation();
    if (!delayms(m_timing.rotationNoticeMs))
        return;
    btn_disconn2Click();
    // A failed clean-up ends the rotation with the tunnel down.
    if (flagOn(m_state.autochangeclean) && !cleanBrowser())
        return;
    chooseNextLine();
    if (!delayms(m_timing.beforeNextDialMs))
        return;
    btn_conn2Click();
}

void ConnectionController::onechangelineClick()
{
    if (onechangetime->isActive()) {
        m_view.warning(txt(u"You replace the IP too much, do not tired, please wait a moment",
                           u"你更换IP太频繁了，别累坏了，请稍等一下即可"));
        return;
    }
    if (flagOn(m_state.hotkeyon)) {
        announceRotation();
        if (!delayms(m_timing.hotkeyNoticeMs))
            return;
        if (flagOn(m_state.hotkeyclean) && !cleanBrowser())
            return;
        m_view.focusLineView();
        m_state.currentnode = m_view.focusedLine();
        btn_disconn2Click();
        chooseNextLine();
        if (!delayms(m_timing.beforeNextDialMs))
            return;
        btn_conn2Click();
    }
    // Whether or not it rotated, the hotkey is refused for a while now.
    onechangetime->start();
}

void ConnectionController::onechangetimeTimer()
{
    // The refusal window lasts this much longer than the timer's interval.
    delayms(m_timing.refusalExtraMs);
    onechangetime->stop();
}

} // namespace nivora
