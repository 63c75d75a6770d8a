// SPDX-License-Identifier: MIT
// The login command against the reference backend: two backends stand for
// the primary discovery host (A) and the fallback host (B).
#include "document_load.h"
#include "login_choices.h"
#include "login_sequence.h"
#include "recording_view.h"

#include "hosts.h"
#include "language.h"
#include "refbackend_fixture.h"
#include "secret_box.h"
#include "session_state.h"
#include "settings_store.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace nivora;
using namespace Qt::StringLiterals;
using nivora::refbackend::Fault;

Q_DECLARE_METATYPE(nivora::Endpoint)
Q_DECLARE_METATYPE(nivora::LoginOutcome)
Q_DECLARE_METATYPE(nivora::RouteTypeUpdate)

namespace {

// The discovery fields a backend announces (server.ini).
struct Announce
{
    QString version = u"18.9"_s;
    QString updatemode = u"1"_s;
    QString routelistflag = u"2"_s;
    QString host; // empty: the backend itself
    QString updateurl;
};

QByteArray serverIni(const Announce &a)
{
    const QString text = u"[discovery]\nlocalip = 10.9.8.7\nbypassaddr = 127.0.0.9\nversion = "_s + a.version
        + u"\nupdatemode = "_s + a.updatemode + u"\nroutelistflag = "_s + a.routelistflag + u"\nhost = "_s + a.host
        + u"\nupdateurl = "_s + a.updateurl + u"\nrotationallow = 2\n"_s;
    return text.toUtf8();
}

// An account whose name and password need encoding in a URL and a form.
const QString oddUser = u"张三 & #x"_s;
const QString oddPassword = u"pw&+ 7%"_s;

const QString connecting = u"status:请稍候，正在向主节点获取连接信息......"_s;
const QString networkChinese = u"服务器繁忙或此时网络质量差，请重新尝试连接或稍后再试"_s;
const QString networkEnglish = u"network quality is poor, please try connecting again or try again later"_s;

LoginBoxes boxes(const QString &user, const QString &password, bool remember = false, int entry = 0)
{
    LoginBoxes b;
    b.user = user;
    b.password = password;
    b.rememberPassword = remember;
    b.languageEntry = entry;
    return b;
}

} // namespace

class TestLoginSequence : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void fullLogin_data();
    void fullLogin();
    void emptyBoxes_data();
    void emptyBoxes();
    void blankBoxesPass_data();
    void blankBoxesPass();
    void refusals_data();
    void refusals();
    void nearWordsAreSuccess_data();
    void nearWordsAreSuccess();
    void networkFailure_data();
    void networkFailure();
    void primaryDiscoveryDown();
    void backupHostTakesOver();
    void versionGate_data();
    void versionGate();
    void routeList_data();
    void routeList();
    void rememberedChoices();
    void refusesReentry();

private:
    // Starts A and B with what they announce, and points the client at them.
    // With `bNamesA`, B hands out A's address as the other backend host.
    void startBackends(const Announce &a = {}, Announce b = {}, bool bNamesA = false);
    QString A() const { return m_a->hostPort(); }
    QString B() const { return m_b->hostPort(); }

    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<RefBackendFixture> m_a;
    std::unique_ptr<RefBackendFixture> m_b;
};

void TestLoginSequence::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home->filePath(u"config"_s)));
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_home->filePath(u"data"_s)));
}

void TestLoginSequence::cleanup()
{
    m_a.reset();
    m_b.reset();
    m_home.reset();
}

