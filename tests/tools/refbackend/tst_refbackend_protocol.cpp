// SPDX-License-Identifier: MIT
// The client's backend functions against the running reference backend:
// discovery, user check, line and route lists, IP check, date check and
// pages, in every language variant, on the demo data set.
#include "codec.h"
#include "data_loader.h"
#include "digests.h"
#include "discovery.h"
#include "documents.h"
#include "fields.h"
#include "http.h"
#include "ini_document.h"
#include "language.h"
#include "refbackend_fixture.h"
#include "session_state.h"
#include "traditional.h"

#include <nivora/build_settings.h>

#include <QRegularExpression>
#include <QTest>

using namespace nivora;
using namespace nivora::refbackend;
using namespace Qt::StringLiterals;

namespace {

// Runs the client's request, parsing and decoding functions against a live backend and compares
// the results with the data set it serves. initTestCase starts one shared backend and loads the
// same directory into m_data, so most expected lists follow the configuration. It has to come
// first, because the tests take host and port from the backend. Access to lists and to the IP
// check rests on digests of user and password: a view key in the address or a check code in the
// form. A test that needs another server.ini starts a second backend.
QString latin1(std::string_view s) { return QString::fromLatin1(s.data(), qsizetype(s.size())); }

// The user and password are hashed first, the two hashes give a pair of session hashes, and these
// are joined into the check code. Nothing else goes in, so the same login gives the same code, and
// a test can make the code of another login to see it refused.
QString checkcodeFor(const QString &user, const QString &password)
{
    const LoginDigests login = loginDigests(user, password);
    const StartupDigests startup = startupDigests(login.userhash, login.passhash);
    return connectDigest(startup.sessionhash1, startup.sessionhash2);
}

} // namespace

class TestRefbackendProtocol : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void discovery();
    void userCheck_data();
    void userCheck();
    void lineListDecodesToConfiguredLines_data();
    void lineListDecodesToConfiguredLines();
    void lineListRefusesWrongViewCode_data();
    void lineListRefusesWrongViewCode();
    void routeList_data();
    void routeList();
    void routeListOnlyWhenAnnounced();
    void ipCheck_data();
    void ipCheck();
    void ipCheckRefused_data();
    void ipCheckRefused();
    void dateCheck_data();
    void dateCheck();
    void pages();
    void gamePagesLinkToRouteSections();
    void wrongMethodOrPath();
    void logShowsNoSecrets();

private:
    QString post(Endpoint e, int lang, const QList<FormField> &fields);
    QString list(Endpoint e, int lang, const QString &user, const QString &password);

    RefBackendFixture m_backend;
    // A second reading of the directory the backend was started on. After initTestCase the tests
    // only read it.
    DataSet m_data;
};

void TestRefbackendProtocol::initTestCase()
{
    QVERIFY2(m_backend.start(), qPrintable(m_backend.errorString()));
    // The tests below compare and build addresses with this host, and must not reach beyond this
    // machine.
    QVERIFY(m_backend.hostPort().startsWith(u"127.0.0.1:"));
    QString error;
    QVERIFY2(loadDataSet(m_backend.dataDir(), m_data, error), qPrintable(error));
}

// A failed request comes back as "<failed: ...>", which matches no expected reply, so the
// comparison in the test prints the transport error. An empty result therefore means that the
// server did answer, with an empty body.
QString TestRefbackendProtocol::post(Endpoint e, int lang, const QList<FormField> &fields)
{
    const PostResult r = formpost(endpointUrl(m_backend.hostPort(), e, lang), fields, 5000);
    return r.ok ? r.body : u"<failed: "_s + r.error + u'>';
}

// The address carries the view key made from the login, not the password. Unlike post(), a failure
// is not told apart here: it is an empty text like a refusal.
QString TestRefbackendProtocol::list(Endpoint e, int lang, const QString &user, const QString &password)
{
    return fetchtext(listUrl(m_backend.hostPort(), e, lang, loginDigests(user, password).viewkey, user));
}

