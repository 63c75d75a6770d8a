// SPDX-License-Identifier: MIT
// Requests that change the backend's state: registration, card top-up,
// password change (all written back to the data files) and the online
// sessions behind the status report. Each test runs on its own fresh copy
// of the demo data set.
#include "digests.h"
#include "http.h"
#include "refbackend_fixture.h"

#include <nivora/build_settings.h>

#include <QTest>

using namespace nivora;
using namespace nivora::refbackend;
using namespace Qt::StringLiterals;

namespace {

// Posts client forms to a running backend, compares the short reply texts, and then checks the
// effect through a second request such as a login, a date check or a line list. The form builders
// fill in every field, so a test varies only what it is about. Settings are changed by editing
// server.ini and restarting, which moves the server to another port; the helpers therefore ask the
// fixture for its address on each call. A restart also shows what was written to disk and not just
// held in memory.
QList<FormField> registrationForm(const QString &user, const QString &pass, const QString &pass2, const QString &qq)
{
    return {{u"UserID"_s, user}, {u"Upassword"_s, pass}, {u"Upassword2"_s, pass2}, {u"User_True"_s, {}},
        {u"User_Mobile"_s, {}}, {u"Email_Address"_s, {}}, {u"User_QQ"_s, qq}, {u"User_Address"_s, {}},
        {u"usersid"_s, u"S-1-5-21-1"_s}, {u"usermac"_s, u"02:00:00:00:00:01"_s}, {u"userpcname"_s, u"desk"_s},
        {u"userosname"_s, u"Debian GNU/Linux 12"_s}};
}

// The unique id tells connections apart: the same user with another id counts as a further
// computer. The traffic and time values are merely valid numbers.
QList<FormField> status(const QString &user, const QString &uniqueid)
{
    return {{u"serverip"_s, u"127.0.0.11"_s}, {u"userpeerip"_s, u"127.0.0.1"_s}, {u"clientip"_s, {}},
        {u"uniqueid"_s, uniqueid}, {u"username"_s, user}, {u"xmitdata"_s, u"1024"_s}, {u"recvdata"_s, u"2048"_s},
        {u"onlinetime"_s, u"90000"_s}};
}

// Built from pointer and length, so the setting needs no terminating null.
const QString limitCode = QString::fromLatin1(build::onlineLimitCode.data(), qsizetype(build::onlineLimitCode.size()));

} // namespace

// QTest takes the rows for a test from the slot of the same name ending in _data, and calls init()
// before each row, not just before each test.
class TestRefbackendAccount : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void registration_data();
    void registration();
    void registrationClosed();
    void registeredAccountLogsInAndSurvivesRestart();
    void topUp_data();
    void topUp();
    void topUpExtendsAndUsesTheCard();
    void passwordChange_data();
    void passwordChange();
    void changedPasswordTakesEffect();
    void onlineLimit();
    void sessionsTimeOut();
    void statusReportValidatesItsFields_data();
    void statusReportValidatesItsFields();

private:
    QString post(Endpoint e, const QList<FormField> &fields, int lang = 1);
    QString login(const QString &user, const QString &password, int lang = 1);

    std::unique_ptr<RefBackendFixture> m_backend;
};

// Replacing the fixture stops the former server and removes its directory. Rows therefore do not
// affect each other: a name registered or a card used in one is free again in the next.
void TestRefbackendAccount::init()
{
    m_backend = std::make_unique<RefBackendFixture>();
    QVERIFY2(m_backend->start(), qPrintable(m_backend->errorString()));
}

// An empty body is a valid reply that many rows expect, so a failed transfer must not look like
// one. It becomes a text in angle brackets, which also puts the reason into the QCOMPARE output.
QString TestRefbackendAccount::post(Endpoint e, const QList<FormField> &fields, int lang)
{
    const PostResult r = formpost(endpointUrl(m_backend->hostPort(), e, lang), fields, 5000);
    return r.ok ? r.body : u"<failed: "_s + r.error + u'>';
}