void TestLoginSequence::startBackends(const Announce &a, Announce b, bool bNamesA)
{
    m_a = std::make_unique<RefBackendFixture>();
    m_b = std::make_unique<RefBackendFixture>();
    using Entry = std::pair<RefBackendFixture *, const Announce *>;
    for (auto [fixture, announce] : { Entry{ m_a.get(), &a }, Entry{ m_b.get(), &b } }) {
        if (fixture == m_b.get() && bNamesA)
            b.host = A();
        QVERIFY(fixture->prepare());
        QByteArray accounts = fixture->readDataFile(u"accounts.ini"_s);
        accounts += (u"\n["_s + oddUser + u"]\npassword = "_s + oddPassword
            + u"\nexpires = 2099-12-31\ntrial = no\ncomputers = 1\n"_s)
                        .toUtf8();
        QVERIFY(fixture->writeDataFile(u"accounts.ini"_s, accounts));
        QVERIFY(fixture->writeDataFile(u"server.ini"_s, serverIni(*announce)));
        QVERIFY2(fixture->start(), qPrintable(fixture->errorString()));
    }
    qputenv("NIVORA_DISCOVERY_HOST", A().toUtf8());
    qputenv("NIVORA_FALLBACK_HOST", B().toUtf8());
    reloadBuiltinHosts();
    QCOMPARE(builtinHosts().discovery, A());
    QCOMPARE(builtinHosts().fallback, B());
}

void TestLoginSequence::fullLogin_data()
{
    QTest::addColumn<int>("langindex");
    QTest::addColumn<QString>("variant");
    QTest::newRow("simplified") << 1 << u".php"_s;
    QTest::newRow("english") << 2 << u"_en.php"_s;
    QTest::newRow("traditional") << 3 << u"_tw.php"_s;
}

void TestLoginSequence::fullLogin()
{
    QFETCH(int, langindex);
    QFETCH(QString, variant);
    startBackends();

    SessionState state;
    state.langindex = langindex;
    RecordingView view;
    LoginSequence login(view, state);
    // Blanks around both boxes: trimmed for the backend, kept for the store.
    const LoginBoxes typed = boxes(u"  "_s + oddUser + u" "_s, u" "_s + oddPassword + u"  "_s, true, langindex - 1);
    const LoginResult result = login.run(typed);

    QCOMPARE(result.outcome, LoginOutcome::LoggedIn);
    QCOMPARE(view.calls,
        (QStringList{ u"status:"_s
                + textFor(
                    langindex, u"Connecting to server, please wait......", u"请稍候，正在向主节点获取连接信息......"),
            u"close"_s }));

    // The session, in the order the login fills it.
    QVERIFY(state.loggedin);
    QCOMPARE(state.mainhost, A());
    QCOMPARE(state.backuphost, B());
    QCOMPARE(state.localip, u"10.9.8.7"_s);
    QCOMPARE(state.bypassaddr, u"127.0.0.9"_s);
    QCOMPARE(state.rotationallow, u"2"_s);
    QCOMPARE(state.viewkey.size(), 8);
    QCOMPARE(state.loginuser, oddUser);
    QCOMPARE(state.loginpass, oddPassword);
    QCOMPARE(state.accountinfo,
        textFor(langindex, u"Account: regular, expires 2099-12-31", u"帐户类型:正式 到期日期:2099-12-31"));
    const QString base = u"http://"_s + A();
    QCOMPARE(state.url_mypass, base + u"/sysadmin/useradmin/mypass_savenv189.php"_s);
    QCOMPARE(state.url_register, base + u"/sysadmin/useradmin/user_self_new_savenv189.php"_s);
    QCOMPARE(state.url_recharge, base + u"/sysadmin/useradmin/reckon_new_savenv189.php"_s);
    QCOMPARE(state.url_help, base + u"/nvclient189/help.htm"_s);
    QCOMPARE(state.url_qa, base + u"/nvclient189/qa.htm"_s);
    QCOMPARE(state.url_user, base + u"/nvclient189/user.htm"_s);
    QCOMPARE(state.url_news, base + u"/nvclient189/gg.htm"_s);

    // The lists: the backend answers them only for the right user and view
    // code, so lines prove that the odd user name arrived intact. The line
    // list is still being parsed when the login ends.
    QVERIFY(state.linelistLoading.isValid());
    settleLineList(state);
    QVERIFY(!state.linelistLoading.isValid());
    QCOMPARE(state.linelistini.sections().size(), 3);
    QCOMPARE(state.linelistini.keys(state.linelistini.sections().first()).size(), 3);
    const QStringList routeTypes{ textFor(langindex, u"global", u"全部游戏"), u"1023"_s, u"2048"_s };
    QCOMPARE(state.routelistini.sections(), routeTypes);
    QCOMPARE(result.routeTypes, RouteTypeUpdate::ReplaceWithItems);
    QCOMPARE(result.routeTypeItems, routeTypes);

    // The requests: each language path, the fields trimmed, the user name
    // encoded so that '&', '#' and blanks survive.
    const QList<LoggedRequest> checks = m_a->requests(u"usercheck"_s);
    QCOMPARE(checks.size(), 1);
    QCOMPARE(checks[0].path, u"/sysadmin/useradmin/usercheck"_s + u"nv189"_s + variant);
    QCOMPARE(checks[0].params.value(u"UserID"_s), oddUser);
    for (const QString &endpoint : { u"vpnlist"_s, u"routelist"_s }) {
        const QList<LoggedRequest> lists = m_a->requests(endpoint);
        QCOMPARE(lists.size(), 1);
        QVERIFY2(lists[0].path.endsWith(variant), qPrintable(lists[0].path));
        QCOMPARE(lists[0].params.value(u"viewuser"_s), oddUser);
        QCOMPARE(lists[0].params.size(), 2);
        QCOMPARE(lists[0].status, 200);
    }
    QVERIFY(m_b->requests().isEmpty());

    // The choices, as typed; the password sealed.
    const RestoredLoginChoices restored = restoreLoginChoices();
    QVERIFY(restored.rememberPassword);
    QCOMPARE(restored.user, typed.user);
    QCOMPARE(restored.password, typed.password);
    QCOMPARE(restored.languageEntry, langindex - 1);
    QVERIFY(restored.applyLanguage);
    const QString stored = UserSettings().readText(UserValue::password);
    QVERIFY(SecretBox::isSealed(stored));
    QVERIFY(!stored.contains(oddPassword));
}

