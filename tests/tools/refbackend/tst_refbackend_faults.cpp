// SPDX-License-Identifier: MIT
// Fault injection: every fault mode shows the client the failure it has to
// handle (an empty text, a failed POST, a time-out, a reply that is not the
// word), faults can be limited and cleared, and bad control input or an
// oversized request is refused.
#include "discovery.h"
#include "http.h"
#include "http_server.h"
#include "ini_document.h"
#include "refbackend_fixture.h"
#include "session_state.h"

#include <QTest>
#include <QTimer>

using namespace nivora;
using namespace nivora::refbackend;
using namespace Qt::StringLiterals;

// Drives a running backend through its fault controls and checks both ends: what the client's
// fetchtext() and formpost() return, and what the backend logged. Most tests share one fixture, so
// faults are cleared before each of them, and log checks look at the newest entries or at growth
// rather than at absolute positions. Tests of start-up files use a backend of their own. The
// metatype declared here lets a Fault travel in a QTest data column.
Q_DECLARE_METATYPE(nivora::refbackend::Fault)

namespace {

// The default password is the accepted one and brings the account text; "wrong" brings the word
// "error". Tests pick by which real reply they need beneath the fault.
QList<FormField> demoLogin(const QString &password = u"demo123"_s)
{
    return {{u"UserID"_s, u"demo"_s}, {u"Upassword"_s, password}};
}

} // namespace

// QTest runs a slot once per row of its _data partner, and init() runs before every row, so a row
// that fails halfway cannot leave its fault to the next.
class TestRefbackendFaults : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void failuresTheClientSees_data();
    void failuresTheClientSees();
    void neverAnsweringEndsInTimeOut();
    void delayedReplyStillArrives();
    void bodiesThatAreNotTheWord_data();
    void bodiesThatAreNotTheWord();
    void faultForSomeRequestsOnly();
    void specificFaultBeatsWildcard();
    void clearedFaultsEndHangingRequests();
    void faultsFromFile();
    void badControlInputIsRefused_data();
    void badControlInputIsRefused();
    void oversizedRequestsAreRefused();
    void controlOnlyForLoopbackPeers_data();
    void controlOnlyForLoopbackPeers();

private:
    QString url(Endpoint e, int lang = 1) const { return endpointUrl(m_backend.hostPort(), e, lang); }

    RefBackendFixture m_backend;
};

// A failure here makes QTest skip the test functions, so none of them runs against a backend that
// did not start.
void TestRefbackendFaults::initTestCase() { QVERIFY2(m_backend.start(), qPrintable(m_backend.errorString())); }

void TestRefbackendFaults::init() { QVERIFY2(m_backend.clearFaults(), qPrintable(m_backend.errorString())); }

void TestRefbackendFaults::failuresTheClientSees_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::newRow("connection closed") << Fault::close();
    QTest::newRow("server error") << Fault::httpStatus(500);
    QTest::newRow("service unavailable") << Fault::httpStatus(503);
    QTest::newRow("not found") << Fault::httpStatus(404);
    // One byte above the cap is the smallest body that has to be rejected.
    QTest::newRow("body over the reply cap") << Fault::oversized(MaxReplyBytes + 1);
}

void TestRefbackendFaults::failuresTheClientSees()
{
    QFETCH(Fault, fault);
    QVERIFY(m_backend.setFault(Endpoint::NetCheck, fault));
    QVERIFY(m_backend.setFault(Endpoint::UserCheck, fault));

    // fetchtext() has no separate error result: a failure is an empty text, while formpost()
    // reports ok and error.
    QCOMPARE(fetchtext(url(Endpoint::NetCheck)), QString());
    // The fault was set once for the endpoint, and each language's URL has to meet it.
    for (int lang : {1, 2, 3}) {
        const PostResult r = formpost(url(Endpoint::UserCheck, lang), demoLogin(), 5000);
        QVERIFY(!r.ok);
        QVERIFY(!r.error.isEmpty());
    }
    const QList<LoggedRequest> log = m_backend.requests(u"usercheck"_s);
    // Comparing with describe() ties the failure to the injected fault, not to some other trouble
    // with the backend.
    QCOMPARE(log.last().fault, fault.describe());
    // Other endpoints are untouched.
    QVERIFY(!fetchtext(url(Endpoint::News)).isEmpty());
}