// Returns the account line on success and "error" when the login is refused.
QString TestRefbackendAccount::login(const QString &user, const QString &password, int lang)
{
    return post(Endpoint::UserCheck, {{u"UserID"_s, user}, {u"Upassword"_s, password}}, lang);
}

// Three replies occur: "ok", "2" for a name already taken, and an empty body for a form that is
// refused. Each failing row spoils one thing in a form that would otherwise be accepted.
void TestRefbackendAccount::registration_data()
{
    QTest::addColumn<QList<FormField>>("fields");
    QTest::addColumn<QString>("expected");
    QTest::newRow("new account") << registrationForm(u"newbie7"_s, u"secret1"_s, u"secret1"_s, u"12345"_s) << u"ok"_s;
    QTest::newRow("name taken") << registrationForm(u"demo"_s, u"secret1"_s, u"secret1"_s, u"12345"_s) << u"2"_s;
    QTest::newRow("name taken, other case")
        << registrationForm(u"DEMO"_s, u"secret1"_s, u"secret1"_s, u"12345"_s) << u"2"_s;
    QTest::newRow("underscore in the name")
        << registrationForm(u"new_bie"_s, u"secret1"_s, u"secret1"_s, u"12345"_s) << QString();
    QTest::newRow("Chinese name") << registrationForm(u"用户"_s, u"secret1"_s, u"secret1"_s, u"12345"_s) << QString();
    QTest::newRow("password of 5") << registrationForm(u"newbie7"_s, u"12345"_s, u"12345"_s, u"1"_s) << QString();
    QTest::newRow("confirmation differs")
        << registrationForm(u"newbie7"_s, u"secret1"_s, u"secret2"_s, u"12345"_s) << QString();
    // The one contact field that is filled holds a single blank, which must count as empty.
    QTest::newRow("no contact") << registrationForm(u"newbie7"_s, u"secret1"_s, u"secret1"_s, u" "_s) << QString();
    QTest::newRow("control character") << registrationForm(u"newbie7"_s, u"secret1"_s, u"secret1"_s, u"1\n2"_s)
                                       << QString();
}

void TestRefbackendAccount::registration()
{
    QFETCH(QList<FormField>, fields);
    QFETCH(QString, expected);
    QCOMPARE(post(Endpoint::Register, fields), expected);
    const bool created = expected == u"ok";
    // The reply alone does not show what was stored. In the rows that fail, newbie7 must not exist
    // afterwards, so the login has to give "error".
    QCOMPARE(login(u"newbie7"_s, u"secret1"_s) != u"error", created);
}

void TestRefbackendAccount::registrationClosed()
{
    QByteArray server = m_backend->readDataFile(u"server.ini"_s);
    // If the text were not found the file would stay as it was, and the valid form below would be
    // answered "ok" instead of "1", so the test would still notice.
    server.replace("open = yes", "open = no");
    QVERIFY(m_backend->writeDataFile(u"server.ini"_s, server));
    QVERIFY(m_backend->restart());
    QCOMPARE(post(Endpoint::Register, registrationForm(u"newbie7"_s, u"secret1"_s, u"secret1"_s, u"1"_s)), u"1"_s);
}