void TestLoginSequence::emptyBoxes_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("langindex");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<LoginOutcome>("outcome");
    QTest::newRow("no user") << QString() << u"demo123"_s << 1 << u"warn:账号不能为空@user"_s
                             << LoginOutcome::MissingUser;
    QTest::newRow("neither, English") << QString() << QString() << 2 << u"warn:The user name cannot be empty@user"_s
                                      << LoginOutcome::MissingUser;
    QTest::newRow("no password") << u"demo"_s << QString() << 1 << u"warn:密码必须输入@password"_s
                                 << LoginOutcome::MissingPassword;
    QTest::newRow("no password, English")
        << u"demo"_s << QString() << 2 << u"warn:Password cannot be empty@password"_s << LoginOutcome::MissingPassword;
}

void TestLoginSequence::emptyBoxes()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(int, langindex);
    QFETCH(QString, warning);
    QFETCH(LoginOutcome, outcome);
    startBackends();

    SessionState state;
    state.langindex = langindex;
    RecordingView view;
    QCOMPARE(LoginSequence(view, state).run(boxes(user, password)).outcome, outcome);
    QCOMPARE(view.calls, QStringList{ warning });
    QVERIFY(state.viewkey.isEmpty());
    QVERIFY(m_a->requests().isEmpty());
}

void TestLoginSequence::blankBoxesPass_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("answer"); // empty: the backend's own answer
    QTest::addColumn<LoginOutcome>("outcome");
    QTest::newRow("blank user") << u"   "_s << u"demo123"_s << QByteArray() << LoginOutcome::WrongPassword;
    QTest::newRow("blank password") << u"demo"_s << u"   "_s << QByteArray("regular account") << LoginOutcome::LoggedIn;
}

