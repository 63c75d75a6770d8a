// SPDX-License-Identifier: MIT
// Loading the data directory: the demo data set has what the demo and the
// tests rely on, and a broken file is refused with a message that names it.
#include "data_loader.h"
#include "documents.h"
#include "refbackend_fixture.h"

#include <QTest>

using namespace nivora;
using namespace nivora::refbackend;
using namespace Qt::StringLiterals;

// Exercises loadDataSet and parseExpiry, mostly without starting a server. Each loading test makes
// its own RefBackendFixture, edits or deletes files in that fixture's data directory and reads the
// result into a local DataSet, so the tests share no state and can run in any order. A refusal is
// judged by two things: the false return value and a fragment of the error text. Functions ending
// in _data fill the table for the test of the same name, which Qt Test then runs once per row.
class TestRefbackendData : public QObject
{
    Q_OBJECT
private slots:
    void demoDataSet();
    void brokenFilesAreRefused_data();
    void brokenFilesAreRefused();
    void optionalFilesMayBeMissing();
    void serverRefusesBrokenDataAtStart();
    void expiryForms_data();
    void expiryForms();
};

void TestRefbackendData::demoDataSet()
{
    RefBackendFixture copy;
    QVERIFY(copy.prepare());
    DataSet data;
    QString error;
    QVERIFY2(loadDataSet(copy.dataDir(), data, error), qPrintable(error));

    // The sizes are lower bounds, so demo data may grow without touching this test, but not shrink
    // below what the checks need.
    QVERIFY(data.areas.size() >= 3);
    QSet<int> forms;
    QSet<QString> kinds;
    int mode2 = 0;
    for (const Area &area : std::as_const(data.areas)) {
        for (const Line &line : area.lines) {
            QVERIFY2(line.address.startsWith(u"127.0.0."), qPrintable(line.address));
            forms.insert(int(line.form));
            kinds.insert(line.kind);
            // mode2 is kept as text in the line; the comparison yields 0 or 1, so only the exact
            // text "1" is counted.
            mode2 += line.mode2 == u"1";
        }
    }
    QVERIFY(mode2 >= 1);
    QVERIFY(kinds.contains(u"1"_s));
    // intersect() changes kinds itself, leaving just the common values. The check for kind 1 has
    // to come before it, because 1 is gone afterwards.
    QVERIFY(!kinds.intersect({u"3"_s, u"4"_s, u"5"_s, u"6"_s, u"7"_s}).isEmpty());
    for (CredentialForm f : {CredentialForm::Issued, CredentialForm::Second, CredentialForm::Own})
        QVERIFY(forms.contains(int(f)));

    QCOMPARE(data.server.discovery.routelistflag, u"2"_s);
    QVERIFY(data.routes.size() >= 2);
    int gamesWithRoutes = 0;
    // Games and route categories are joined by equal ids. Each pair is compared, and one match is
    // enough to show that a game can lead to a route section.
    for (const Game &g : std::as_const(data.games))
        for (const RouteCategory &c : std::as_const(data.routes))
            gamesWithRoutes += c.id == g.id;
    QVERIFY(gamesWithRoutes >= 1);

    // An account for every reply word of the user check.
    const QDate today = QDate::currentDate();
    bool active = false, expired = false, usedUp = false;
    for (const Account &a : std::as_const(data.accounts)) {
        // The expiry day itself still counts as active. An account that ended yesterday is expired
        // if it is a regular one and used up if it is a trial, so the demo needs both sorts.
        active = active || a.expires >= today;
        expired = expired || (a.expires < today && !a.trial);
        usedUp = usedUp || (a.expires < today && a.trial);
    }
    QVERIFY(active && expired && usedUp);
    QVERIFY(!data.cards.isEmpty());
}

