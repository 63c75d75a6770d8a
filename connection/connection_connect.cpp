// SPDX-License-Identifier: MIT
// The connect sequence: it turns the line chosen in the window into a
// running dial and returns; the monitor timers (connection_monitor.cpp)
// follow the dial from there.
#include "connection_controller.h"

#include "clock.h"
#include "codec.h"
#include "connection_texts.h"
#include "dial_platform.h"
#include "digests.h"
#include "document_load.h"
#include "endpoints.h"
#include "http.h"
#include "language.h"
#include "line_list_model.h"
#include "line_value.h"
#include "ras_connection.h"
#include "ras_entry_editor.h"
#include "routing_moments.h"
#include "session_state.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTimer>

// Both connect buttons end in connectSequence(), which hangs up the old dial, looks up the chosen
// line, fills the entry in rasedt, obtains credentials, stores the entry and starts rascon on it.
// The entry is stored and dialled under connectstamp, which ties the two objects together. Later
// steps rely on values that earlier ones left in m_state and the view, so the order matters. A
// failing step reports its own error and ends the sequence; the monitor timers start once the dial
// call has returned 0.
Q_LOGGING_CATEGORY(lcConnect, "nivora.connect")

using namespace Qt::StringLiterals;

namespace nivora {

namespace {

// The line check waits this long for each read.
constexpr int LineCheckReadMs = 4000;

} // namespace

void ConnectionController::btn_connClick()
{
    if (m_beforeConnect)
        m_beforeConnect();
    connectSequence(true);
}

// Skips the m_beforeConnect hook and does not start line rotation.
void ConnectionController::btn_conn2Click() { connectSequence(false); }

void ConnectionController::restartrasservices() { tunnel::restartrasservices(*m_dialer, m_timing.serviceRestart); }

// Returns no result: when L2TP is unavailable the mode changes in the view, so the caller must
// read dialMode() again. If the service is available and IPsec already prohibited, nothing
// happens.
void ConnectionController::prepareMode2()
{
    const dial::TunnelService service = m_dialer->tunnelService();
    if (!service.available) {
        // No L2TP on this machine: the connect goes on in mode 1.
        // The reason, when known, follows the message (xl2tpd not installed).
        QString text = txt(u"System error, does not support L2TP, will be linked with PPTP",
                           u"系统出错，不支持模式二，将以模式一连接");
        if (!service.missing.isEmpty())
            text += u" ("_s + service.missing + u')';
        m_view.message(text);
        m_view.selectPptpMode();
    } else if (!service.ipsecProhibited) {
        // The first mode-2 connect of this machine sets the tunnel service up.
        m_dialer->prohibitIpsec();
        m_view.message(firstL2tpUseText());
        m_view.setStatus(txt(u"Setting L2TP parameters, please wait for 10 seconds...",
                             u"正在进行L2TP设置，请稍等10秒左右......"),
                         true);
        restartrasservices();
    }
}

bool ConnectionController::lineCheckCredentials(const QString &server, tunnel::DialCredentials &credentials)
{
    const PostResult reply = formpost(endpointUrl(m_state.mainhost, Endpoint::IpCheck),
                                      {{u"serverip"_s, server},
                                       {u"username"_s, m_state.loginuser},
                                       {u"Upassword"_s, m_state.loginpass},
                                       {u"checkcode"_s, m_state.connecthash}},
                                      LineCheckReadMs);
    QCoreApplication::processEvents();
    const tunnel::LineCheckResult check = tunnel::readLineCheckReply(
        reply.ok, reply.ok ? reply.body : QString(), m_state.loginuser, m_state.loginpass);
    if (check.outcome == tunnel::LineCheckOutcome::NetworkPoor) {
        qCInfo(lcConnect).noquote() << "line check failed:" << (reply.ok ? u"empty reply"_s : reply.error);
        const auto poor = [] {
            return txt(u"network quality is poor, please try connecting again or try again later",
                       u"服务器繁忙或此时网络质量差，请更换线路或稍后再试");
        };
        noteFailure(poor);
        btn_disconnClick();
        m_view.setStatus(poor(), false);
        return false;
    }
    if (check.outcome == tunnel::LineCheckOutcome::NoLineInformation) {
        const auto unknown = [] {
            return txt(u"Unable to query the server line information, please try connecting again or "
                       u"try again later.",
                       u"无法向服务器查询线路信息，请重新尝试连接或稍后再试.");
        };
        noteFailure(unknown);
        m_view.message(unknown());
        btn_disconnClick();
        return false;
    }
    credentials = check.credentials;
    return true;
}

void ConnectionController::showFailure(const FailureReport &report)
{
    m_view.setStatus(report.status, true);
    m_view.showFailureDetails(report);
    m_view.setConnectionPanel(txt(u"Not connected", u"未连接"));
    m_view.showBalloon(NoticeKind::ConnectFailed, txt(u"Connection failed", u"连接失败"), failureNoticeText(report));
}

void ConnectionController::failDial(int code, const QString &words)
{
    const auto report = [code, &words] { return connectFailure(tunnel::dialErrorText(code), {}, words); };
    noteFailure(code, report);
    // The routes and DNS stay as they are.
    stopLiveTimers();
    m_state.vpnconnected = false;
    m_view.lockConnectionControls(false);
    setPhase(ConnectionPhase::Disconnected);
    hangupentry();
    showFailure(report());
}

void ConnectionController::connectSequence(bool armRotation)
{
    m_state.currentnode = m_view.focusedLine();
    const QString lineName = m_view.lineName();
    if (lineName.trimmed().isEmpty()) {
        m_view.focusLineBox();
        return;
    }
    // Whatever was dialled before goes first.
    m_view.lockConnectionControls(true);
    setPhase(ConnectionPhase::Connecting);
    m_state.vpnconnected = false;
    hangupentry();
    // A line missing from the list leaves the controls locked; the
    // disconnect command unlocks them.
    settleLineList(m_state);
    const LineFields fields = lineLookup(m_state.linelistini, m_view.areaName(), lineName);
    if (fields.isEmpty()) {
        const auto error = [] {
            return txt(u"Error occurred, please close the program to run", u"发生错误，请关闭程序再重新运行");
        };
        noteFailure(error);
        m_view.message(error());
        return;
    }
    const QString server = lineaddrdecode(fields.address);
    m_state.lineextra = fields.kind;
    const bool allTraffic = m_view.allTrafficMode();
    if (m_routing) {
        // Stop-local keeps every line of the list reachable.
        m_routing->beforeDial(allTraffic, server,
                              flagOn(m_state.stoplocalon) ? m_lineServers.addresses(m_state.linelistini)
                                                          : QList<quint32>());
        showLocalBlock();
    }
    m_view.setConnectionPanel(txt(u"Connecting....", u"正在建立连接"));
    m_view.setStatus(txt(u"Connecting...", u"正在建立连接"), false);
    m_view.setLineLabel(txt(u"Line:", u"连接线路：") + lineName);

    rasedt->PPPDefault();
    rasedt->PBLocation = 1;
    if (m_view.dialMode() == tunnel::DialMode::L2tp)
        prepareMode2();
    const tunnel::DialMode mode = m_view.dialMode();
    dial::EntryProperties &p = rasedt->props;
    p.deviceName = tunnel::deviceNameFor(mode, m_state.langindex);
    p.strategy = mode == tunnel::DialMode::L2tp ? dial::Strategy::L2tpOnly : dial::Strategy::PptpFirst;
    applyConnectDigest(m_state);
    p.deviceType = u"vpn"_s;
    p.previewUserPw = true;
    p.previewPhoneNumber = true;
    p.localPhoneNumber = server;
    m_state.vpnserverip = server;

    // Lines of the login's own kinds dial without asking the backend.
    tunnel::DialCredentials credentials;
    if (const auto own = tunnel::credentialsForKind(m_state.lineextra, m_state.loginuser, m_state.loginpass))
        credentials = *own;
    else if (!lineCheckCredentials(server, credentials))
        return;
    m_state.ownpassword = credentials.ownpassword;
    m_state.connectstamp = tunnel::connectstampFor(clock::now());
    m_state.connectid = tunnel::connectidFor(clock::now(), tunnel::randomDigits(8));

    // MPPE asked for but optional; every authentication protocol allowed.
    // Only all-traffic mode uses the remote network's default gateway.
    p.requireDataEncryption = true;
    p.encryptionOptional = true;
    p.promoteAlternates = false;
    p.headerCompression = true;
    p.requirePap = p.requireEncryptedPassword = p.requireChap = p.requireMsChap = p.requireMsChap2 = true;
    p.remoteDefaultGateway = allTraffic;
    p.softwareCompression = true;
    p.custom = true;
    p.vpnType = true;
    rasedt->UserName = credentials.user;
    rasedt->Password = credentials.password;
    if (rasedt->PutAllEntryProps(m_state.connectstamp) != 0 || rasedt->PutDialProps(m_state.connectstamp) != 0) {
        const QString reason = rasedt->lastError();
        const auto report = [&reason] { return connectFailure(txt(u"Unable to connect", u"无法连接"), {}, reason); };
        noteFailure(0, report);
        m_view.message(connectionFailureText(reason));
        btn_disconnClick();
        showFailure(report());
        return;
    }

    rascon->EntryName = m_state.connectstamp;
    rascon->PBLocation = 1;
    m_state.connhandle = 0;
    // The component's words: its text for the error, with the helper's
    // reason when the dial was refused.
    if (const int code = rascon->GetDialParams(); code != 0) {
        failDial(code, tunnel::RasConnection::stateText(code));
        return;
    }
    if (const int code = rascon->ConnectEx(m_state.connhandle); code != 0) {
        failDial(code, rascon->StatusStr);
        return;
    }

    // The dial runs: the monitors take over.
    dialupstatus->start();
    Timer2->start();
    m_view.setControlEnabled(ConnectionControl::Connect, false);
    rast12->start();
    dialupcheck->start();
    m_view.clearTraffic();
    emit trafficShown(0, 0, 0);
    m_state.connectstart = clock::now();
    if (armRotation && flagOn(m_state.autochangeip)) {
        if (const auto interval = tunnel::rotationIntervalMs(m_state.autochangesecs)) {
            autochangeline->setInterval(*interval);
            autochangeline->start();
        }
    }
}

} // namespace nivora