void TestLoginSequence::blankBoxesPass()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QByteArray, answer);
    QFETCH(LoginOutcome, outcome);
    startBackends();
    if (!answer.isEmpty())
        QVERIFY(m_a->setFault(Endpoint::UserCheck, Fault::fixedBody(answer)));

    SessionState state;
    RecordingView view;
    QCOMPARE(LoginSequence(view, state).run(boxes(user, password)).outcome, outcome);
    const QList<LoggedRequest> checks = m_a->requests(u"usercheck"_s);
    QCOMPARE(checks.size(), 1);
    QCOMPARE(checks[0].params.value(u"UserID"_s), user.trimmed());
    if (outcome == LoginOutcome::LoggedIn) {
        QCOMPARE(state.loginpass, QString());
        QCOMPARE(state.accountinfo, QString::fromLatin1(answer));
    }
}

void TestLoginSequence::refusals_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("langindex");
    QTest::addColumn<LoginOutcome>("outcome");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("chinese");
    QTest::newRow("wrong password") << u"demo"_s << u"nope"_s << 1 << LoginOutcome::WrongPassword
                                    << u"The user name or password is incorrect"_s << u"用户名或密码错误"_s;
    QTest::newRow("unknown user, English") << u"nobody"_s << u"demo123"_s << 2 << LoginOutcome::WrongPassword
                                           << u"The user name or password is incorrect"_s << u"用户名或密码错误"_s;
    QTest::newRow("expired, English") << u"expired"_s << u"expired123"_s << 2 << LoginOutcome::Expired
                                      << u"This account has expired, please recharge in time to use"_s
                                      << u"此帐户已过期，请及时充值后才能使用此功能"_s;
    QTest::newRow("expired") << u"expired"_s << u"expired123"_s << 1 << LoginOutcome::Expired
                             << u"This account has expired, please recharge in time to use"_s
                             << u"此帐户已过期，请及时充值后才能使用此功能"_s;
    QTest::newRow("used up, Traditional")
        << u"useup"_s << u"useup123"_s << 3 << LoginOutcome::UsedUp
        << u"This account free test time has run out, please register normal account"_s
        << u"此帐户免费测试时间已经用完，请注册正式帐户"_s;
}

void TestLoginSequence::refusals()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(int, langindex);
    QFETCH(LoginOutcome, outcome);
    QFETCH(QString, english);
    QFETCH(QString, chinese);
    startBackends();

    SessionState state;
    state.langindex = langindex;
    RecordingView view;
    LoginSequence login(view, state);
    QCOMPARE(login.run(boxes(user, password, true)).outcome, outcome);

    const QString text = textFor(langindex, english, chinese);
    QCOMPARE(view.calls.mid(1), (QStringList{ u"message:"_s + text, u"status:"_s + text, u"focus:user"_s }));
    QVERIFY(!state.loggedin);
    QVERIFY(state.loginuser.isEmpty());
    QCOMPARE(state.mainhost, A()); // what the attempt set keeps its value
    QVERIFY(m_a->requests(u"vpnlist"_s).isEmpty());
    QVERIFY(!UserSettings().exists(UserValue::savepassword));

    // The window stays open: the next attempt goes ahead.
    view.calls.clear();
    QCOMPARE(login.run(boxes(u"demo"_s, u"demo123"_s)).outcome, LoginOutcome::LoggedIn);
}

void TestLoginSequence::nearWordsAreSuccess_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("error and a line break") << QByteArray("error\n");
    QTest::newRow("expire and CR LF") << QByteArray("expire\r\n");
    QTest::newRow("capital letter") << QByteArray("Error");
    QTest::newRow("leading blank") << QByteArray(" useup");
}

void TestLoginSequence::nearWordsAreSuccess()
{
    QFETCH(QByteArray, reply);
    startBackends();
    QVERIFY(m_a->setFault(Endpoint::UserCheck, Fault::fixedBody(reply)));

    SessionState state;
    RecordingView view;
    QCOMPARE(LoginSequence(view, state).run(boxes(u"demo"_s, u"demo123"_s)).outcome, LoginOutcome::LoggedIn);
    QVERIFY(state.loggedin);
    QCOMPARE(state.accountinfo, QString::fromLatin1(reply));
}