void TestRefbackendData::brokenFilesAreRefused_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message");

    // The server.ini rows vary this text in one place. replace() edits in place and this array is
    // const, hence the temporary QByteArray copies below.
    const QByteArray discovery = "[discovery]\nbypassaddr = 127.0.0.9\nversion = 18.9\nupdatemode = 1\n"
                                 "routelistflag = 2\nrotationallow = 2\n";
    QTest::newRow("empty bypass address")
        << u"server.ini"_s << QByteArray(discovery).replace("127.0.0.9", "") << u"server.ini [discovery] bypassaddr"_s;
    QTest::newRow("dash in the version") << u"server.ini"_s << QByteArray(discovery).replace("18.9", "18-9")
                                         << u"[discovery] version"_s;
    QTest::newRow("host without port") << u"server.ini"_s << discovery + "host = example.net\n"
                                       << u"[discovery] host"_s;
    QTest::newRow("no discovery section") << u"server.ini"_s << QByteArray("[other]\n") << u"[discovery]"_s;

    // A line's value holds address, online rate, mode 2, kind and then the credential form with
    // its dial user and password. The rows break these one after the other; here a port after the
    // address is already too much.
    QTest::newRow("address not an address")
        << u"lines.ini"_s << QByteArray("[A]\nx = 127.0.0.1:80, 9%, 0, 1\n") << u"lines.ini [A] x: the address"_s;
    QTest::newRow("empty online rate") << u"lines.ini"_s << QByteArray("[A]\nx = 127.0.0.1, , 0, 1\n")
                                       << u"online rate"_s;
    QTest::newRow("mode 2 not a number") << u"lines.ini"_s << QByteArray("[A]\nx = 127.0.0.1, 9%, yes, 1\n")
                                         << u"mode 2"_s;
    QTest::newRow("checked kind without credentials")
        << u"lines.ini"_s << QByteArray("[A]\nx = 127.0.0.1, 9%, 0, 2\n") << u"issued, second or own"_s;
    // Kind 1 is the login kind and must end after the kind field, while kind 2 in the row before
    // must name a form.
    QTest::newRow("login kind with credentials")
        << u"lines.ini"_s << QByteArray("[A]\nx = 127.0.0.1, 9%, 0, 1, own\n") << u"take no credentials"_s;
    QTest::newRow("issued without password")
        << u"lines.ini"_s << QByteArray("[A]\nx = 127.0.0.1, 9%, 0, 2, issued, u\n") << u"dial user and password"_s;
    // Line y repeats the address of x with kind 9 instead of 2. The message names the earlier
    // line, so both ends of the clash can be found.
    QTest::newRow("one server, two credential settings")
        << u"lines.ini"_s << QByteArray("[A]\nx = 127.0.0.1, 9%, 0, 2, own\ny = 127.0.0.1, 9%, 0, 9, own\n")
        << u"shares its address with line x"_s;
    // The text is valid UTF-8, so the refusal must come from the name check and not from decoding,
    // which the next row covers with bytes that cannot occur in UTF-8.
    QTest::newRow("name without GBK form")
        << u"lines.ini"_s << u"[A]\nx\U0001F600 = 127.0.0.1, 9%, 0, 1\n"_s.toUtf8() << u"not a usable line name"_s;
    QTest::newRow("not UTF-8") << u"lines.ini"_s << QByteArray("[\xff\xfe]\n") << u"not valid UTF-8"_s;

    QTest::newRow("bad expiry") << u"accounts.ini"_s << QByteArray("[u]\npassword = p\nexpires = next year\n")
                                << u"accounts.ini [u] expires"_s;
    // password and passcheck exclude each other, and the row after next but one shows that a
    // passcheck alone must still be well formed.
    QTest::newRow("clear and hashed password")
        << u"accounts.ini"_s << QByteArray("[u]\npassword = p\npasscheck = x\nexpires = today\n") << u"not both"_s;
    QTest::newRow("no password") << u"accounts.ini"_s << QByteArray("[u]\nexpires = today\n") << u"password"_s;
    QTest::newRow("bad verifier") << u"accounts.ini"_s << QByteArray("[u]\npasscheck = md5$x\nexpires = today\n")
                                  << u"not a valid verifier"_s;

    QTest::newRow("route mask missing") << u"routes.ini"_s << QByteArray("[1023]\nr = 10.0.0.0\n")
                                        << u"destination|mask"_s;
    QTest::newRow("game name with a blank")
        << u"games.ini"_s << u"[1]\nname = 英雄 联盟\narea = a\nclass = c\n"_s.toUtf8() << u"games.ini [1] name"_s;
    QTest::newRow("card state unknown") << u"cards.ini"_s << QByteArray("[123]\npassword = p\ndays = 3\nstate = new\n")
                                        << u"state"_s;
}

