// SPDX-License-Identifier: MIT
// The backend's supervision of a live tunnel: the status report that lets
// the backend end a session over its online limit, the date check (expiry,
// used-up trial, faulty account, the remaining-days reminder), and the
// update reminder after login.
#include "connection_controller.h"

#include "clock.h"
#include "endpoints.h"
#include "fields.h"
#include "http.h"
#include "language.h"
#include "line_value.h"
#include "ras_connection.h"
#include "ras_performance.h"
#include "session_state.h"
#include "traditional.h"

#include <nivora/build_settings.h>

#include <QCoreApplication>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace nivora {

namespace {

// Reports a live tunnel to the backend and acts on what comes back. The status and date handlers
// each post details from the session and compare the reply with known words or a code; a match
// goes through endedByBackend, which disconnects before it tells the user. Other date replies may
// still carry a count of remaining days, shown as a balloon. The update reminder sends nothing and
// reads only session fields. Notice counters in the session limit how often the balloons appear.
constexpr int SupervisionReadMs = 2000;
// Inclusive: a count of 3 still brings the reminder, 4 does not.
constexpr int ReminderDays = 3;

QString onlineLimitCode()
{
    // The length is passed explicitly, so the stored code needs no terminating zero.
    return QString::fromLatin1(build::onlineLimitCode.data(), qsizetype(build::onlineLimitCode.size()));
}

} // namespace

// Going through the user's disconnect also stops the drop watch and the rotation timer, so neither
// dials again after the backend has ended the session. The status is set afterwards because the
// disconnect writes its own.
void ConnectionController::endedByBackend(const QString &message)
{
    btn_disconnClick();
    m_view.setStatus(txt(u"Disconnected", u"已经断开"), false);
    m_view.message(message);
}

void ConnectionController::statuscheckTimer()
{
    rascon->CurrentStatusEx(m_state.connhandle, 0);
    // The handle has to be in place before GetPerfStats is called; the totals are then read from
    // index 0.
    rasper->fPerfRasConn[1] = m_state.connhandle;
    if (rascon->ConnectState != dial::StateConnected)
        return;
    rasper->GetPerfStats();
    // On a non-zero result an empty address is sent rather than whatever ClientIP held from an
    // earlier call.
    const QString clientIp = rascon->GetProtocolEx(m_state.connhandle) == 0 ? rascon->ClientIP : QString();
    // The entry is normally gone by now: then the server stays as dialled.
    rascon->EntryName = m_state.connectstamp;
    if (rascon->GetEntryProperties() == 0)
        m_state.vpnserverip = rascon->PhoneCanonical;
    // The traffic counts go out as unsigned 32-bit numbers, and onlinetime is in milliseconds: a
    // tunnel up for 218 seconds reports about 218000.
    const PostResult reply = formpost(
        endpointUrl(m_state.mainhost, Endpoint::StatusCheck),
        {{u"serverip"_s, m_state.vpnserverip},
         {u"userpeerip"_s, m_state.localip},
         {u"clientip"_s, clientIp},
         {u"uniqueid"_s, m_state.connectid},
         {u"username"_s, m_state.loginuser},
         {u"xmitdata"_s, QString::number(quint32(rasper->fPerfXmitCur[0]))},
         {u"recvdata"_s, QString::number(quint32(rasper->fPerfRecvCur[0]))},
         {u"onlinetime"_s, QString::number(m_state.connectstart.msecsTo(clock::now()))}},
        SupervisionReadMs);
    QCoreApplication::processEvents();
    // A failed post leaves the tunnel alone; only a reply that equals the limit code in full ends
    // the session.
    if (!reply.ok)
        return;
    if (reply.body == onlineLimitCode())
        endedByBackend(txt(u"Your account has been beyond the online computer connection number, please check the "
                           u"previous connection is disconnected",
                           u"您的帐户已经超出在线电脑连接数，请检查以前的连接是否断开"));
}

void ConnectionController::datecheckTimer()
{
    // The backup host answers when the main one does not, and stays the
    // main host from then on.
    const QString reply = postWithFallback(m_state, Endpoint::DateCheck,
                                           {{u"UserID"_s, m_state.loginuser}, {u"Upassword"_s, m_state.loginpass}},
                                           SupervisionReadMs);
    if (reply == u"expire") {
        endedByBackend(txt(u"This account has expired, please recharge in time to use",
                           u"此帐户已过期，请及时充值后才能使用此功能"));
    } else if (reply == u"useup") {
        endedByBackend(txt(u"This account free test time has run out, please register normal account",
                           u"此帐户免费测试时间已经用完，请注册正式帐户"));
    } else if (reply == u"error") {
        endedByBackend(txt(u"This account  exist error, please contact customer service", u"此帐户存在错误，请联系客服人员"));
    }

    // At most two remaining-days reminders a connection.
    if (m_state.expirenotices > 1)
        return;
    const QStringList parts = splitfields(reply, u":", 5);
    const QString marker = m_state.langindex == LangEnglish ? u"remaind day"_s
        : m_state.langindex == LangTraditional             ? toTraditional(u"剩余天数"_s)
                                                            : u"剩余天数"_s;
    const QString count = parts.value(1);
    const auto days = decimalInteger(count);
    if (!parts.value(0).contains(marker, Qt::CaseInsensitive) || !days || *days > ReminderDays)
        return;
    m_view.showBalloon(NoticeKind::AccountReminder, txt(u"Expired prompt", u"过期提醒"),
                       txt(u"Your Account remaind day:", u"您的帐户剩余天数为") + count
                           + txt(u"day,please top up in time", u"天，请及时充值"));
    ++m_state.expirenotices;
}

void ConnectionController::vercheckTimer()
{
    if (m_state.updatenotices > 1) {
        vercheck->stop();
        return;
    }
    if (m_state.newversion == u"19.0")
        m_view.showBalloon(NoticeKind::UpdateReminder, txt(u"Update Info", u"更新提示"),
                           txt(u"There have been updated version, the old version may not be available, we strongly "
                               u"recommend that you download the latest version",
                               u"已经有更新版本，强烈建议您下载最新版本"));
    ++m_state.updatenotices;
}

} // namespace nivora