void TestLoginSequence::networkFailure_data()
{
    QTest::addColumn<Endpoint>("failing");
    QTest::addColumn<int>("langindex");
    QTest::addColumn<QStringList>("calls");
    QTest::newRow("no discovery host") << Endpoint::NetCheck << 1
                                       << QStringList{ connecting, u"message:"_s + networkChinese, u"hide"_s };
    QTest::newRow("no user-check host") << Endpoint::UserCheck << 1
                                        << QStringList{ connecting, u"message:"_s + networkChinese, u"hide"_s,
                                               u"focus:user"_s };
    QTest::newRow("no user-check host, English") << Endpoint::UserCheck << 2
                                                 << QStringList{ u"status:Connecting to server, please wait......"_s,
                                                        u"message:"_s + networkEnglish, u"hide"_s, u"focus:user"_s };
}

void TestLoginSequence::networkFailure()
{
    QFETCH(Endpoint, failing);
    QFETCH(int, langindex);
    QFETCH(QStringList, calls);
    startBackends();
    QVERIFY(m_a->setFault(failing, Fault::httpStatus(503)));
    QVERIFY(m_b->setFault(failing, Fault::httpStatus(503)));

    SessionState state;
    state.langindex = langindex;
    state.mainhost = u"earlier:1"_s;
    RecordingView view;
    QCOMPARE(LoginSequence(view, state).run(boxes(u"demo"_s, u"demo123"_s)).outcome, LoginOutcome::NetworkFailure);
    QCOMPARE(view.calls, calls);
    QVERIFY(!state.loggedin);

    // Both hosts were asked, once each.
    const QString endpoint = failing == Endpoint::NetCheck ? u"netcheck"_s : u"usercheck"_s;
    QCOMPARE(m_a->requests(endpoint).size(), 1);
    QCOMPARE(m_b->requests(endpoint).size(), 1);
    if (failing == Endpoint::NetCheck) {
        QCOMPARE(state.mainhost, u"earlier:1"_s);
        QVERIFY(m_a->requests(u"usercheck"_s).isEmpty());
        QVERIFY(m_b->requests(u"usercheck"_s).isEmpty());
    } else {
        QCOMPARE(state.mainhost, A());
    }
}

void TestLoginSequence::primaryDiscoveryDown()
{
    Announce b;
    startBackends({}, b, true); // B names A as the other backend host
    QVERIFY(m_a->setFault(Endpoint::NetCheck, Fault::httpStatus(503)));

    SessionState state;
    RecordingView view;
    QCOMPARE(LoginSequence(view, state).run(boxes(u"demo"_s, u"demo123"_s)).outcome, LoginOutcome::LoggedIn);
    QCOMPARE(state.mainhost, B());
    QCOMPARE(state.backuphost, A());
    QCOMPARE(m_b->requests(u"usercheck"_s).size(), 1);
    QCOMPARE(m_b->requests(u"vpnlist"_s).size(), 1);
    QVERIFY(m_a->requests(u"usercheck"_s).isEmpty());
}

void TestLoginSequence::backupHostTakesOver()
{
    startBackends();
    QVERIFY(m_a->setFault(Endpoint::UserCheck, Fault::httpStatus(503).times(1)));

    SessionState state;
    RecordingView view;
    const LoginResult result = LoginSequence(view, state).run(boxes(u"demo"_s, u"demo123"_s));
    QCOMPARE(result.outcome, LoginOutcome::LoggedIn);
    QCOMPARE(state.mainhost, B());
    QCOMPARE(state.backuphost, B());

    // Everything after the fallback goes to the backup host.
    for (const QString *url : { &state.url_mypass, &state.url_register, &state.url_recharge, &state.url_help,
             &state.url_qa, &state.url_user, &state.url_news })
        QVERIFY2(url->startsWith(u"http://"_s + B() + u'/'), qPrintable(*url));
    const QList<LoggedRequest> first = m_a->requests(u"usercheck"_s);
    QCOMPARE(first.size(), 1);
    QCOMPARE(first[0].status, 503);
    QCOMPARE(m_b->requests(u"usercheck"_s).size(), 1);
    QCOMPARE(m_b->requests(u"vpnlist"_s).size(), 1);
    QCOMPARE(m_b->requests(u"routelist"_s).size(), 1);
    QVERIFY(m_a->requests(u"vpnlist"_s).isEmpty());
    QVERIFY(m_a->requests(u"routelist"_s).isEmpty());
    settleLineList(state);
    QCOMPARE(state.linelistini.sections().size(), 3);
}