void TestRefbackendData::brokenFilesAreRefused()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    RefBackendFixture copy;
    QVERIFY(copy.writeDataFile(file, content));
    DataSet data;
    QString error;
    QVERIFY(!loadDataSet(copy.dataDir(), data, error));
    // The row gives only a fragment, so wording around it may change as long as file, section or
    // field stays recognisable.
    QVERIFY2(error.contains(message), qPrintable(error));
}

void TestRefbackendData::optionalFilesMayBeMissing()
{
    RefBackendFixture copy;
    QVERIFY(copy.prepare());
    for (const char *name : {"routes.ini", "games.ini", "cards.ini", "pages/news.htm"})
        QVERIFY(QFile::remove(copy.dataDir() + u'/' + QLatin1StringView(name)));
    DataSet data;
    QString error;
    QVERIFY2(loadDataSet(copy.dataDir(), data, error), qPrintable(error));
    QVERIFY(data.routes.isEmpty());
    // The directory has just loaded without the four optional files, so the missing lines.ini is
    // the only new reason to fail.
    QVERIFY(QFile::remove(copy.dataDir() + u"/lines.ini"_s));
    QVERIFY(!loadDataSet(copy.dataDir(), data, error));
    QVERIFY2(error.contains(u"lines.ini: missing"), qPrintable(error));
}

void TestRefbackendData::serverRefusesBrokenDataAtStart()
{
    RefBackendFixture backend;
    QVERIFY(backend.writeDataFile(u"lines.ini"_s, "[A]\nx = 127.0.0.1, 9%, 0, 2\n"));
    // The line has kind 2 and no credential form. start() has to pass on the loader's message and
    // leave nothing running.
    QVERIFY(!backend.start());
    QVERIFY2(backend.errorString().contains(u"lines.ini [A] x"), qPrintable(backend.errorString()));
    QVERIFY(!backend.isRunning());
}

void TestRefbackendData::expiryForms_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("daysFromToday"); // -9999: invalid
    QTest::newRow("today") << u"today"_s << 0;
    QTest::newRow("ahead") << u"today+2"_s << 2;
    QTest::newRow("behind") << u"today-1"_s << -1;
    QTest::newRow("blank inside") << u"today + 2"_s << -9999;
    QTest::newRow("not a day") << u"2024-02-30"_s << -9999;
    QTest::newRow("empty") << QString() << -9999;
}

void TestRefbackendData::expiryForms()
{
    QFETCH(QString, text);
    QFETCH(int, daysFromToday);
    // A fixed day keeps the result independent of the clock. With 28 February 2024, today+2 must
    // cross the leap day and give 1 March.
    const QDate today(2024, 2, 28);
    const QDate d = parseExpiry(text, today);
    if (daysFromToday == -9999)
        QVERIFY(!d.isValid());
    else
        QCOMPARE(d, today.addDays(daysFromToday));
    // A written date does not depend on today; this is repeated with each row.
    QCOMPARE(parseExpiry(u"2030-12-31"_s, today), QDate(2030, 12, 31));
}

QTEST_GUILESS_MAIN(TestRefbackendData)
#include "tst_refbackend_data.moc"