void TestRefbackendFaults::neverAnsweringEndsInTimeOut()
{
    QVERIFY(m_backend.setFault(Endpoint::StatusCheck, Fault::hang()));
    const PostResult r = formpost(url(Endpoint::StatusCheck), {}, 700);
    QVERIFY(!r.ok);
    // Status -1 is logged for a request that was held without an answer.
    QCOMPARE(m_backend.requests(u"statuscheck"_s).last().status, -1);

    // A reply slower than the read time-out is a time-out as well.
    QVERIFY(m_backend.setFault(Endpoint::DateCheck, Fault::delay(1500)));
    // The client gives up after 700 ms, about 800 ms before the delayed reply would be due.
    QVERIFY(!formpost(url(Endpoint::DateCheck), demoLogin(), 700).ok);
}

void TestRefbackendFaults::delayedReplyStillArrives()
{
    QVERIFY(m_backend.setFault(Endpoint::NetCheck, Fault::delay(300)));
    const DiscoveryReply d = parseDiscoveryReply(fetchtext(url(Endpoint::NetCheck)));
    // Only the real discovery reply carries this host, so the delay has not replaced the body.
    QCOMPARE(d.host, m_backend.hostPort());
    const LoggedRequest logged = m_backend.requests(u"netcheck"_s).last();
    QCOMPARE(logged.fault, u"delay 300ms"_s);
    QCOMPARE(logged.status, 200);
}

void TestRefbackendFaults::bodiesThatAreNotTheWord_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("expected"); // empty: anything but a reply word
    // The wrong password makes the real reply "error", and the fault appends the break, giving
    // "error\n".
    QTest::newRow("real reply with a line break") << Fault::trailing("\n") << u"wrong"_s << QByteArray("error\n");
    QTest::newRow("fixed body") << Fault::fixedBody("expire\r\n") << u"demo123"_s << QByteArray("expire\r\n");
    QTest::newRow("garbage") << Fault::garbageBody(4096) << u"demo123"_s << QByteArray();
}

void TestRefbackendFaults::bodiesThatAreNotTheWord()
{
    QFETCH(Fault, fault);
    QFETCH(QString, password);
    QFETCH(QByteArray, expected);
    QVERIFY(m_backend.setFault(Endpoint::UserCheck, fault));
    const PostResult r = formpost(url(Endpoint::UserCheck), demoLogin(password), 5000);
    // The transfer itself succeeds, so ok cannot tell these bodies from a proper answer; only
    // comparing the text can.
    QVERIFY(r.ok);
    if (!expected.isEmpty())
        QCOMPARE(r.body, QString::fromLatin1(expected));
    // The comparison is exact: "error\n" is not "error". The empty string in the list also demands
    // that something arrived.
    for (const char *word : {"error", "expire", "useup", ""})
        QVERIFY(r.body != QLatin1StringView(word));
    // Whatever arrives, the client's readers take it without failing.
    parseDiscoveryReply(r.body);
    // Both results are dropped on purpose, since getting through the parsers without a crash is
    // the check.
    IniDocument::parse(r.body);
}

