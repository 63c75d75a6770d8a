// SPDX-License-Identifier: MIT
#include "endpoints.h"
#include "hosts.h"

#include <nivora/build_settings.h>

#include <QTest>
#include <QUrl>
#include <QUrlQuery>

using namespace nivora;
using namespace Qt::StringLiterals;

// Checks how request addresses are built and which host strings count as valid. Each data function
// fills a table that Qt Test runs before the slot of the same name, which then runs once per row
// and fetches its columns by name. The host override test changes the process environment and the
// built-in hosts loaded from it, so it puts both back before it ends.
class TestEndpoints : public QObject
{
    Q_OBJECT
private slots:
    void paths_data();
    void paths();
    void listQueryIsEncoded();
    void hostPort_data();
    void hostPort();
    void hostOverrides();
};

void TestEndpoints::paths_data()
{
    // The endpoint travels as an int, so the table needs no meta type for the enum; paths() casts
    // it back. A column name here has to match the QFETCH variable exactly.
    QTest::addColumn<int>("endpoint");
    QTest::addColumn<int>("langindex");
    QTest::addColumn<QString>("path");
    QTest::newRow("user check zh") << int(Endpoint::UserCheck) << 1 << u"/sysadmin/useradmin/userchecknv189.php"_s;
    QTest::newRow("user check en") << int(Endpoint::UserCheck) << 2 << u"/sysadmin/useradmin/userchecknv189_en.php"_s;
    QTest::newRow("user check tw") << int(Endpoint::UserCheck) << 3 << u"/sysadmin/useradmin/userchecknv189_tw.php"_s;
    // An index without a variant falls back to the plain path: 9 gives the same result as 1
    // instead of an empty path.
    QTest::newRow("user check other index") << int(Endpoint::UserCheck) << 9 << u"/sysadmin/useradmin/userchecknv189.php"_s;
    QTest::newRow("route list en") << int(Endpoint::RouteList) << 2 << u"/sysadmin/gameapi/routelistnv189_en.php"_s;
    QTest::newRow("refresh tw") << int(Endpoint::FlushVpnList) << 3 << u"/sysadmin/useradmin/flushvpnlistnv189_tw.php"_s;
    QTest::newRow("date check en") << int(Endpoint::DateCheck) << 2 << u"/sysadmin/useradmin/datechecknv189_en.php"_s;
    // The suffix depends on the endpoint as well as the index. From here on the rows expect the
    // plain name even for 2 and 3.
    QTest::newRow("no variants: ip check") << int(Endpoint::IpCheck) << 2 << u"/sysadmin/useradmin/ipchecknv189.php"_s;
    QTest::newRow("no variants: discovery") << int(Endpoint::NetCheck) << 3 << u"/sysadmin/useradmin/netchecknv189.php"_s;
    QTest::newRow("status") << int(Endpoint::StatusCheck) << 3 << u"/sysadmin/useradmin/statuschecknv189.php"_s;
    QTest::newRow("register") << int(Endpoint::Register) << 2 << u"/sysadmin/useradmin/user_self_new_savenv189.php"_s;
    QTest::newRow("top-up") << int(Endpoint::Recharge) << 2 << u"/sysadmin/useradmin/reckon_new_savenv189.php"_s;
    QTest::newRow("password") << int(Endpoint::MyPass) << 2 << u"/sysadmin/useradmin/mypass_savenv189.php"_s;
    QTest::newRow("banner") << int(Endpoint::Top) << 2 << u"/nvclient189/top.htm"_s;
    QTest::newRow("news page") << int(Endpoint::Gg) << 1 << u"/nvclient189/gg.htm"_s;
    QTest::newRow("games") << int(Endpoint::GameList) << 1 << u"/sysadmin/gameapi/gamelistnv189.php"_s;
}

void TestEndpoints::paths()
{
    QFETCH(int, endpoint);
    QFETCH(int, langindex);
    QFETCH(QString, path);
    QCOMPARE(endpointPath(Endpoint(endpoint), langindex), path);
    QCOMPARE(endpointUrl(u"h:81"_s, Endpoint(endpoint), langindex), u"http://h:81"_s + path);
}

void TestEndpoints::listQueryIsEncoded()
{
    // The user name holds characters that would change the query if sent raw: & ends a value, #
    // starts a fragment, and the space and the Chinese character are not allowed in an encoded
    // URL.
    const QString url = listUrl(u"h:81"_s, Endpoint::VpnList, 2, u"235a29f8"_s, u"a&b#c d+中"_s);
    // The double && belongs to the expected address. A space becomes %20, not +, and the last
    // character becomes its three UTF-8 bytes E4 B8 AD.
    QCOMPARE(url, u"http://h:81/sysadmin/useradmin/vpnlistnv189_en.php?viewstr=235a29f8&&viewuser="
                  "a%26b%23c%20d%2B%E4%B8%AD"_s);
    // The user name survives the trip intact.
    const QUrl parsed = QUrl::fromEncoded(url.toLatin1(), QUrl::StrictMode);
    QVERIFY(parsed.isValid());
    // A raw # would have cut the name at "a&b" and moved the rest into the fragment.
    QCOMPARE(parsed.fragment(), QString());
    QCOMPARE(QUrlQuery(parsed).queryItemValue(u"viewuser"_s, QUrl::FullyDecoded), u"a&b#c d+中"_s);
}

void TestEndpoints::hostPort_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("address") << u"127.0.0.1:8189"_s << true;
    QTest::newRow("name") << u"backend.example.net:80"_s << true;
    QTest::newRow("no port") << u"127.0.0.1"_s << false;
    // The port must lie in 1 to 65535; this row and the next are the values just outside both
    // ends.
    QTest::newRow("port zero") << u"h:0"_s << false;
    QTest::newRow("port too big") << u"h:65536"_s << false;
    QTest::newRow("path smuggled") << u"h:80/evil"_s << false;
    QTest::newRow("credentials smuggled") << u"user@h:80"_s << false;
    QTest::newRow("empty") << QString() << false;
}

void TestEndpoints::hostPort()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QCOMPARE(isHostPort(text), valid);
}

void TestEndpoints::hostOverrides()
{
    qputenv("NIVORA_DISCOVERY_HOST", "127.0.0.1:9001");
    qputenv("NIVORA_FALLBACK_HOST", "not a host");
    // The new values count from this reload on, so it has to come after both qputenv calls.
    reloadBuiltinHosts();
    QCOMPARE(builtinHosts().discovery, u"127.0.0.1:9001"_s);
    QVERIFY(isHostPort(builtinHosts().fallback)); // the bad value is ignored
    QVERIFY(builtinHosts().fallback != u"not a host"_s);
    qunsetenv("NIVORA_DISCOVERY_HOST");
    qunsetenv("NIVORA_FALLBACK_HOST");
    reloadBuiltinHosts();
    // The length is passed along with the pointer, so the constant needs no terminating zero.
    QCOMPARE(builtinHosts().discovery,
             QString::fromLatin1(build::discoveryHost.data(), qsizetype(build::discoveryHost.size())));
}

QTEST_GUILESS_MAIN(TestEndpoints)
#include "tst_endpoints.moc"