void TestRefbackendAccount::registeredAccountLogsInAndSurvivesRestart()
{
    QCOMPARE(post(Endpoint::Register, registrationForm(u"newbie7"_s, u"s3cret-pw"_s, u"s3cret-pw"_s, u"1"_s)), u"ok"_s);
    // A new trial account runs until tomorrow: registered on 2030-05-01, it ends on 2030-05-02.
    const QString until = QDate::currentDate().addDays(1).toString(Qt::ISODate);
    QCOMPARE(login(u"newbie7"_s, u"s3cret-pw"_s), u"帐户类型:试用 到期日期:"_s + until);

    // The file holds verifiers only, never a password in clear (the demo's
    // clear passwords included), and keeps its comment header.
    const QByteArray accounts = m_backend->readDataFile(u"accounts.ini"_s);
    QVERIFY(accounts.startsWith("; accounts.ini"));
    QVERIFY(!accounts.contains("s3cret-pw"));
    QVERIFY(!accounts.contains("demo123"));
    // The leading newline ties the match to the start of a line, so the word may still appear in a
    // comment.
    QVERIFY(!accounts.contains("\npassword ="));
    // Matches the section header and the key in one piece, so passcheck has to be the first entry
    // of the section.
    QVERIFY(accounts.contains("[newbie7]\npasscheck = pbkdf2-sha256$"));
    // The mask keeps only the read bits of group and others, and both have to be clear.
    QCOMPARE(QFile(m_backend->dataDir() + u"/accounts.ini"_s).permissions() & (QFile::ReadOther | QFile::ReadGroup),
        QFile::Permissions());

    // From here on the server knows the accounts only from the file it wrote, so these logins test
    // the stored verifiers, including the one that replaced demo's clear password.
    QVERIFY(m_backend->restart());
    QCOMPARE(login(u"newbie7"_s, u"s3cret-pw"_s), u"帐户类型:试用 到期日期:"_s + until);
    QCOMPARE(login(u"demo"_s, u"demo123"_s), u"帐户类型:正式 到期日期:2099-12-31"_s);
    // The right password with one more character must fail, so a comparison of the beginning alone
    // would be caught.
    QCOMPARE(login(u"newbie7"_s, u"s3cret-pw2"_s), u"error"_s);
    // The view code stored for the new account is the client's.
    const QString list = fetchtext(listUrl(
        m_backend->hostPort(), Endpoint::VpnList, 1, loginDigests(u"newbie7"_s, u"s3cret-pw"_s).viewkey, u"newbie7"_s));
    QVERIFY(list.contains(u"[华东电信]"));
}

// Reply "1" means the account was refused, "2" the card number or its password, "3" a card that is
// used or expired. An unknown user answers like a wrong password, and an unknown card like a wrong
// card password.
void TestRefbackendAccount::topUp_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("card");
    QTest::addColumn<QString>("cardPassword");
    QTest::addColumn<QString>("expected");
    const QString card = u"100000000000000001"_s;
    QTest::newRow("wrong password") << u"demo"_s << u"demo12"_s << card << u"123456789012"_s << u"1"_s;
    QTest::newRow("unknown user") << u"nobody"_s << u"demo123"_s << card << u"123456789012"_s << u"1"_s;
    QTest::newRow("unknown card") << u"demo"_s << u"demo123"_s << u"999999999999999999"_s << u"123456789012"_s
                                  << u"2"_s;
    QTest::newRow("wrong card password") << u"demo"_s << u"demo123"_s << card << u"123456789013"_s << u"2"_s;
    QTest::newRow("used card") << u"demo"_s << u"demo123"_s << u"100000000000000002"_s << u"223456789012"_s << u"3"_s;
    QTest::newRow("expired card") << u"demo"_s << u"demo123"_s << u"100000000000000003"_s << u"323456789012"_s
                                  << u"3"_s;
    // This row uses the card up; the others still find it unused, because each row has its own
    // copy of the data.
    QTest::newRow("good card") << u"demo"_s << u"demo123"_s << card << u"123456789012"_s << u"ok"_s;
}

void TestRefbackendAccount::topUp()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, card);
    QFETCH(QString, cardPassword);
    QFETCH(QString, expected);
    QCOMPARE(
        post(Endpoint::Recharge,
            {{u"UserID"_s, user}, {u"Upassword"_s, password}, {u"mycardid"_s, card}, {u"mycardpass"_s, cardPassword}}),
        expected);
}