void TestRefbackendProtocol::discovery()
{
    const QString reply = fetchtext(endpointUrl(m_backend.hostPort(), Endpoint::NetCheck));
    const DiscoveryReply d = parseDiscoveryReply(reply);
    QCOMPARE(d.localip, u"127.0.0.1"_s); // the address the request came from
    QCOMPARE(d.bypassaddr, u"127.0.0.9"_s);
    QCOMPARE(d.newversion, u"18.9"_s);
    QCOMPARE(d.updatemode, u"1"_s);
    QCOMPARE(d.routelistflag, u"2"_s);
    // The announced host includes the port, the same form the loader demands for a host set in
    // server.ini.
    QCOMPARE(d.host, m_backend.hostPort());
    QCOMPARE(d.updateurl, QString());
    QCOMPARE(d.rotationallow, u"2"_s);
}

void TestRefbackendProtocol::userCheck_data()
{
    QTest::addColumn<int>("lang");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("expected");

    const QString regular = u"帐户类型:正式 到期日期:2099-12-31"_s;
    QTest::newRow("simplified") << 1 << u"demo"_s << u"demo123"_s << regular;
    QTest::newRow("english") << 2 << u"demo"_s << u"demo123"_s << u"Account: regular, expires 2099-12-31"_s;
    // Traditional characters outside GB2312 only survive a real GBK body.
    QTest::newRow("traditional") << 3 << u"demo"_s << u"demo123"_s << u"帳戶類型:正式 到期日期:2099-12-31"_s;
    // The trial account ends two days from now, so the date is worked out at run time and written
    // as year-month-day.
    const QString trialUntil = QDate::currentDate().addDays(2).toString(Qt::ISODate);
    QTest::newRow("trial") << 1 << u"trial"_s << u"trial123"_s << u"帐户类型:试用 到期日期:"_s + trialUntil;
    // The refusal words are the same in the three languages; only the account text is translated.
    for (int lang : {1, 2, 3}) {
        QTest::addRow("wrong password %d", lang) << lang << u"demo"_s << u"demo124"_s << u"error"_s;
        QTest::addRow("expired %d", lang) << lang << u"expired"_s << u"expired123"_s << u"expire"_s;
        QTest::addRow("trial used up %d", lang) << lang << u"useup"_s << u"useup123"_s << u"useup"_s;
    }
    QTest::newRow("unknown user") << 1 << u"nobody"_s << u"demo123"_s << u"error"_s;
    QTest::newRow("user name in other letter case") << 1 << u"Demo"_s << u"demo123"_s << u"error"_s;
    QTest::newRow("empty password") << 1 << u"demo"_s << QString() << u"error"_s;
    // 300 characters still bring the refusal word, not a failed request.
    QTest::newRow("overlong user name") << 1 << QString(300, u'a') << u"x"_s << u"error"_s;
}

void TestRefbackendProtocol::userCheck()
{
    QFETCH(int, lang);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, expected);
    QCOMPARE(post(Endpoint::UserCheck, lang, {{u"UserID"_s, user}, {u"Upassword"_s, password}}), expected);
}

void TestRefbackendProtocol::lineListDecodesToConfiguredLines_data()
{
    QTest::addColumn<int>("endpoint");
    QTest::addColumn<int>("lang");
    // Two endpoints in three languages make six rows, which must all pass the same checks. The
    // endpoint is stored as an int and cast back in the test.
    for (Endpoint e : {Endpoint::VpnList, Endpoint::FlushVpnList})
        for (int lang : {1, 2, 3})
            QTest::addRow("%s %d", e == Endpoint::VpnList ? "list" : "refresh", lang) << int(e) << lang;
}

void TestRefbackendProtocol::lineListDecodesToConfiguredLines()
{
    QFETCH(int, endpoint);
    QFETCH(int, lang);
    const QString reply = list(Endpoint(endpoint), lang, u"demo"_s, u"demo123"_s);
    QVERIFY(!reply.isEmpty());
    const IniDocument doc = IniDocument::parse(reply);

    // Only variant 3 changes the configured text. The expected area names, line names and online
    // rates go through this, while address, mode 2 and kind are compared as configured.
    auto shown = [lang](const QString &text) { return lang == 3 ? toTraditional(text) : text; };
    QStringList areas;
    for (const Area &a : std::as_const(m_data.areas))
        areas.append(shown(a.name));
    // Lists are compared element by element, so the order of the areas must match the
    // configuration too; the same goes for the line names below.
    QCOMPARE(doc.sections(), areas);

    for (const Area &area : std::as_const(m_data.areas)) {
        QStringList names;
        for (const Line &line : area.lines)
            names.append(shown(line.name));
        QCOMPARE(doc.keys(shown(area.name)), names);
        for (const Line &line : area.lines) {
            // The fields are encoded address, online rate, mode 2 and kind. The fifth must be
            // empty: the list carries no credentials, those come from the IP check.
            const QStringList f = splitfields(doc.value(shown(area.name), shown(line.name)), u",", 5);
            QCOMPARE(lineaddrdecode(f[0]), line.address);
            QCOMPARE(f[1], shown(line.onlinerate));
            QCOMPARE(f[2], line.mode2);
            QCOMPARE(f[3], line.kind);
            QCOMPARE(f[4], QString());
        }
    }
}