void TestLoginSequence::versionGate_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("updatemode");
    QTest::addColumn<QString>("updateurl");
    QTest::addColumn<bool>("chooseDownload");
    QTest::addColumn<LoginOutcome>("outcome");
    QTest::addColumn<QStringList>("calls");

    const QString url = u"http://127.0.0.1:9/nivora-19.0.tar.gz"_s;
    const QString offer = u"status:已经新版本，旧版本可能无法使用，建议您下载最新版本"_s;
    QTest::newRow("compulsory") << u"19.0"_s << u"3"_s << url << false << LoginOutcome::UpdateForced
                                << QStringList{ connecting, u"vercheck"_s, u"close"_s, u"open:"_s + url };
    QTest::newRow("compulsory, not a web address")
        << u"19.0"_s << u"3"_s << u"file:///etc/passwd"_s << false << LoginOutcome::UpdateForced
        << QStringList{ connecting, u"vercheck"_s, u"close"_s };
    QTest::newRow("offered, download") << u"19.0"_s << u"1"_s << url << true << LoginOutcome::UpdateChosen
                                       << QStringList{ connecting, u"vercheck"_s, offer, u"prompt"_s, u"close"_s };
    QTest::newRow("offered, later") << u"19.0"_s << u"1"_s << url << false << LoginOutcome::LoggedIn
                                    << QStringList{ connecting, u"vercheck"_s, offer, u"prompt"_s, u"close"_s };
    QTest::newRow("newer version") << u"19.1"_s << u"3"_s << url << true << LoginOutcome::LoggedIn
                                   << QStringList{ connecting, u"close"_s };
    QTest::newRow("not exactly 19.0") << u"19.00"_s << u"3"_s << url << true << LoginOutcome::LoggedIn
                                      << QStringList{ connecting, u"close"_s };
}

void TestLoginSequence::versionGate()
{
    QFETCH(QString, version);
    QFETCH(QString, updatemode);
    QFETCH(QString, updateurl);
    QFETCH(bool, chooseDownload);
    QFETCH(LoginOutcome, outcome);
    QFETCH(QStringList, calls);
    Announce a;
    a.version = version;
    a.updatemode = updatemode;
    a.updateurl = updateurl;
    startBackends(a);

    SessionState state;
    state.updatenotices = 5;
    RecordingView view;
    view.chooseDownload = chooseDownload;
    QCOMPARE(LoginSequence(view, state).run(boxes(u"demo"_s, u"demo123"_s)).outcome, outcome);
    QCOMPARE(view.calls, calls);
    QCOMPARE(state.updateurl, updateurl);
    QCOMPARE(state.updatenotices, calls.contains(u"vercheck"_s) ? 0 : 5);
    QCOMPARE(state.loggedin, outcome == LoginOutcome::LoggedIn);
    QCOMPARE(m_a->requests(u"usercheck"_s).size(), outcome == LoginOutcome::LoggedIn ? 1 : 0);
}

void TestLoginSequence::routeList_data()
{
    QTest::addColumn<QString>("routelistflag");
    QTest::addColumn<bool>("listFails");
    QTest::addColumn<RouteTypeUpdate>("update");
    QTest::addColumn<int>("requests");
    QTest::newRow("announced") << u"2"_s << false << RouteTypeUpdate::ReplaceWithItems << 1;
    QTest::newRow("announced, empty answer") << u"2"_s << true << RouteTypeUpdate::SelectFirst << 1;
    QTest::newRow("not announced") << u"1"_s << false << RouteTypeUpdate::Unchanged << 0;
}