void TestRefbackendFaults::faultForSomeRequestsOnly()
{
    // The first user check fails; the client's host fallback (here to the
    // same server) gets the real reply.
    QVERIFY(m_backend.setFault(Endpoint::UserCheck, Fault::httpStatus(503).times(1)));
    SessionState state;
    // Both hosts are the same server, so the first attempt uses up the single 503 and the second
    // finds no fault left.
    state.mainhost = state.backuphost = m_backend.hostPort();
    QCOMPARE(postWithFallback(state, Endpoint::UserCheck, demoLogin(), 2000), u"帐户类型:正式 到期日期:2099-12-31"_s);
    const QList<LoggedRequest> log = m_backend.requests(u"usercheck"_s);
    // The last two entries are the failed attempt and then the fallback, whose fault text is
    // empty.
    QCOMPARE(log[log.size() - 2].status, 503);
    QCOMPARE(log.last().fault, QString());
    QCOMPARE(log.last().status, 200);
}

void TestRefbackendFaults::specificFaultBeatsWildcard()
{
    QVERIFY(m_backend.setFault(u"*"_s, Fault::httpStatus(500)));
    QVERIFY(m_backend.setFault(Endpoint::News, Fault::fixedBody("news")));
    QCOMPARE(fetchtext(url(Endpoint::NetCheck)), QString());
    QCOMPARE(fetchtext(url(Endpoint::Top)), QString());
    QCOMPARE(fetchtext(url(Endpoint::News)), u"news"_s);
    QVERIFY(m_backend.clearFaults());
    // Clearing has to remove the wildcard too, or this fetch would still be empty.
    QVERIFY(!fetchtext(url(Endpoint::NetCheck)).isEmpty());
}

void TestRefbackendFaults::clearedFaultsEndHangingRequests()
{
    QVERIFY(m_backend.setFault(Endpoint::NetCheck, Fault::hang()));
    // The request waits until the fault is cleared from a timer, then gets
    // the real reply (had it not been released, it would time out empty).
    QTimer::singleShot(300, this, [this] { QVERIFY(m_backend.clearFaults()); });
    QCOMPARE(parseDiscoveryReply(fetchtext(url(Endpoint::NetCheck))).host, m_backend.hostPort());
    const QList<LoggedRequest> log = m_backend.requests(u"netcheck"_s);
    // One held request leaves two entries: the first when it is held, with no status, the second
    // when it is released and answered.
    QCOMPARE(log[log.size() - 2].fault, u"hang"_s);
    QCOMPARE(log[log.size() - 2].status, -1);
    QCOMPARE(log.last().fault, u"hang, released"_s);
    QCOMPARE(log.last().status, 200);
}

void TestRefbackendFaults::faultsFromFile()
{
    RefBackendFixture backend;
    // The file has to exist before start(), which is why the shared backend cannot be used. The
    // doubled backslash puts the two characters \n into the file, and the backend turns them into
    // the line break expected below.
    QVERIFY(backend.writeDataFile(u"faults.ini"_s,
        "[netcheck]\naction = status\nstatus = 503\n\n"
        "[usercheck]\naction = body\nbody = useup\\n\n"));
    QVERIFY2(backend.start(), qPrintable(backend.errorString()));
    QCOMPARE(fetchtext(endpointUrl(backend.hostPort(), Endpoint::NetCheck)), QString());
    QCOMPARE(backend.requests(u"netcheck"_s).last().status, 503);
    QCOMPARE(formpost(endpointUrl(backend.hostPort(), Endpoint::UserCheck), demoLogin(), 2000).body, u"useup\n"_s);

    QVERIFY(backend.writeDataFile(u"faults.ini"_s, "[netcheck]\naction = explode\n"));
    // An unknown action stops the backend from starting instead of being ignored, and the message
    // names the file and section.
    QVERIFY(!backend.restart());
    QVERIFY2(backend.errorString().contains(u"faults.ini [netcheck]"), qPrintable(backend.errorString()));
    QVERIFY(backend.writeDataFile(u"faults.ini"_s, "[nosuch]\naction = close\n"));
    QVERIFY(!backend.restart());
    QVERIFY2(backend.errorString().contains(u"no such endpoint"), qPrintable(backend.errorString()));
}

