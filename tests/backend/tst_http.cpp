// SPDX-License-Identifier: MIT
#include "http.h"
#include "local_http_server.h"
#include "session_state.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace nivora;
using namespace Qt::StringLiterals;

// Runs the blocking HTTP calls against small servers on the loopback address and checks what comes
// back and what was sent. Every failure has a fixed shape: fetchtext gives an empty string,
// formpost a result with ok false. A fresh LocalHttpServer is made before each slot and each data
// row, so its handler and its request log start out empty. DripServer lives on the test's own
// thread, so a call to it can finish only if it runs the event loop while it waits.
class TestHttp : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void getReturnsBody();
    void getFailuresAreEmpty_data();
    void getFailuresAreEmpty();
    void refusedConnection();
    void redirectIsFollowed();
    void gbkBody();
    void oversizedBody_data();
    void oversizedBody();
    void postFieldsInOrder();
    void postReadTimeout();
    void postRedirectedAsGet();
    void windowKeepsRunningDuringWait();
    void drippingReplyMeetsDeadline_data();
    void drippingReplyMeetsDeadline();
    void hostFallback();

private:
    // Replaced by every init(), which destroys the server of the test before along with its
    // handler and recorded requests.
    std::unique_ptr<LocalHttpServer> m_server;
};

namespace {

// Builds a plain reply. Callers change mode, headers, delay or length announcement on the returned
// copy.
HttpResponse body(const QByteArray &b, int status = 200)
{
    HttpResponse r;
    r.status = status;
    r.body = b;
    return r;
}

// Gives an address that refuses connections: port 0 lets the system pick a free port, which is
// then given up again. This holds as long as no other program takes the port before the test uses
// it.
QString closedPortHost()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    // Closing has to come before the address is used, because a listening socket would let the
    // client connect even if nobody accepted.
    probe.close();
    return u"127.0.0.1:"_s + QString::number(port);
}

// Answers every request with its headers at once and then the body one byte
// at a time, so no gap between reads is long but the whole reply is slow.
class DripServer
{
public:
    // The body length must be at least 1, since the countdown in serve() ends the reply on
    // reaching exactly zero.
    DripServer(int bodyBytes, int intervalMs)
        : m_bodyBytes(bodyBytes)
        , m_intervalMs(intervalMs)
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            // One signal may find several connections waiting, so the queue is emptied each time.
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                serve(socket);
        });
    }
    bool start() { return m_server.listen(QHostAddress::LocalHost, 0); }
    QString url() const { return u"http://127.0.0.1:"_s + QString::number(m_server.serverPort()) + u"/drip"_s; }

private:
    // Collects one request until it is complete, then sends the headers and starts the timer that
    // drips the body. The socket belongs to the server object, so it goes away with it at the
    // latest.
    void serve(QTcpSocket *socket)
    {
        socket->setParent(&m_server);
        // Deletion is deferred because the signal is sent from inside the socket's own code.
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // The request can arrive in several pieces. The buffer and the flag are shared pointers so
        // that they outlive this function and keep their contents from one readyRead to the next.
        auto request = std::make_shared<QByteArray>();
        auto answered = std::make_shared<bool>(false);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request, answered] {
            request->append(socket->readAll());
            // Bytes that arrive after the answer has started are ignored; otherwise they would
            // start a second timer on the same socket.
            if (*answered)
                return;
            const qsizetype headerEnd = request->indexOf("\r\n\r\n");
            if (headerEnd < 0)
                return;
            // Stays 0 when the request names no length, so a request without a body is complete at
            // the blank line.
            qint64 length = 0;
            for (const QByteArray &line : request->left(headerEnd).split('\n')) {
                // The name is compared in lower case because header names ignore case. It is 15
                // characters long with its colon, hence mid(15); trimmed() also removes the
                // carriage return that splitting at the newline leaves.
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            }
            // The 4 is the blank line itself. With the headers ending at offset 100 and a body of
            // "a=1", the request is complete at 107 bytes.
            if (request->size() < headerEnd + 4 + length)
                return;
            *answered = true;
            // The full length is announced at once, so the client knows that the reply is
            // unfinished while the bytes trickle in.
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(m_bodyBytes)
                          + "\r\nConnection: close\r\n\r\n");
            // The timer is a child of the socket, so a client that gives up early ends the drip
            // too.
            auto *tick = new QTimer(socket);
            // The lambda is mutable because it counts down its own copy of the length.
            QObject::connect(tick, &QTimer::timeout, socket, [socket, tick, left = m_bodyBytes]() mutable {
                socket->write("x");
                if (--left == 0) {
                    tick->stop();
                    // Bytes still waiting to be written are sent before the connection closes.
                    socket->disconnectFromHost();
                }
            });
            tick->start(m_intervalMs);
        });
    }

    QTcpServer m_server;
    int m_bodyBytes;
    int m_intervalMs;
};

} // namespace