void TestRefbackendProtocol::lineListRefusesWrongViewCode_data()
{
    QTest::addColumn<QString>("query");
    // The key fits demo only, so it must fail with viewuser=family. The queries are written by
    // hand here so that single parts can be wrong or left out.
    const QString good = loginDigests(u"demo"_s, u"demo123"_s).viewkey;
    const QString other = loginDigests(u"demo"_s, u"demo124"_s).viewkey;
    QTest::newRow("view code of another password") << u"?viewstr="_s + other + u"&&viewuser=demo"_s;
    QTest::newRow("view code of another user") << u"?viewstr="_s + good + u"&&viewuser=family"_s;
    QTest::newRow("unknown user") << u"?viewstr="_s + good + u"&&viewuser=nobody"_s;
    QTest::newRow("no view code") << u"?viewuser=demo"_s;
    QTest::newRow("no query") << QString();
}

void TestRefbackendProtocol::lineListRefusesWrongViewCode()
{
    QFETCH(QString, query);
    // The three list endpoints have to apply the same check, and each refusal reaches the client
    // as an empty text.
    for (Endpoint e : {Endpoint::VpnList, Endpoint::FlushVpnList, Endpoint::RouteList})
        QCOMPARE(fetchtext(endpointUrl(m_backend.hostPort(), e) + query), QString());
}

void TestRefbackendProtocol::routeList_data()
{
    QTest::addColumn<int>("lang");
    QTest::addColumn<QString>("allGames");
    QTest::newRow("simplified") << 1 << u"全部游戏"_s;
    QTest::newRow("english") << 2 << u"global"_s;
    QTest::newRow("traditional") << 3 << u"全部遊戲"_s;
}

void TestRefbackendProtocol::routeList()
{
    QFETCH(int, lang);
    QFETCH(QString, allGames);
    const IniDocument doc = IniDocument::parse(list(Endpoint::RouteList, lang, u"demo"_s, u"demo123"_s));
    // The first section is the entry for all games, named in the requested language and without
    // keys. After it comes one section per category, named by its id, which is not translated.
    QStringList sections{allGames};
    for (const RouteCategory &c : std::as_const(m_data.routes))
        sections.append(c.id);
    QCOMPARE(doc.sections(), sections);
    QVERIFY(doc.keys(allGames).isEmpty());
    for (const RouteCategory &c : std::as_const(m_data.routes)) {
        QCOMPARE(doc.keys(c.id).size(), c.routes.size());
        for (const auto &[key, value] : c.routes) {
            const QStringList f = splitfields(doc.value(c.id, key), u"|", 10);
            QCOMPARE(f[0] + u'|' + f[1], value);
        }
    }
}

void TestRefbackendProtocol::routeListOnlyWhenAnnounced()
{
    // The shared backend announces the route list with flag 2, so another one is needed to see
    // flag 1. The server.ini must be changed before start().
    RefBackendFixture backend;
    QVERIFY(backend.prepare());
    QByteArray server = backend.readDataFile(u"server.ini"_s);
    server.replace("routelistflag = 2", "routelistflag = 1");
    QVERIFY(backend.writeDataFile(u"server.ini"_s, server));
    QVERIFY2(backend.start(), qPrintable(backend.errorString()));
    // The view key is the right one, so the empty reply can only be due to the flag.
    const QString url
        = listUrl(backend.hostPort(), Endpoint::RouteList, 1, loginDigests(u"demo"_s, u"demo123"_s).viewkey, u"demo"_s);
    QCOMPARE(fetchtext(url), QString());
    // This also proves that the replacement above found its text: in an unchanged file the flag
    // would still be 2.
    QCOMPARE(parseDiscoveryReply(fetchtext(endpointUrl(backend.hostPort(), Endpoint::NetCheck))).routelistflag, u"1"_s);
}