void TestRefbackendAccount::topUpExtendsAndUsesTheCard()
{
    // The card is fixed and only the account varies, so a later call with another user tries the
    // very same card again.
    auto topUp = [this](const QString &user, const QString &password) {
        return post(Endpoint::Recharge,
            {{u"UserID"_s, user}, {u"Upassword"_s, password}, {u"mycardid"_s, u"100000000000000001"_s},
                {u"mycardpass"_s, u"123456789012"_s}});
    };
    auto dateCheck = [this](const QString &user, const QString &password) {
        return post(Endpoint::DateCheck, {{u"UserID"_s, user}, {u"Upassword"_s, password}});
    };
    // An expired trial: 30 days from today, and a regular account from now on.
    QCOMPARE(dateCheck(u"useup"_s, u"useup123"_s), u"useup"_s);
    QCOMPARE(topUp(u"useup"_s, u"useup123"_s), u"ok"_s);
    QCOMPARE(dateCheck(u"useup"_s, u"useup123"_s), u"剩余天数:30"_s);
    QVERIFY(login(u"useup"_s, u"useup123"_s).startsWith(u"帐户类型:正式"));
    // The card is used now, also after a restart.
    QCOMPARE(topUp(u"trial"_s, u"trial123"_s), u"3"_s);
    QVERIFY(m_backend->restart());
    // Asked a second time because the first refusal could have come from memory; this one depends
    // on what was saved.
    QCOMPARE(topUp(u"trial"_s, u"trial123"_s), u"3"_s);
    QCOMPARE(dateCheck(u"useup"_s, u"useup123"_s), u"剩余天数:30"_s);
    // Once the file has been written back, the card's password must no longer be in it in clear.
    QVERIFY(!m_backend->readDataFile(u"cards.ini"_s).contains("123456789012"));
}

// Only a wrong old password answers "1". A new password that is refused gives an empty body, as in
// registration.
void TestRefbackendAccount::passwordChange_data()
{
    QTest::addColumn<QString>("old");
    QTest::addColumn<QString>("new1");
    QTest::addColumn<QString>("new2");
    QTest::addColumn<QString>("expected");
    QTest::newRow("wrong old password") << u"demo12"_s << u"newpass1"_s << u"newpass1"_s << u"1"_s;
    QTest::newRow("confirmation differs") << u"demo123"_s << u"newpass1"_s << u"newpass2"_s << QString();
    QTest::newRow("too short") << u"demo123"_s << u"12345"_s << u"12345"_s << QString();
    QTest::newRow("changed") << u"demo123"_s << u"newpass1"_s << u"newpass1"_s << u"ok"_s;
}

void TestRefbackendAccount::passwordChange()
{
    QFETCH(QString, old);
    QFETCH(QString, new1);
    QFETCH(QString, new2);
    QFETCH(QString, expected);
    QCOMPARE(post(Endpoint::MyPass,
                 {{u"UserID"_s, u"demo"_s}, {u"Upassword"_s, old}, {u"Upassword1"_s, new1}, {u"Upassword2"_s, new2}}),
        expected);
    const bool changed = expected == u"ok";
    // Tests the old password, so the sense is the reverse of registration(): the login has to fail
    // exactly when the change was accepted.
    QCOMPARE(login(u"demo"_s, u"demo123"_s) == u"error", changed);
}

void TestRefbackendAccount::changedPasswordTakesEffect()
{
    QCOMPARE(post(Endpoint::MyPass,
                 {{u"UserID"_s, u"demo"_s}, {u"Upassword"_s, u"demo123"_s}, {u"Upassword1"_s, u"newpass1"_s},
                     {u"Upassword2"_s, u"newpass1"_s}}),
        u"ok"_s);
    QVERIFY(m_backend->restart());
    QCOMPARE(login(u"demo"_s, u"demo123"_s), u"error"_s);
    QVERIFY(login(u"demo"_s, u"newpass1"_s).startsWith(u"帐户类型:正式"));
    // The date check of a tunnel started before the change now fails.
    QCOMPARE(post(Endpoint::DateCheck, {{u"UserID"_s, u"demo"_s}, {u"Upassword"_s, u"demo123"_s}}), u"error"_s);
    // The view key is derived from user and password, so a password change has to replace the
    // stored key as well.
    auto lines = [this](const QString &password) {
        return fetchtext(
            listUrl(m_backend->hostPort(), Endpoint::VpnList, 1, loginDigests(u"demo"_s, password).viewkey, u"demo"_s));
    };
    // A key that does not match gives an empty text, not an error message.
    QCOMPARE(lines(u"demo123"_s), QString());
    QVERIFY(!lines(u"newpass1"_s).isEmpty());
}