// Qt Test calls this by name before each slot and each row. If the check here fails, the slot
// itself does not run.
void TestHttp::init()
{
    m_server = std::make_unique<LocalHttpServer>();
    QVERIFY(m_server->start());
}

void TestHttp::getReturnsBody()
{
    m_server->setHandler([](const HttpRequest &) { return body("A-B|18.9-1-2|h:1|(u)|2"); });
    QCOMPARE(fetchtext(m_server->url(u"/sysadmin/useradmin/netchecknv189.php"_s)), u"A-B|18.9-1-2|h:1|(u)|2"_s);
    const HttpRequest &req = m_server->requests().constFirst();
    QCOMPARE(req.method, QByteArray("GET"));
    QCOMPARE(req.target, QByteArray("/sysadmin/useradmin/netchecknv189.php"));
    // Request header names are looked up in lower case, while the value is compared exactly as it
    // was sent.
    QCOMPARE(req.headers.value("user-agent"), QByteArray("iisuser_class"));
}

void TestHttp::getFailuresAreEmpty_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("mode");
    QTest::newRow("not found") << 404 << int(HttpResponse::Answer);
    QTest::newRow("server error") << 500 << int(HttpResponse::Answer);
    QTest::newRow("connection closed without answer") << 200 << int(HttpResponse::Close);
}

void TestHttp::getFailuresAreEmpty()
{
    QFETCH(int, status);
    QFETCH(int, mode);
    m_server->setHandler([=](const HttpRequest &) {
        // The reply carries text even when the status is an error, so the test also shows that an
        // error page is not passed on as content.
        HttpResponse r = body("error page", status);
        r.mode = HttpResponse::Mode(mode);
        return r;
    });
    QCOMPARE(fetchtext(m_server->url(u"/x"_s)), QString());
}

void TestHttp::refusedConnection()
{
    // Nothing listens there, so both calls fail while connecting. fetchtext can report that only
    // as an empty string, while formpost also gives an error text.
    const QString host = closedPortHost();
    QCOMPARE(fetchtext(u"http://"_s + host + u"/x"_s), QString());
    const PostResult r = formpost(u"http://"_s + host + u"/x"_s, {{u"a"_s, u"1"_s}}, 2000);
    QVERIFY(!r.ok);
    QVERIFY(!r.error.isEmpty());
    // Text that is no address takes the same path as a failed request.
    QCOMPARE(fetchtext(u"not a url"_s), QString());
}

void TestHttp::redirectIsFollowed()
{
    m_server->setHandler([](const HttpRequest &req) {
        // The target decides the reply, so "final page" can come back only if the client made a
        // second request to /new.
        if (req.target == "/old") {
            HttpResponse r = body("moved", 302);
            r.headers.append(std::pair<QByteArray, QByteArray>("Location", "/new"));
            return r;
        }
        return body("final page");
    });
    QCOMPARE(fetchtext(m_server->url(u"/old"_s)), u"final page"_s);
}

void TestHttp::gbkBody()
{
    // "剩余天数:5" in GBK.
    m_server->setHandler([](const HttpRequest &) { return body("\xca\xa3\xd3\xe0\xcc\xec\xca\xfd:5"); });
    // Eight GBK bytes must become four characters before the ":5". They are not valid UTF-8,
    // because D3 is not followed by a continuation byte, so decoding them as UTF-8 would not give
    // this text.
    QCOMPARE(fetchtext(m_server->url(u"/d"_s)), u"剩余天数:5"_s);
    const PostResult r = formpost(m_server->url(u"/d"_s), {}, 2000);
    QVERIFY(r.ok);
    QCOMPARE(r.body, u"剩余天数:5"_s);
}

void TestHttp::oversizedBody_data()
{
    QTest::addColumn<bool>("announced");
    // With a length the client can refuse from the headers; without one it has to count while it
    // reads. Both ways must end in the same failure.
    QTest::newRow("length announced") << true;
    QTest::newRow("length unknown") << false;
}

