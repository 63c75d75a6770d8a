// SPDX-License-Identifier: MIT
#include "login_sequence.h"

#include "delay.h"
#include "digests.h"
#include "document_load.h"
#include "discovery.h"
#include "endpoints.h"
#include "hosts.h"
#include "http.h"
#include "ini_document.h"
#include "language.h"
#include "log_scrubber.h"
#include "session_state.h"
#include "update_url.h"

#include <QLoggingCategory>
#include <QScopeGuard>

Q_LOGGING_CATEGORY(lcLogin, "nivora.login")

namespace nivora {

namespace {

constexpr QStringView NetworkEnglish = u"network quality is poor, please try connecting again or try again later";
constexpr QStringView NetworkChinese = u"服务器繁忙或此时网络质量差，请重新尝试连接或稍后再试";

// Lets the window repaint the status line before the requests block it.
void processPendingEvents()
{
    delayms(0);
}

} // namespace

LoginSequence::LoginSequence(LoginView &view)
    : LoginSequence(view, SessionState::instance())
{
}

LoginSequence::LoginSequence(LoginView &view, SessionState &state)
    : m_view(view)
    , m_state(state)
{
}

QString LoginSequence::say(QStringView english, QStringView simplified) const
{
    return textFor(m_state.langindex, english, simplified);
}

LoginResult LoginSequence::run(const LoginBoxes &boxes)
{
    if (m_running)
        return {};
    m_running = true;
    const auto done = qScopeGuard([this] { m_running = false; });
    return attempt(boxes);
}

LoginResult LoginSequence::attempt(const LoginBoxes &boxes)
{
    LoginResult result;

    // The boxes as typed: a box holding only blanks passes.
    if (boxes.user.isEmpty()) {
        m_view.warn(say(u"The user name cannot be empty", u"账号不能为空"), LoginField::User);
        result.outcome = LoginOutcome::MissingUser;
        return result;
    }
    if (boxes.password.isEmpty()) {
        m_view.warn(say(u"Password cannot be empty", u"密码必须输入"), LoginField::Password);
        result.outcome = LoginOutcome::MissingPassword;
        return result;
    }

    // The password as typed and as sent: no log shows either.
    addLogSecret(boxes.password);
    addLogSecret(boxes.password.trimmed());
    applyLoginDigests(m_state, boxes.user, boxes.password);

    m_view.showStatus(say(u"Connecting to server, please wait......", u"请稍候，正在向主节点获取连接信息......"));
    processPendingEvents();

    if (!discover()) {
        m_view.message(say(NetworkEnglish, NetworkChinese));
        processPendingEvents();
        m_view.hideStatus();
        result.outcome = LoginOutcome::NetworkFailure;
        return result;
    }

    if (versionGate(result))
        return result;

    const QString user = boxes.user.trimmed();
    const QString password = boxes.password.trimmed();
    const QString reply = postWithFallback(m_state, Endpoint::UserCheck,
        { { QStringLiteral("UserID"), user }, { QStringLiteral("Upassword"), password } }, UserCheckTimeoutMs);

    // The reply is compared as a whole: "error\n" is not "error".
    if (reply.isEmpty()) {
        m_view.message(say(NetworkEnglish, NetworkChinese));
        m_view.hideStatus();
        m_view.focus(LoginField::User);
        result.outcome = LoginOutcome::NetworkFailure;
        return result;
    }
    QString refusal;
    if (reply == u"error") {
        refusal = say(u"The user name or password is incorrect", u"用户名或密码错误");
        result.outcome = LoginOutcome::WrongPassword;
    } else if (reply == u"expire") {
        refusal = say(
            u"This account has expired, please recharge in time to use", u"此帐户已过期，请及时充值后才能使用此功能");
        result.outcome = LoginOutcome::Expired;
    } else if (reply == u"useup") {
        refusal = say(u"This account free test time has run out, please register normal account",
            u"此帐户免费测试时间已经用完，请注册正式帐户");
        result.outcome = LoginOutcome::UsedUp;
    }
    if (!refusal.isEmpty()) {
        m_view.message(refusal);
        m_view.showStatus(refusal);
        m_view.focus(LoginField::User);
        return result;
    }

    succeed(boxes, reply, result);
    return result;
}

bool LoginSequence::discover()
{
    const BuiltinHosts &hosts = builtinHosts();
    const QString path = endpointPath(Endpoint::NetCheck, m_state.langindex);
    bool fromPrimary = true;
    QString reply = fetchtext(QStringLiteral("http://") + hosts.discovery + path);
    if (reply.isEmpty()) {
        fromPrimary = false;
        reply = fetchtext(QStringLiteral("http://") + hosts.fallback + path);
    }
    if (reply.isEmpty())
        return false;
    applyDiscovery(m_state, parseDiscoveryReply(reply), fromPrimary, hosts.fallback);
    return true;
}

bool LoginSequence::versionGate(LoginResult &result)
{
    if (m_state.newversion != UpdateVersion)
        return false;
    m_state.updatenotices = 0;
    m_view.startVersionCheck();

    if (m_state.updatemode == u"3") {
        m_view.closeLogin();
        if (const auto url = downloadUrl(m_state.updateurl))
            m_view.openUrl(*url);
        else
            qCWarning(lcLogin).noquote() << "not opening the update address, it is not a web address:"
                                         << m_state.updateurl;
        result.outcome = LoginOutcome::UpdateForced;
        return true;
    }

    m_view.showStatus(say(u"There have been updated version, the old version may not be available, we strongly "
                          u"recommend that you download the latest version",
        u"已经新版本，旧版本可能无法使用，建议您下载最新版本"));
    if (m_view.showUpdatePrompt()) {
        m_view.closeLogin();
        result.outcome = LoginOutcome::UpdateChosen;
        return true;
    }
    return false;
}

void LoginSequence::succeed(const LoginBoxes &boxes, const QString &reply, LoginResult &result)
{
    SessionState &s = m_state;
    s.loggedin = true;

    // Every URL from the main host as it stands now: after a fallback that is
    // the backup host.
    const int lang = s.langindex;
    s.url_mypass = endpointUrl(s.mainhost, Endpoint::MyPass, lang);
    s.url_register = endpointUrl(s.mainhost, Endpoint::Register, lang);
    s.url_recharge = endpointUrl(s.mainhost, Endpoint::Recharge, lang);
    s.url_help = endpointUrl(s.mainhost, Endpoint::Help, lang);
    s.url_qa = endpointUrl(s.mainhost, Endpoint::Qa, lang);
    s.url_user = endpointUrl(s.mainhost, Endpoint::UserNotice, lang);
    s.url_news = endpointUrl(s.mainhost, Endpoint::Gg, lang);

    const QString user = boxes.user.trimmed();
    s.loginuser = user;
    s.loginpass = boxes.password.trimmed();
    s.accountinfo = reply;

    storeLoginChoices(boxes);

    // A failed request gives an empty document, so the window shows no lines.
    // It is parsed on a worker while the login closes and the main window
    // shows; the window's start-up takes it (settleLineList).
    s.linelistini = {};
    s.linelistLoading = parseInBackground(fetchbody(listUrl(s.mainhost, Endpoint::VpnList, lang, s.viewkey, user)));

    if (s.routelistflag == u"2")
        loadRouteList(user, result);

    m_view.closeLogin();
    result.outcome = LoginOutcome::LoggedIn;
}

void LoginSequence::loadRouteList(const QString &user, LoginResult &result)
{
    const QString reply
        = fetchtext(listUrl(m_state.mainhost, Endpoint::RouteList, m_state.langindex, m_state.viewkey, user));
    if (reply.isEmpty()) {
        result.routeTypes = RouteTypeUpdate::SelectFirst;
        return;
    }
    m_state.routelistini = IniDocument::parse(reply);
    result.routeTypes = RouteTypeUpdate::ReplaceWithItems;
    result.routeTypeItems = m_state.routelistini.sections();
}

} // namespace nivora
