// SPDX-License-Identifier: MIT
// What the window shows of the network under the connection: the network
// lock (stop-local's block in the packet filter) and the uplink changing.
#include "connection_controller.h"

#include "language.h"
#include "routing_moments.h"
#include "session_state.h"

#include <cerrno>

using namespace Qt::StringLiterals;

namespace nivora {

void ConnectionController::showLocalBlock()
{
    emit localBlockShown();
    const bool inForce = m_state.localblockset;
    QString error = m_routing ? m_routing->localBlockError() : QString();
    if (error.isEmpty())
        error = m_filterError;
    if (error.isEmpty()) {
        m_warnedBlock.clear();
        if (inForce)
            m_view.setLocalBlockIndicator(
                txt(u"Network lock on", u"断网保护已开启"),
                txt(u"The network lock is on: while no tunnel is up, this computer reaches only the lines of the "
                    u"list, the local network and its DNS servers",
                    u"断网保护已开启：未连接加速时，本机只能访问列表中的线路、本地网络和DNS服务器"),
                false);
        else
            m_view.setLocalBlockIndicator({}, {}, false);
        return;
    }
    // Asked for and not there: said plainly, and never claimed.
    const bool stopLocal = inForce || flagOn(m_state.stoplocalon);
    const QString detail =
        stopLocal ? txt(u"The network lock could not be turned on (%1). While no tunnel is up this computer can "
                        u"still reach the Internet.",
                        u"无法开启断网保护（%1），未连接加速时本机仍可访问外网。")
                        .arg(error)
                  : txt(u"IPv6 could not be kept inside the tunnel (%1): IPv6 traffic may go around it.",
                        u"无法阻止IPv6流量绕过隧道（%1）。")
                        .arg(error);
    m_view.setLocalBlockIndicator(stopLocal ? txt(u"Network lock failed", u"断网保护未生效")
                                            : txt(u"IPv6 not blocked", u"IPv6未阻止"),
                                  detail, true);
    // Without the helper (the prompt dismissed, no agent) the connect says
    // so itself: the indicator is enough here.
    const bool noHelper = m_routing && m_routing->localBlockErrnum() == EPERM && error == m_routing->localBlockError();
    if (error != m_warnedBlock && !noHelper) {
        m_warnedBlock = error;
        m_view.warning(detail);
    }
}

void ConnectionController::packetFilterChanged(const QString &error)
{
    m_filterError = error;
    showLocalBlock();
}

void ConnectionController::helperJournalChanged(const QString &error)
{
    if (error.isEmpty())
        return; // the next step says what it does
    const QString text = txt(u"The network helper cannot record changes (%1): it changes nothing until it can",
                             u"网络助手无法记录更改（%1），在此之前不作任何更改")
                             .arg(error);
    m_view.setStatus(text, true);
    m_view.setStatusDetail(text);
}

void ConnectionController::uplinkMoved(const QString &gateway, const QString &interface, int routes)
{
    if (routes <= 0)
        return;
    const QString text =
        gateway.isEmpty()
            ? txt(u"The network changed: the routes to the line servers now go straight through %1",
                  u"网络已变化：到线路服务器的路由已改为直接经 %1")
                  .arg(interface)
            : txt(u"The network changed: the routes to the line servers now go through %1 (%2)",
                  u"网络已变化：到线路服务器的路由已改经 %1（%2）")
                  .arg(gateway, interface);
    m_view.setStatus(text, false);
    m_view.setStatusDetail(text);
}

void ConnectionController::defaultDnsChosen()
{
    if (m_routing)
        m_routing->defaultDnsChosen();
}

} // namespace nivora