void TestHttp::oversizedBody()
{
    QFETCH(bool, announced);
    m_server->setHandler([=](const HttpRequest &) {
        // One byte over the limit. The reply is given up as a whole, not cut down to the limit.
        HttpResponse r = body(QByteArray(MaxReplyBytes + 1, 'x'));
        r.sendLength = announced;
        return r;
    });
    QCOMPARE(fetchtext(m_server->url(u"/big"_s)), QString());
    QVERIFY(!formpost(m_server->url(u"/big"_s), {}, 5000).ok);

    // Exactly at the cap is still a reply.
    m_server->setHandler([=](const HttpRequest &) {
        HttpResponse r = body(QByteArray(MaxReplyBytes, 'y'));
        r.sendLength = announced;
        return r;
    });
    // The body is plain ASCII, so one byte is one character and the string length can be compared
    // with the byte limit.
    QCOMPARE(fetchtext(m_server->url(u"/cap"_s)).size(), MaxReplyBytes);
}

void TestHttp::postFieldsInOrder()
{
    m_server->setHandler([](const HttpRequest &) { return body("ok"); });
    const PostResult r = formpost(m_server->url(u"/sysadmin/useradmin/userchecknv189.php"_s),
                                  {{u"UserID"_s, u"a b+c&d=中"_s}, {u"Upassword"_s, u"p%1~._-*"_s}}, 2000);
    QVERIFY(r.ok);
    QCOMPARE(r.body, u"ok"_s);
    const HttpRequest &req = m_server->requests().constFirst();
    QCOMPARE(req.method, QByteArray("POST"));
    // The fields keep the order of the list. A space becomes +, so a real + has to become %2B, and
    // the % in the password becomes %25. The signs ~ . _ - stay as they are, but * is escaped.
    QCOMPARE(req.body, QByteArray("UserID=a+b%2Bc%26d%3D%E4%B8%AD&Upassword=p%251~._-%2A"));
    QCOMPARE(req.headers.value("content-type"), QByteArray("application/x-www-form-urlencoded"));
    // Posts send a different user agent from the one fetchtext sends.
    QCOMPARE(req.headers.value("user-agent"), QByteArray("Mozilla/3.0 (compatible; Indy Library)"));
    QCOMPARE(req.headers.value("accept"), QByteArray("text/html, */*"));
}

void TestHttp::postReadTimeout()
{
    m_server->setHandler([](const HttpRequest &) {
        HttpResponse r;
        // The server keeps the connection open without answering, so the 300 ms limit of the
        // client is what ends the wait.
        r.mode = HttpResponse::Silent;
        return r;
    });
    const PostResult r = formpost(m_server->url(u"/slow"_s), {{u"a"_s, u"1"_s}}, 300);
    QVERIFY(!r.ok);
    QCOMPARE(r.error, u"timed out"_s);
    QCOMPARE(r.body, QString());

    // A reply inside the time-out is read.
    m_server->setHandler([](const HttpRequest &) {
        HttpResponse r = body("late but in time");
        r.delayMs = 100;
        return r;
    });
    QCOMPARE(formpost(m_server->url(u"/slow"_s), {}, 2000).body, u"late but in time"_s);
}

void TestHttp::postRedirectedAsGet()
{
    m_server->setHandler([](const HttpRequest &req) {
        if (req.target == "/form") {
            HttpResponse r = body({}, 302);
            r.headers.append(std::pair<QByteArray, QByteArray>("Location", "/done"));
            return r;
        }
        // The handler echoes the method, so the body shows how the client repeated the request
        // after the 302: as a GET.
        return body(req.method);
    });
    const PostResult r = formpost(m_server->url(u"/form"_s), {{u"a"_s, u"1"_s}}, 2000);
    QVERIFY(r.ok);
    QCOMPARE(r.body, u"GET"_s);
}

void TestHttp::windowKeepsRunningDuringWait()
{
    m_server->setHandler([](const HttpRequest &) {
        HttpResponse r = body("done");
        r.delayMs = 200;
        return r;
    });
    int ticks = 0;
    QTimer timer;
    // The counter can grow during the call below only if the call runs the event loop. A 200 ms
    // wait allows about 20 ticks of 10 ms; asking for 5 leaves room for a busy machine.
    connect(&timer, &QTimer::timeout, this, [&] { ++ticks; });
    timer.start(10);
    QCOMPARE(fetchtext(m_server->url(u"/x"_s)), u"done"_s);
    QVERIFY2(ticks >= 5, "timers must fire while a request waits");
}