void TestRefbackendProtocol::ipCheck_data()
{
    QTest::addColumn<QString>("area");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("user"); // dial user expected; empty: the own-credentials code
    QTest::addColumn<QString>("password"); // dial password expected
    QTest::addColumn<bool>("ownpassword");
    // Issued lines bring their own dial user and password. In the second form the password is that
    // of the login, and the user is either the line's own dial user or, where none is set, the
    // login user.
    QTest::newRow("issued") << u"华东电信"_s << u"杭州电信"_s << u"nvdial13"_s << u"Dial-13pw"_s << false;
    QTest::newRow("issued overseas") << u"海外节点"_s << u"东京1"_s << u"nvtokyo"_s << u"Tk-2024-pass"_s << false;
    QTest::newRow("second form, login user")
        << u"华北联通"_s << u"北京联通2"_s << u"family"_s << u"family123"_s << true;
    QTest::newRow("second form, own dial user")
        << u"华北联通"_s << u"天津联通"_s << u"nvshared"_s << u"family123"_s << true;
    QTest::newRow("own credentials") << u"海外节点"_s << u"香港1"_s << QString() << QString() << true;
    // This line is of the login kind, which needs no IP check; asked all the same, the backend
    // answers with the code for own credentials.
    QTest::newRow("login kind asked anyway") << u"华东电信"_s << u"上海电信1"_s << QString() << QString() << true;
}

void TestRefbackendProtocol::ipCheck()
{
    QFETCH(QString, area);
    QFETCH(QString, line);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, ownpassword);

    // As the connect does it: the server address comes from the line list.
    const IniDocument doc = IniDocument::parse(list(Endpoint::VpnList, 1, u"family"_s, u"family123"_s));
    // The address is field 0 of the listed line and must be decoded before it is posted, because
    // the backend looks the line up by the plain address in serverip.
    const QString server = lineaddrdecode(splitfields(doc.value(area, line), u",", 5)[0]);
    QVERIFY(server.startsWith(u"127.0.0."));
    const QString reply = post(Endpoint::IpCheck, 1,
        {{u"serverip"_s, server}, {u"username"_s, u"family"_s}, {u"Upassword"_s, u"family123"_s},
            {u"checkcode"_s, checkcodeFor(u"family"_s, u"family123"_s)}});
    // An empty user marks the rows where the reply is the fixed code. It is compared as received,
    // and the other columns are not used.
    if (user.isEmpty()) {
        QCOMPARE(reply, latin1(build::ownCredentialsCode));
        return;
    }
    // The login password is handed in as well, since the reply of the second form does not contain
    // one: the issued line yields Dial-13pw, the second form family123.
    const IpCheckCredentials c = interpretIpCheckCredentials(reply, u"family123"_s);
    QCOMPARE(c.user, user);
    QCOMPARE(c.password, password);
    QCOMPARE(c.ownpassword, ownpassword);
}

void TestRefbackendProtocol::ipCheckRefused_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("checkcode");
    // The rows spoil one thing at a time. With demo12 the check code still fits the real login, so
    // the posted password must be checked on its own.
    const QString good = checkcodeFor(u"demo"_s, u"demo123"_s);
    QTest::newRow("check code of another password")
        << u"127.0.0.13"_s << u"demo"_s << u"demo123"_s << checkcodeFor(u"demo"_s, u"other"_s);
    QTest::newRow("check code of another user")
        << u"127.0.0.13"_s << u"demo"_s << u"demo123"_s << checkcodeFor(u"family"_s, u"family123"_s);
    QTest::newRow("wrong password") << u"127.0.0.13"_s << u"demo"_s << u"demo12"_s << good;
    QTest::newRow("unknown server") << u"127.0.0.99"_s << u"demo"_s << u"demo123"_s << good;
    // Password and check code belong together here; the account's date alone is the reason to
    // refuse.
    QTest::newRow("expired account") << u"127.0.0.13"_s << u"expired"_s << u"expired123"_s
                                     << checkcodeFor(u"expired"_s, u"expired123"_s);
}