void TestLoginSequence::routeList()
{
    QFETCH(QString, routelistflag);
    QFETCH(bool, listFails);
    QFETCH(RouteTypeUpdate, update);
    QFETCH(int, requests);
    Announce a;
    a.routelistflag = routelistflag;
    startBackends(a);
    if (listFails)
        QVERIFY(m_a->setFault(Endpoint::RouteList, Fault::httpStatus(500)));

    SessionState state;
    RecordingView view;
    const LoginResult result = LoginSequence(view, state).run(boxes(u"demo"_s, u"demo123"_s));
    QCOMPARE(result.outcome, LoginOutcome::LoggedIn);
    QCOMPARE(result.routeTypes, update);
    QCOMPARE(m_a->requests(u"routelist"_s).size(), requests);
    QCOMPARE(state.routelistini.isEmpty(), update != RouteTypeUpdate::ReplaceWithItems);
    QCOMPARE(result.routeTypeItems, state.routelistini.sections());
}

void TestLoginSequence::rememberedChoices()
{
    startBackends();
    {
        SessionState state;
        RecordingView view;
        QCOMPARE(
            LoginSequence(view, state).run(boxes(u"demo "_s, u" demo123"_s, true, 1)).outcome, LoginOutcome::LoggedIn);
    }
    const QString sealed = UserSettings().readText(UserValue::password);
    QVERIFY(SecretBox::isSealed(sealed));
    {
        QFile file(userSettingsFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains("demo123"));
    }
    RestoredLoginChoices restored = restoreLoginChoices();
    QVERIFY(restored.rememberPassword);
    QCOMPARE(restored.user, u"demo "_s);
    QCOMPARE(restored.password, u" demo123"_s);
    QVERIFY(restored.selectLanguage);
    QCOMPARE(restored.languageEntry, 1);
    QVERIFY(restored.applyLanguage);

    // Second run without "记住密码": the earlier user and password stay
    // stored but are no longer restored.
    {
        SessionState state;
        RecordingView view;
        LoginBoxes second = boxes(u"family"_s, u"family123"_s, false, 2);
        second.autoRedial = true;
        QCOMPARE(LoginSequence(view, state).run(second).outcome, LoginOutcome::LoggedIn);
    }
    const UserSettings store;
    QCOMPARE(store.readText(UserValue::username), u"demo "_s);
    QCOMPARE(store.readText(UserValue::password), sealed);
    QVERIFY(store.readBool(UserValue::saveautodial));
    restored = restoreLoginChoices();
    QVERIFY(!restored.rememberPassword);
    QCOMPARE(restored.user, QString());
    QCOMPARE(restored.password, QString());
    QCOMPARE(restored.languageEntry, 2);
    QVERIFY(restored.applyLanguage);
}

void TestLoginSequence::refusesReentry()
{
    startBackends();
    SessionState state;
    RecordingView view;
    LoginSequence login(view, state);
    QList<LoginOutcome> nested;
    view.duringStatus = [&] {
        nested << login.run(boxes(u"demo"_s, u"demo123"_s)).outcome;
        QVERIFY(login.isRunning());
    };
    QCOMPARE(login.run(boxes(u"demo"_s, u"demo123"_s)).outcome, LoginOutcome::LoggedIn);
    QCOMPARE(nested, QList<LoginOutcome>{ LoginOutcome::Busy });
    QCOMPARE(m_a->requests(u"usercheck"_s).size(), 1);
    QVERIFY(!login.isRunning());

    // Once finished, the next attempt runs.
    view.duringStatus = nullptr;
    QCOMPARE(login.run(boxes(u"demo"_s, u"demo123"_s)).outcome, LoginOutcome::LoggedIn);
}

QTEST_GUILESS_MAIN(TestLoginSequence)
#include "tst_login_sequence.moc"