void TestHttp::drippingReplyMeetsDeadline_data()
{
    QTest::addColumn<bool>("once");
    QTest::addColumn<int>("bodyBytes");
    QTest::addColumn<int>("intervalMs");
    QTest::addColumn<int>("readTimeoutMs");
    QTest::addColumn<bool>("completes");
    // A byte every 100 ms never trips the 1 s gap time-out, while the whole
    // drip lasts five times the second the exchange may take.
    QTest::newRow("formpost: drip outlasts the deadline") << false << 50 << 100 << 1000 << false;
    QTest::newRow("formpostOnce: drip outlasts the deadline") << true << 50 << 100 << 1000 << false;
    // Three bytes at 100 ms take about 0.3 s, far inside the 5 s allowed.
    QTest::newRow("formpost: short drip inside the deadline") << false << 3 << 100 << 5000 << true;
    QTest::newRow("formpostOnce: short drip inside the deadline") << true << 3 << 100 << 5000 << true;
}

void TestHttp::drippingReplyMeetsDeadline()
{
    QFETCH(bool, once);
    QFETCH(int, bodyBytes);
    QFETCH(int, intervalMs);
    QFETCH(int, readTimeoutMs);
    QFETCH(bool, completes);
    DripServer server(bodyBytes, intervalMs);
    QVERIFY(server.start());
    const QList<FormField> fields{{u"a"_s, u"1"_s}};
    // Both functions have to limit the whole exchange, not just the pause between two reads, so
    // each row runs one of them on the same kind of server.
    const PostResult r = once ? formpostOnce(server.url(), fields, readTimeoutMs)
                              : formpost(server.url(), fields, readTimeoutMs);
    QCOMPARE(r.ok, completes);
    if (completes) {
        QCOMPARE(r.body, QString(bodyBytes, u'x'));
    } else {
        QCOMPARE(r.error, u"timed out"_s);
        // Bytes that came in before the deadline are not handed out as a short reply.
        QCOMPARE(r.body, QString());
    }
}

void TestHttp::hostFallback()
{
    // A second server with its own request log, so the test can tell which host was asked.
    LocalHttpServer backup;
    QVERIFY(backup.start());
    backup.setHandler([](const HttpRequest &) { return body("account text"); });

    SessionState state;
    // The language index picks the _en path checked below.
    state.langindex = 2;
    state.mainhost = closedPortHost();
    state.backuphost = backup.hostPort();
    // The main host refuses the connection, so the same request goes to the backup, whose success
    // makes it the new main host.
    QCOMPARE(postWithFallback(state, Endpoint::UserCheck, {{u"UserID"_s, u"u"_s}}, 2000), u"account text"_s);
    QCOMPARE(state.mainhost, backup.hostPort()); // every later request goes there
    QCOMPARE(backup.requests().constFirst().target, QByteArray("/sysadmin/useradmin/userchecknv189_en.php"));

    // Main host answers: no fallback, nothing changes.
    m_server->setHandler([](const HttpRequest &) { return body("main"); });
    state.mainhost = m_server->hostPort();
    QCOMPARE(postWithFallback(state, Endpoint::DateCheck, {}, 2000), u"main"_s);
    QCOMPARE(state.mainhost, m_server->hostPort());
    // Still the one request from the first step: the backup is not asked while the main host
    // answers.
    QCOMPARE(backup.requests().size(), 1);

    // Both fail: empty, hosts unchanged.
    state.mainhost = closedPortHost();
    state.backuphost = closedPortHost();
    // Kept for the comparison, because a failed backup must not be made the main host.
    const QString before = state.mainhost;
    QCOMPARE(postWithFallback(state, Endpoint::UserCheck, {}, 2000), QString());
    QCOMPARE(state.mainhost, before);

    // A main host that answers with an error status also falls back.
    m_server->setHandler([](const HttpRequest &) { return body("", 503); });
    state.mainhost = m_server->hostPort();
    state.backuphost = backup.hostPort();
    QCOMPARE(postWithFallback(state, Endpoint::UserCheck, {}, 2000), u"account text"_s);
    QCOMPARE(state.mainhost, backup.hostPort());
}

QTEST_GUILESS_MAIN(TestHttp)
#include "tst_http.moc"