void TestRefbackendAccount::onlineLimit()
{
    // demo may be online on one computer, family on two. A connection over
    // the limit is told so (and forgotten); those within it go on.
    QCOMPARE(post(Endpoint::StatusCheck, status(u"demo"_s, u"2024022812345612345678"_s)), QString());
    // The second id is over the limit of one. The next two calls show that the refusal changed
    // nothing: the first id is still accepted, and the second is refused again.
    QCOMPARE(post(Endpoint::StatusCheck, status(u"demo"_s, u"2024022812400087654321"_s)), limitCode);
    QCOMPARE(post(Endpoint::StatusCheck, status(u"demo"_s, u"2024022812345612345678"_s)), QString());
    QCOMPARE(post(Endpoint::StatusCheck, status(u"demo"_s, u"2024022812400087654321"_s)), limitCode);

    QCOMPARE(post(Endpoint::StatusCheck, status(u"family"_s, u"1"_s)), QString());
    QCOMPARE(post(Endpoint::StatusCheck, status(u"family"_s, u"2"_s)), QString());
    // With ids 1 and 2 in place the third is refused, and id 2 can still report afterwards.
    QCOMPARE(post(Endpoint::StatusCheck, status(u"family"_s, u"3"_s)), limitCode);
    QCOMPARE(post(Endpoint::StatusCheck, status(u"family"_s, u"2"_s)), QString());
}

void TestRefbackendAccount::sessionsTimeOut()
{
    QByteArray server = m_backend->readDataFile(u"server.ini"_s);
    // With the timeout cut from 600 to 1, the wait of 2.1 seconds below is long enough for a
    // session to lapse.
    server.replace("timeout = 600", "timeout = 1");
    QVERIFY(m_backend->writeDataFile(u"server.ini"_s, server));
    QVERIFY(m_backend->restart());
    QCOMPARE(post(Endpoint::StatusCheck, status(u"demo"_s, u"111"_s)), QString());
    // Shows that the limit holds while 111 is fresh; without this, the acceptance after the wait
    // would prove nothing.
    QCOMPARE(post(Endpoint::StatusCheck, status(u"demo"_s, u"222"_s)), limitCode);
    // A connection that stopped reporting no longer counts.
    QTest::qWait(2100);
    QCOMPARE(post(Endpoint::StatusCheck, status(u"demo"_s, u"222"_s)), QString());
}

// Each row replaces one field of an otherwise valid report. "-5" and "1e9" would pass a lenient
// number parser, so they check that signs and exponents are refused.
void TestRefbackendAccount::statusReportValidatesItsFields_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::newRow("unknown user") << u"username"_s << u"nobody"_s;
    QTest::newRow("empty unique id") << u"uniqueid"_s << QString();
    QTest::newRow("unique id with blanks") << u"uniqueid"_s << u"1 2"_s;
    QTest::newRow("traffic not a number") << u"xmitdata"_s << u"-5"_s;
    QTest::newRow("online time not a number") << u"onlinetime"_s << u"1e9"_s;
}

void TestRefbackendAccount::statusReportValidatesItsFields()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    // demo is already over its limit with a first session in place, so an
    // accepted report would answer the code; a refused one answers nothing
    // and counts no session.
    QCOMPARE(post(Endpoint::StatusCheck, status(u"demo"_s, u"999"_s)), QString());
    QList<FormField> fields = status(u"demo"_s, u"998"_s);
    // A row whose field name matched nothing would leave the report valid; it would then answer
    // the limit code and fail the test.
    for (FormField &f : fields)
        if (f.name == field)
            f.value = value;
    QCOMPARE(post(Endpoint::StatusCheck, fields), QString());
    // The first session must still be accepted after the refused report.
    QCOMPARE(post(Endpoint::StatusCheck, status(u"demo"_s, u"999"_s)), QString());
}

// Creates a QCoreApplication, which the fixture needs to find the server beside the test, and
// requires no display.
QTEST_GUILESS_MAIN(TestRefbackendAccount)
#include "tst_refbackend_account.moc"