void TestRefbackendProtocol::ipCheckRefused()
{
    QFETCH(QString, server);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, checkcode);
    // The refusal is an answered request with an empty body; a failed one would show up as
    // "<failed: ...>".
    QCOMPARE(
        post(Endpoint::IpCheck, 1,
            {{u"serverip"_s, server}, {u"username"_s, user}, {u"Upassword"_s, password}, {u"checkcode"_s, checkcode}}),
        QString());
}

void TestRefbackendProtocol::dateCheck_data()
{
    QTest::addColumn<int>("lang");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("expected");
    QTest::newRow("simplified") << 1 << u"trial"_s << u"trial123"_s << u"剩余天数:2"_s;
    QTest::newRow("english") << 2 << u"trial"_s << u"trial123"_s << u"remaind day:2"_s;
    QTest::newRow("traditional") << 3 << u"trial"_s << u"trial123"_s << u"剩餘天數:2"_s;
    // The day count shrinks daily, so it is computed from the current date instead of being
    // written down.
    const qint64 days = QDate::currentDate().daysTo(QDate(2099, 12, 31));
    QTest::newRow("far away") << 1 << u"demo"_s << u"demo123"_s << u"剩余天数:"_s + QString::number(days);
    QTest::newRow("expired") << 2 << u"expired"_s << u"expired123"_s << u"expire"_s;
    QTest::newRow("used up") << 3 << u"useup"_s << u"useup123"_s << u"useup"_s;
    // The date check verifies the password again, so a login that was good earlier can end with
    // "error" here.
    QTest::newRow("password changed since login") << 1 << u"demo"_s << u"old"_s << u"error"_s;
}

void TestRefbackendProtocol::dateCheck()
{
    QFETCH(int, lang);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, expected);
    SessionState state;
    // Both hosts name this backend, so a second attempt would reach it as well. langindex selects
    // the language variant of the address.
    state.mainhost = state.backuphost = m_backend.hostPort();
    state.langindex = lang;
    const QString reply
        = postWithFallback(state, Endpoint::DateCheck, {{u"UserID"_s, user}, {u"Upassword"_s, password}}, 2000);
    QCOMPARE(reply, expected);
    // The marker the client looks for, with the count after it.
    if (reply.contains(u':')) {
        // A reply such as "剩余天数:2" splits into the marker and the count 2. The words error, expire
        // and useup have no colon and skip this part.
        const QStringList f = splitfields(reply, u":", 5);
        QVERIFY(f[0].contains(lang == 2 ? u"remaind day"_s : textFor(lang, u"", u"剩余天数")));
        QVERIFY(f[1].toInt() >= 0);
    }
}

void TestRefbackendProtocol::pages()
{
    for (Endpoint e : {Endpoint::Top, Endpoint::MainTop, Endpoint::News, Endpoint::Apps, Endpoint::Help, Endpoint::Qa,
             Endpoint::UserNotice, Endpoint::Gg}) {
        const QString page = fetchtext(endpointUrl(m_backend.hostPort(), e));
        // The page must name gbk as its charset. The path is printed on failure, since the loop
        // covers eight pages.
        QVERIFY2(page.contains(u"<html>") && page.contains(u"charset=\"gbk\""), qPrintable(endpointPath(e, 1)));
    }
    // Chinese words are found only if the body was encoded and decoded with the same charset,
    // which the check for the tag alone would not show.
    QVERIFY(fetchtext(endpointUrl(m_backend.hostPort(), Endpoint::News)).contains(u"新闻公告"));
    // The top-up site's front page.
    QVERIFY(fetchtext(u"http://"_s + m_backend.hostPort() + u"/"_s).contains(u"充值"));
}

