// SPDX-License-Identifier: MIT
// Secrets never pass the scrubber, however a line carries them; ordinary
// log lines pass it unchanged.
#include "log_scrubber.h"

#include <QTest>

using namespace nivora;
using namespace Qt::StringLiterals;

namespace {

// The values a run learns: a login password, a digest derived from it, a
// dial password with characters that every encoding changes.
const QString LoginPassword = u"demo123"_s;
const QString Digest = u"0f3c8a9be1d24c56a7b8c9d0e1f2a3b4"_s;
const QString DialPassword = u"p&s\"s w=rd\\9"_s;

} // namespace

class TestLogScrubber : public QObject
{
    Q_OBJECT
private slots:
    void hostileLines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("secrets"); // none may remain
        QTest::addColumn<QStringList>("kept");    // what must stay readable

        // Named like secrets, values nobody registered.
        QTest::newRow("password in a URL query")
            << u"GET http://acct.example/usercheck.asp?UserID=demo&Upassword=hunter2&lang=1"_s
            << QStringList{u"hunter2"_s} << QStringList{u"UserID=demo"_s, u"lang=1"_s};
        QTest::newRow("pwd, key, token, digest, sign in a query")
            << u"http://h/x?pwd=aa11&apikey=bb22&access_token=cc33&digest=dd44&sign=ee55&id=7"_s
            << QStringList{u"aa11"_s, u"bb22"_s, u"cc33"_s, u"dd44"_s, u"ee55"_s} << QStringList{u"id=7"_s};
        QTest::newRow("a query inside a query")
            << u"redirect=http%3A%2F%2Fh%2Fx%3Fpassword%3Dnested9%26a%3D1"_s << QStringList{u"nested9"_s}
            << QStringList{u"redirect="_s};
        QTest::newRow("a form body") << u"UserID=demo&Upassword=formpw1&mycardpass=card77"_s
                                     << QStringList{u"formpw1"_s, u"card77"_s} << QStringList{u"UserID=demo"_s};
        QTest::newRow("a URL's user information") << u"fetching http://demo:urlpw5@h.example/x"_s
                                                  << QStringList{u"urlpw5"_s} << QStringList{u"h.example/x"_s};
        QTest::newRow("JSON, an escaped quote inside")
            << u"{\"op\":\"putCredentials\",\"args\":{\"name\":\"0101\",\"userName\":\"demo\","
               u"\"password\":\"ab\\\"cd9\"}}"_s
            << QStringList{u"ab\\\"cd9"_s, u"cd9"_s} << QStringList{u"\"userName\":\"demo\""_s};
        QTest::newRow("JSON token, spaced") << u"{ \"token\" : \"tk-0099\", \"ok\": true }"_s
                                            << QStringList{u"tk-0099"_s} << QStringList{u"\"ok\": true"_s};
        QTest::newRow("pppd options text")
            << u"user \"demo\"\npassword \"opt\\\"pw\"\nnoauth\npassword bare42\n"_s
            << QStringList{u"opt"_s, u"bare42"_s} << QStringList{u"user \"demo\""_s, u"noauth"_s};
        QTest::newRow("pppd showing the PAP password")
            << u"sent [PAP AuthReq id=0x1 user=\"demo\" password=\"papPw!3\"]"_s << QStringList{u"papPw!3"_s}
            << QStringList{u"user=\"demo\""_s};
        QTest::newRow("CHAP secrets lines")
            << u"# client server secret IP addresses\n\"demo\" * \"chapPw1\" *\ndemo pptpd chapPw2 *\n"_s
            << QStringList{u"chapPw1"_s, u"chapPw2"_s} << QStringList{u"# client server secret IP addresses"_s};
        QTest::newRow("credential headers")
            << u"Authorization: Basic ZGVtbzpkZW1vMTIz\nCookie: ASPSESSIONID=QQQQ; x=1"_s
            << QStringList{u"ZGVtbzpkZW1vMTIz"_s, u"QQQQ"_s} << QStringList{u"Authorization:"_s};
        QTest::newRow("Password: in plain text") << u"login failed, Password: plainPw8 given"_s
                                                 << QStringList{u"plainPw8"_s} << QStringList{u"login failed"_s};