void TestRefbackendFaults::badControlInputIsRefused_data()
{
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown endpoint") << u"nosuch"_s << Fault::close() << u"endpoint must be"_s;
    QTest::newRow("delay too long") << u"netcheck"_s << Fault::delay(700000) << u"delay must be"_s;
    QTest::newRow("status out of range") << u"netcheck"_s << Fault::httpStatus(99) << u"status must be"_s;
    // The cast comes before the shift because 1 << 40 does not fit an int.
    QTest::newRow("body too large") << u"netcheck"_s << Fault::oversized(qint64(1) << 40) << u"size must be"_s;
    Fault appendToClose = Fault::close();
    // A closed connection sends no body, so there is nothing to append to and the combination has
    // to be refused.
    appendToClose.append = "\n";
    QTest::newRow("append without answer") << u"netcheck"_s << appendToClose << u"append goes with"_s;
}

void TestRefbackendFaults::badControlInputIsRefused()
{
    QFETCH(QString, endpoint);
    QFETCH(Fault, fault);
    QFETCH(QString, message);
    QVERIFY(!m_backend.setFault(endpoint, fault));
    QVERIFY2(m_backend.errorString().contains(message), qPrintable(m_backend.errorString()));
    // A refused fault must leave no trace: the endpoint still answers normally.
    QVERIFY(!fetchtext(url(Endpoint::NetCheck)).isEmpty());
}

void TestRefbackendFaults::oversizedRequestsAreRefused()
{
    // A form far beyond anything the client sends, and a query beyond the
    // request-line limit: refused without reaching the endpoint. The server
    // logs these refusals once their reply has gone: the log may lag the
    // reply a moment.
    const qsizetype logged = m_backend.requests().size();
    const PostResult big = formpost(url(Endpoint::UserCheck), {{u"UserID"_s, QString(100000, u'a')}}, 5000);
    QVERIFY(!big.ok);
    QCOMPARE(fetchtext(url(Endpoint::VpnList) + u"?viewstr="_s + QString(10000, u'a')), QString());
    QTRY_VERIFY_WITH_TIMEOUT(m_backend.requests().size() >= logged + 2, 5000);
    const QList<LoggedRequest> log = m_backend.requests();
    // The requests went out one after the other: the form's refusal (413, body too large) comes
    // before the query's (414, request line too long).
    QCOMPARE(log[log.size() - 2].status, 413);
    QCOMPARE(log.last().status, 414);
    // Fields within the limits but longer than any name are a refusal word.
    QCOMPARE(
        formpost(url(Endpoint::UserCheck), {{u"UserID"_s, QString(2000, u'a')}, {u"Upassword"_s, u"x"_s}}, 5000).body,
        u"error"_s);
}

void TestRefbackendFaults::controlOnlyForLoopbackPeers_data()
{
    QTest::addColumn<QString>("peer");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("127.0.0.1") << u"127.0.0.1"_s << true;
    QTest::newRow("elsewhere in 127/8") << u"127.20.30.40"_s << true;
    QTest::newRow("IPv6 loopback") << u"::1"_s << true;
    // An IPv6 socket that also takes IPv4 reports such peers in this mapped form.
    QTest::newRow("mapped loopback") << u"::ffff:127.0.0.1"_s << true;
    QTest::newRow("private address") << u"10.0.0.1"_s << false;
    QTest::newRow("mapped private address") << u"::ffff:10.0.0.1"_s << false;
    // A plain text match on the prefix "127" would let this one through.
    QTest::newRow("look-alike") << u"1270.0.0.1"_s << false;
    QTest::newRow("name") << u"localhost"_s << false;
    QTest::newRow("empty") << QString() << false;
}

void TestRefbackendFaults::controlOnlyForLoopbackPeers()
{
    QFETCH(QString, peer);
    QFETCH(bool, allowed);
    QCOMPARE(isLoopbackPeer(peer), allowed);
}

QTEST_GUILESS_MAIN(TestRefbackendFaults)
#include "tst_refbackend_faults.moc"