void TestRefbackendProtocol::gamePagesLinkToRouteSections()
{
    // Captures what stands between the quotes of each href, so a link with an empty address would
    // be caught by the part count below.
    static const QRegularExpression link(u"href=\"([^\"]*)\""_s);
    QSet<QString> routeSections;
    for (const RouteCategory &c : std::as_const(m_data.routes))
        routeSections.insert(c.id);

    int hot = 0, all = 0;
    for (Endpoint e : {Endpoint::HotGames, Endpoint::GameList}) {
        const QString page = fetchtext(endpointUrl(m_backend.hostPort(), e));
        int withRoutes = 0;
        for (const QRegularExpressionMatch &m : link.globalMatch(page)) {
            // What the game window reads from the address: parts 2 to 5
            // after '#', each value after its '='.
            const QString target = m.captured(1);
            const QStringList parts = target.split(u'#');
            // Four '#' signs give five parts: the path, the game id and three more values.
            QCOMPARE(parts.size(), 5);
            QVERIFY(parts[1].startsWith(u"WebGameJqId="));
            // Takes everything after the first '=', so WebGameJqId=1023 gives 1023, and a value
            // may itself contain an '='.
            const QString id = parts[1].section(u'=', 1);
            for (int i = 2; i < 5; ++i)
                QVERIFY(!parts[i].section(u'=', 1).isEmpty());
            // Adds 1 if the game's id is also a route section. Not every game needs routes, but
            // each of the two pages must have at least one that does.
            withRoutes += routeSections.contains(id);
            if (e == Endpoint::HotGames)
                ++hot;
            else
                ++all;
            // The address the link leads to is served.
            QVERIFY(!fetchtext(u"http://"_s + m_backend.hostPort() + parts[0]).isEmpty());
        }
        QVERIFY(withRoutes >= 1);
    }
    // The full list has one link for each configured game; the hot list must be a shorter
    // selection.
    QCOMPARE(all, m_data.games.size());
    QVERIFY(hot < all);
}

void TestRefbackendProtocol::wrongMethodOrPath()
{
    // A POST endpoint fetched, a page posted to, an unknown path: each is a
    // failure for the client, and the log says which.
    QCOMPARE(fetchtext(endpointUrl(m_backend.hostPort(), Endpoint::UserCheck)), QString());
    // News is a page to be fetched, so posting to it is refused with 405, just like fetching the
    // user check above.
    QVERIFY(!formpost(endpointUrl(m_backend.hostPort(), Endpoint::News), {}, 2000).ok);
    QCOMPARE(fetchtext(u"http://"_s + m_backend.hostPort() + u"/sysadmin/useradmin/../../etc/passwd"_s), QString());
    const QList<LoggedRequest> log = m_backend.requests();
    // Guards the access from the end below. The last three entries belong to the three requests
    // above, in the order they were made.
    QVERIFY(log.size() >= 3);
    QCOMPARE(log[log.size() - 3].status, 405);
    QCOMPARE(log[log.size() - 2].status, 405);
    QCOMPARE(log.last().status, 404);
    // A path that matches no endpoint is logged with a dash in place of the name.
    QCOMPARE(log.last().endpoint, u"-"_s);
}

void TestRefbackendProtocol::logShowsNoSecrets()
{
    // The replies do not matter here; the two requests put a password and a view key within reach
    // of the log.
    post(Endpoint::UserCheck, 1, {{u"UserID"_s, u"demo"_s}, {u"Upassword"_s, u"demo123"_s}});
    list(Endpoint::VpnList, 1, u"demo"_s, u"demo123"_s);
    const QString viewkey = loginDigests(u"demo"_s, u"demo123"_s).viewkey;
    // Qt Test runs the slots in the order of their declaration, and this is the last one, so
    // requests of the earlier tests went before. The check code searched for below was posted by
    // ipCheck, not here.
    const QString log = m_backend.logLines().join(u'\n');
    QVERIFY(!log.contains(u"demo123"));
    QVERIFY(!log.contains(viewkey));
    QVERIFY(!log.contains(checkcodeFor(u"family"_s, u"family123"_s)));
    const LoggedRequest last = m_backend.requests(u"vpnlist"_s).last();
    // The user name stays readable so that an entry can be matched to an account, while view key
    // and password are replaced by asterisks.
    QCOMPARE(last.params.value(u"viewuser"_s), u"demo"_s);
    QCOMPARE(last.params.value(u"viewstr"_s), u"***"_s);
    QCOMPARE(m_backend.requests(u"usercheck"_s).last().params.value(u"Upassword"_s), u"***"_s);
}

QTEST_GUILESS_MAIN(TestRefbackendProtocol)
#include "tst_refbackend_protocol.moc"
