// SPDX-License-Identifier: MIT
// The reply to an account form sent once (registration, top-up, password
// change): those requests speak HTTP/1.1 over a socket of their own and
// read the status line, the headers and a body by length, by chunks or to
// the close. A server on the loopback interface answers the request with
// the input and closes. An input that begins with 0x00 or 0x01 is a body
// instead, which the server frames itself, in chunks of up to seven bytes
// or by its length.
//
// Properties: a reply is taken only with a 2xx status line; a refused one
// gives no body and says why; a body framed either way comes back whole.
#include "fuzz_support.h"

#include "http.h"

#include <QHostAddress>
#include <QLoggingCategory>
#include <QTcpServer>
#include <QTcpSocket>

using namespace nivora;
using namespace Qt::StringLiterals;

namespace {

// Answers each request with `reply` once the request is complete (its
// head and its body of Content-Length bytes), then closes, so the client
// reads to the end and never waits.
class OneReplyServer : public QObject
{
public:
    OneReplyServer()
    {
        if (!m_server.listen(QHostAddress::LocalHost, 0))
            fuzz::failed("cannot listen on the loopback interface", __FILE__, __LINE__);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *peer = m_server.nextPendingConnection()) {
                peer->setParent(this);
                QObject::connect(peer, &QTcpSocket::readyRead, this, [this, peer] { answerWhenComplete(peer); });
            }
        });
    }

    QString url() const { return u"http://127.0.0.1:%1/sysadmin/useradmin/fuzz.php"_s.arg(m_server.serverPort()); }
    void setReply(const QByteArray &reply) { m_reply = reply; }

    // The server's ends of the connections so far, closed at once.
    void dropPeers()
    {
        for (QTcpSocket *peer : findChildren<QTcpSocket *>(Qt::FindDirectChildrenOnly)) {
            peer->abort();
            delete peer;
        }
        m_requests.clear();
    }

private:
    void answerWhenComplete(QTcpSocket *peer)
    {
        QByteArray &request = m_requests[peer];
        request += peer->readAll();
        const qsizetype headEnd = request.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        // The client writes the header as "Content-Length: N\r\n".
        static constexpr QByteArrayView name("Content-Length: ");
        const qsizetype at = request.indexOf(name);
        const qsizetype valueAt = at + name.size();
        const qsizetype length = at < 0 ? 0 : request.mid(valueAt, request.indexOf('\r', valueAt) - valueAt).toLongLong();
        if (request.size() < headEnd + 4 + length)
            return;
        m_requests.remove(peer);
        peer->write(m_reply);
        peer->disconnectFromHost();
    }

    QTcpServer m_server;
    QByteArray m_reply;
    QHash<QTcpSocket *, QByteArray> m_requests;
};

QByteArray chunked(const QByteArray &body)
{
    QByteArray reply = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (qsizetype at = 0; at < body.size(); at += 7) {
        const QByteArray chunk = body.mid(at, 7);
        reply += QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
    }
    return reply + "0\r\n\r\n";
}

QByteArray byLength(const QByteArray &body)
{
    return "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

PostResult post(OneReplyServer &server)
{
    const PostResult result = formpostOnce(server.url(), {{u"UserID"_s, u"demo"_s}}, 10000);
    server.dropPeers();
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::ensureCoreApplication();
    static OneReplyServer *server = [] {
        // Every refused reply is logged; at thousands a second that is noise.
        QLoggingCategory::setFilterRules(u"nivora.http.info=false"_s);
        return new OneReplyServer;
    }();

    const QByteArray input = fuzz::bytesOf(data, size);
    if (size > 0 && data[0] <= 1) {
        const QByteArray body = input.mid(1);
        server->setReply(data[0] == 0 ? chunked(body) : byLength(body));
        const PostResult result = post(*server);
        FUZZ_CHECK(result.ok && result.body == decodeGbk(body));
        return 0;
    }

    const QByteArray &reply = input;
    server->setReply(reply);
    const PostResult result = post(*server);
    if (result.ok) {
        FUZZ_CHECK(result.error.isEmpty());
        const QList<QByteArray> statusLine = reply.left(reply.indexOf('\n')).trimmed().split(' ');
        FUZZ_CHECK(statusLine.size() >= 2 && statusLine[0].startsWith("HTTP/1."));
        const int status = statusLine[1].toInt();
        FUZZ_CHECK(status >= 200 && status <= 299);
    } else {
        FUZZ_CHECK(result.body.isEmpty() && !result.error.isEmpty());
    }
    return 0;
}
