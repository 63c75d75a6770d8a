// SPDX-License-Identifier: MIT
// The values a connect computes and the texts the monitors show.
#include "connect_values.h"
#include "encoder.h"
#include "session_state.h"

#include <nivora/build_settings.h>

#include <QTest>

using namespace nivora;
using namespace nivora::tunnel;
using nivora::refbackend::credentialencode;
using nivora::refbackend::credentialuserencode;
using namespace Qt::StringLiterals;

// Feeds fixed inputs to the functions behind a connect and compares credentials, stamps, texts,
// intervals and row numbers with literal results. A method ending in _data fills a table, and Qt
// Test runs the method of the same name once per row, reading the columns with QFETCH. Several
// text functions take no language argument and read langindex from the shared SessionState, so it
// has to be set before they are called. The macro here lets LineCheckOutcome be a column type and
// must precede its first use in a table.
Q_DECLARE_METATYPE(nivora::tunnel::LineCheckOutcome)

namespace {
// A string view need not end in a null character, so its length is passed along with its data.
QString latin1(std::string_view v) { return QString::fromLatin1(v.data(), qsizetype(v.size())); }
} // namespace

class TestConnectValues : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before every row, so a langindex set by one run does not leak into the
    // next.
    void init() { SessionState::instance().resetForTests(); }

    void credentialsByKind_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("user"); // empty: the line check is asked
        const QString realm = latin1(build::dialRealmPrefix);
        QTest::newRow("own login") << u"1"_s << u"demo"_s;
        // The expected user is the realm prefix, the kind, one backslash and the login. For kind 3
        // and login demo, the prefix is followed by 3\demo.
        QTest::newRow("realm 3") << u"3"_s << realm + u"3\\demo"_s;
        QTest::newRow("realm 7") << u"7"_s << realm + u"7\\demo"_s;
        QTest::newRow("kind 2 asks") << u"2"_s << QString();
        QTest::newRow("kind 8 asks") << u"8"_s << QString();
        // Kinds are matched as text. Read as a number, "03" would equal 3 and wrongly get realm
        // credentials.
        QTest::newRow("leading zero is another kind") << u"03"_s << QString();
        QTest::newRow("empty kind asks") << QString() << QString();
    }

    void credentialsByKind()
    {
        QFETCH(QString, kind);
        QFETCH(QString, user);
        const auto c = credentialsForKind(kind, u"demo"_s, u"demo123"_s);
        // An empty user column stands for std::nullopt: the kind alone does not settle the
        // credentials.
        QCOMPARE(c.has_value(), !user.isEmpty());
        if (c) {
            QCOMPARE(c->user, user);
            QCOMPARE(c->password, u"demo123"_s);
            QVERIFY(c->ownpassword);
        }
    }

    void lineCheckReplies_data()
    {
        QTest::addColumn<bool>("requestOk");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<LineCheckOutcome>("outcome");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("own");
        const QString sep1 = latin1(build::ipCheckSeparator1);
        const QString sep2 = latin1(build::ipCheckSeparator2);
        // The reply text "x" must not matter once the request itself has failed.
        QTest::newRow("request failed") << false << u"x"_s << LineCheckOutcome::NetworkPoor << QString() << QString()
                                        << false;
        QTest::newRow("empty reply") << true << QString() << LineCheckOutcome::NetworkPoor << QString() << QString()
                                     << false;
        // This reply carries no credentials, so the caller's own login and password come back.
        QTest::newRow("own-credentials code")
            << true << latin1(build::ownCredentialsCode) << LineCheckOutcome::Credentials << u"demo"_s
            << u"demo123"_s << true;
        // User and password are encoded by two different functions and joined by the first
        // separator. Both must come back decoded, with ownpassword false.
        QTest::newRow("issued credentials")
            << true << credentialuserencode(u"nvdial13") + sep1 + credentialencode(u"Dial-13pw")
            << LineCheckOutcome::Credentials << u"nvdial13"_s << u"Dial-13pw"_s << false;
        // The text before the second separator is not part of the user. Only a user is issued
        // here, so the caller's password is kept and ownpassword stays true.
        QTest::newRow("second form: user only")
            << true << u"ok"_s + sep2 + credentialuserencode(u"nvdial14") << LineCheckOutcome::Credentials
            << u"nvdial14"_s << u"demo123"_s << true;
        QTest::newRow("neither separator") << true << u"garbage"_s << LineCheckOutcome::NoLineInformation
                                           << QString() << QString() << false;
    }

    void lineCheckReplies()
    {
        QFETCH(bool, requestOk);
        QFETCH(QString, reply);
        QFETCH(LineCheckOutcome, outcome);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(bool, own);
        const LineCheckResult r = readLineCheckReply(requestOk, reply, u"demo"_s, u"demo123"_s);
        QCOMPARE(r.outcome, outcome);
        // The other outcomes promise nothing about the credentials, so the empty columns of their
        // rows are not compared.
        if (outcome == LineCheckOutcome::Credentials) {
            QCOMPARE(r.credentials.user, user);
            QCOMPARE(r.credentials.password, password);
            QCOMPARE(r.credentials.ownpassword, own);
        }
    }

    void stamps_data()
    {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QString>("stamp");
        QTest::addColumn<QString>("id");
        // Month and day take two digits, hour, minute and second are unpadded, and milliseconds
        // take at least two: 0305, 4, 7, 9, 05 gives 030547905. The id puts the year in front.
        QTest::newRow("no leading zeros but the date's")
            << QDateTime(QDate(2026, 3, 5), QTime(4, 7, 9, 5)) << u"030547905"_s << u"2026030547905"_s;
        QTest::newRow("three-digit milliseconds")
            << QDateTime(QDate(2026, 12, 15), QTime(23, 59, 58, 123)) << u"1215235958123"_s
            << u"20261215235958123"_s;
        QTest::newRow("midnight") << QDateTime(QDate(2027, 1, 1), QTime(0, 0, 0, 0)) << u"010100000"_s
                                  << u"2027010100000"_s;
    }

    void stamps()
    {
        QFETCH(QDateTime, time);
        QFETCH(QString, stamp);
        QFETCH(QString, id);
        QCOMPARE(connectstampFor(time), stamp);
        // The second argument is appended unchanged, so the id is year, stamp and those eight
        // digits.
        QCOMPARE(connectidFor(time, u"12345678"_s), id + u"12345678"_s);
        // The stamp names a dial entry.
        QVERIFY(stamp.size() <= 32);
        const QString digits = randomDigits(8);
        QCOMPARE(digits.size(), 8);
        // The value is random, so only its length and its character set can be checked.
        QVERIFY(std::all_of(digits.cbegin(), digits.cend(), [](QChar c) { return c.isDigit(); }));
    }

    void texts_data()
    {
        QTest::addColumn<int>("lang");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("text");
        QTest::newRow("691 English") << 2 << 691 << u"Error:691 Username or password cannot be verified"_s;
        QTest::newRow("691 Chinese") << 1 << 691 << u"错误：691 用户名和密码无法验证"_s;
        QTest::newRow("930") << 2 << 930 << u"Error:930 cannot be authenticated"_s;
        QTest::newRow("800 as 619") << 2 << 800 << u"Error:800 May your network to limit or the line fault"_s;
        QTest::newRow("633") << 1 << 633 << u"错误：633 本机无法启动隧道"_s;
        // States that share the general wording still show their own number, here 650.
        QTest::newRow("650 is general") << 2 << 650 << u"Error:650 Unable to connect, please replace the line"_s;
        QTest::newRow("720 is general") << 1 << 720 << u"错误：720 无法连接，请更换线路"_s;
        QTest::newRow("742 is general") << 2 << 742 << u"Error:742 Unable to connect, please replace the line"_s;
    }

    void texts()
    {
        QFETCH(int, lang);
        QFETCH(int, state);
        QFETCH(QString, text);
        // dialErrorText() gets only the state; language 1 gives Chinese and 2 English.
        SessionState::instance().langindex = lang;
        QCOMPARE(dialErrorText(state), text);
    }

    void deviceNamesAndCaptions()
    {
        auto &s = SessionState::instance();
        // Here the language is an argument, so langindex plays no part until the captions below.
        QCOMPARE(deviceNameFor(DialMode::Pptp, 2), u"WAN Miniport (PPTP)"_s);
        QCOMPARE(deviceNameFor(DialMode::L2tp, 2), u"WAN Miniport (L2TP)"_s);
        QCOMPARE(deviceNameFor(DialMode::Pptp, 1), u"WAN 微型端口 (PPTP)"_s);
        // Only the lengths are compared for language 3, not the characters.
        QCOMPARE(deviceNameFor(DialMode::L2tp, 3).size(), deviceNameFor(DialMode::L2tp, 1).size());
        s.langindex = 2;
        QCOMPARE(protocolCaption(DialMode::Pptp), u"Mode: Auto"_s);
        QCOMPARE(protocolCaption(DialMode::L2tp), u"Mode: L2TP"_s);
        s.langindex = 1;
        QCOMPARE(protocolCaption(DialMode::L2tp), u"连接方式:模式二"_s);
    }

    void traffic()
    {
        QCOMPARE(kilobytes(0), 0);
        QCOMPARE(kilobytes(1499), 1);
        QCOMPARE(kilobytes(1501), 2);
        // Bytes are divided by 1000, not 1024, and rounded to the nearest: 123456789 gives 123457.
        QCOMPARE(kilobytes(123456789), 123457);
        QCOMPARE(onlineTime(0), u"00:00:00"_s);
        // 3661999 ms is 3661 s and a remainder that is dropped, not rounded up: one hour, one
        // minute, one second.
        QCOMPARE(onlineTime(3661999), u"01:01:01"_s);
        QCOMPARE(onlineTime(25 * 3600 * 1000), u"01:00:00"_s); // hours of the day
        SessionState::instance().langindex = 2;
        QCOMPARE(trafficText(1499, 1501, 61000), u"Data:1KB/2KB  Time:00:01:01"_s);
        SessionState::instance().langindex = 1;
        QCOMPARE(trafficText(0, 0, 0), u"已加速:0KB/0KB  在线时间:00:00:00"_s);
    }

    void rotationInterval()
    {
        QCOMPARE(rotationIntervalMs(u"29"_s), std::nullopt);
        // Ten seconds are added to the setting: 30 s becomes 40000 ms. 30 is also the smallest
        // value accepted, as 29 gives no interval.
        QCOMPARE(rotationIntervalMs(u"30"_s), std::optional<int>(40000));
        // Surrounding spaces are ignored: 120 s plus 10 s gives 130000 ms.
        QCOMPARE(rotationIntervalMs(u" 120 "_s), std::optional<int>(130000));
        QCOMPARE(rotationIntervalMs(QString()), std::nullopt);
        QCOMPARE(rotationIntervalMs(u"abc"_s), std::nullopt);
    }

    void nextLine_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("next");
        // -1 means there is no other row to move to.
        QTest::newRow("one row stays") << 1 << 0 << -1;
        QTest::newRow("no rows") << 0 << -1 << -1;
        QTest::newRow("middle") << 3 << 1 << 2;
        QTest::newRow("last wraps to first") << 3 << 2 << 0;
        // With no current row (-1), the step forward lands on row 0.
        QTest::newRow("no current row") << 3 << -1 << 0;
    }

    void nextLine()
    {
        QFETCH(int, rows);
        QFETCH(int, current);
        QFETCH(int, next);
        QCOMPARE(nextLineRow(rows, current), next);
    }
};

QTEST_GUILESS_MAIN(TestConnectValues)
#include "tst_connect_values.moc"