        // Registered values, wherever they stand.
        QTest::newRow("the login password alone") << LoginPassword << QStringList{LoginPassword} << QStringList{};
        QTest::newRow("inside a word, in another case")
            << u"xxDEMO123yy and demo123"_s << QStringList{u"demo123"_s, u"DEMO123"_s} << QStringList{u"xx"_s};
        QTest::newRow("a digest in a query of another name")
            << u"GET http://h/vpnlist.asp?viewstr=%1&&viewuser=demo"_s.arg(Digest) << QStringList{Digest}
            << QStringList{u"viewuser=demo"_s};
        QTest::newRow("a digest in capitals") << Digest.toUpper() << QStringList{Digest.toUpper()} << QStringList{};
        QTest::newRow("the dial password percent-encoded")
            << u"a=1&b=p%26s%22s%20w%3Drd%5C9"_s << QStringList{u"p%26s%22s%20w%3Drd%5C9"_s} << QStringList{u"a=1"_s};
        QTest::newRow("the dial password form-encoded")
            << u"x=p%26s%22s+w%3Drd%5C9"_s << QStringList{u"p%26s%22s+w%3Drd%5C9"_s} << QStringList{};
        QTest::newRow("the dial password in JSON")
            << u"[\"p&s\\\"s w=rd\\\\9\"]"_s << QStringList{u"p&s\\\"s w=rd\\\\9"_s} << QStringList{};
        QTest::newRow("the dial password pppd-quoted")
            << u"user \"demo\" secret \"p&s\\\"s w=rd\\\\9\""_s << QStringList{u"p&s\\\"s w=rd\\\\9"_s}
            << QStringList{u"user \"demo\""_s};
        QTest::newRow("over many lines")
            << u"first line\nsecond %1 here\nthird password=ml9\n\nfifth demo123"_s.arg(Digest)
            << QStringList{Digest, u"ml9"_s, LoginPassword} << QStringList{u"first line"_s, u"fifth"_s};
    }

    void hostileLines()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, secrets);
        QFETCH(QStringList, kept);
        LogScrubber scrubber;
        for (const QString &s : {LoginPassword, Digest, DialPassword})
            scrubber.addSecret(s);
        const QString out = scrubber.scrub(line);
        for (const QString &s : std::as_const(secrets))
            QVERIFY2(!out.contains(s, Qt::CaseInsensitive), qPrintable(out));
        for (const QString &k : std::as_const(kept))
            QVERIFY2(out.contains(k), qPrintable(out));
        QVERIFY2(out.contains(ScrubbedMark), qPrintable(out));
    }

    // What the program logs day to day goes through as it is.
    void ordinaryLinesStay_data()
    {
        QTest::addColumn<QString>("line");
        QTest::newRow("a route") << u"created route 198.51.100.0/24 via 10.64.0.2 dev ppp0 metric 0"_s;
        QTest::newRow("a dial") << u"dial 0101153012 ended: 691 pppd exit 19"_s;
        QTest::newRow("a request") << u"GET 127.0.0.1:8080/vpnlist.asp failed: the read timed out"_s;
        QTest::newRow("DNS") << u"DNS servers of lan0 set to 8.8.8.8,8.8.4.4"_s;
        QTest::newRow("pppd's own log")
            << u"Using interface ppp0\nConnect: ppp0 <--> /dev/pts/3\nCHAP authentication succeeded\n"
               u"local  IP address 10.64.0.2\nremote IP address 10.64.0.1"_s;
        QTest::newRow("a product") << u"3 * 4 = 12"_s;
    }

    void ordinaryLinesStay()
    {
        QFETCH(QString, line);
        LogScrubber scrubber;
        scrubber.addSecret(LoginPassword);
        QCOMPARE(scrubber.scrub(line), line);
    }

    // A value forgotten is shown again; blank values never count.
    void registration()
    {
        LogScrubber scrubber;
        scrubber.addSecret(u"   "_s);
        scrubber.addSecret(QString());
        QCOMPARE(scrubber.scrub(u"a   b"_s), u"a   b"_s);
        scrubber.addSecret(u"abc"_s);
        scrubber.addSecret(u"abcdef"_s); // the longer goes whole
        QCOMPARE(scrubber.scrub(u"x abcdef y abc"_s), u"x *** y ***"_s);
        scrubber.forgetSecrets();
        QCOMPARE(scrubber.scrub(u"x abc"_s), u"x abc"_s);
    }
};

QTEST_GUILESS_MAIN(TestLogScrubber)
#include "tst_log_scrubber.moc"
