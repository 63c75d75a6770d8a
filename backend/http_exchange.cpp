// SPDX-License-Identifier: MIT
#include "http_exchange.h"

#include "http.h"
#include "http_reply.h"

#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>

namespace nivora {

namespace {

// What is read from the socket at once, and all the socket itself holds.
constexpr qint64 ReadBytes = 64 * 1024;

// Bytes a request line or a Host field carries unescaped: no controls,
// blanks or bytes above ASCII, so nothing can end a line early.
bool isPlainToken(QByteArrayView text)
{
    for (char c : text)
        if (uchar(c) <= 0x20 || uchar(c) >= 0x7f)
            return false;
    return !text.isEmpty();
}

} // namespace

bool isHttpUrl(const QUrl &url) { return url.isValid() && url.scheme() == u"http" && !url.host().isEmpty(); }

bool isRedirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

QByteArray requestBytes(const QUrl &url, QByteArrayView agent, const QByteArray *formBody)
{
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (!isPlainToken(target) || !isPlainToken(host))
        return {};
    if (host.contains(':'))
        host = '[' + host + ']';
    const int port = url.port(80);
    if (port != 80)
        host += ':' + QByteArray::number(port);

    QByteArray request = (formBody ? "POST " : "GET ") + target + " HTTP/1.1\r\nHost: " + host
        + "\r\nUser-Agent: " + agent.toByteArray() + "\r\nAccept: text/html, */*\r\n";
    if (formBody)
        request += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: "
            + QByteArray::number(formBody->size()) + "\r\n";
    request += "Connection: close\r\n\r\n";
    if (formBody)
        request += *formBody;
    return request;
}

ExchangeReply exchange(const QUrl &url, const QByteArray &request, int readTimeoutMs, QDeadlineTimer &deadline,
                       bool stopAtRedirect)
{
    HttpReplyReader reader;
    QTcpSocket socket;
    socket.setReadBufferSize(ReadBytes);
    QEventLoop loop;
    QTimer silence; // connecting, then the silence between two reads
    silence.setSingleShot(true);
    QTimer whole;   // the deadline
    whole.setSingleShot(true);
    bool stopped = false;
    bool timedOut = false;
    bool connected = false;
    bool closed = false;
    QString socketError;

    auto stop = [&] {
        stopped = true;
        loop.quit();
    };
    auto timeOut = [&] {
        timedOut = true;
        stop();
    };
    auto finished = [&] {
        return reader.complete() || reader.failed()
            || (stopAtRedirect && reader.headComplete() && isRedirectStatus(reader.status())
                && !reader.location().isEmpty());
    };
    // Everything the socket holds, a bounded piece at a time; the socket
    // reads on from the kernel only once its piece is taken.
    auto drain = [&] {
        while (!finished() && socket.bytesAvailable() > 0) {
            const QByteArray bytes = socket.read(ReadBytes);
            if (bytes.isEmpty())
                break;
            reader.feed(bytes);
        }
    };
    QObject::connect(&silence, &QTimer::timeout, &loop, timeOut);
    QObject::connect(&whole, &QTimer::timeout, &loop, timeOut);
    QObject::connect(&socket, &QTcpSocket::connected, &loop, [&] {
        connected = true;
        if (deadline.remainingTime() > readTimeoutMs)
            deadline.setRemainingTime(readTimeoutMs);
        whole.start(int(deadline.remainingTime()));
        silence.start(readTimeoutMs);
        socket.write(request);
    });
    QObject::connect(&socket, &QTcpSocket::readyRead, &loop, [&] {
        silence.start(readTimeoutMs);
        drain();
        if (finished())
            stop();
    });
    QObject::connect(&socket, &QTcpSocket::disconnected, &loop, [&] {
        closed = true;
        stop();
    });
    QObject::connect(&socket, &QTcpSocket::errorOccurred, &loop, [&](QAbstractSocket::SocketError e) {
        if (e == QAbstractSocket::RemoteHostClosedError)
            return; // `disconnected` follows
        socketError = socket.errorString();
        stop();
    });

    if (deadline.hasExpired()) {
        timedOut = true;
    } else {
        whole.start(int(deadline.remainingTime()));
        silence.start(ConnectTimeoutMs);
        socket.connectToHost(url.host(), quint16(url.port(80)));
        if (!stopped)
            loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (!timedOut && !finished()) {
        drain();
        if (closed && !finished())
            reader.close();
    }

    ExchangeReply reply;
    if (finished() && !reader.failed()) {
        reply.ok = true;
        reply.status = reader.status();
        reply.location = reader.location();
        reply.body = reader.body();
    } else if (reader.failed() && reader.sawBytes()) {
        reply.error = reader.error();
    } else if (timedOut) {
        reply.error = QStringLiteral("timed out");
    } else if (!reader.sawBytes() && (closed || !socketError.isEmpty())) {
        reply.unanswered = connected;
        reply.error = socketError.isEmpty() ? QStringLiteral("the connection closed without a reply") : socketError;
    } else if (!socketError.isEmpty()) {
        reply.error = QStringLiteral("the connection broke mid-reply: ") + socketError;
    } else {
        // The application is leaving its event loops.
        reply.error = QStringLiteral("interrupted");
    }
    // Only now: aborting emits `disconnected`, which must not count as the
    // server's close.
    socket.abort();
    return reply;
}

} // namespace nivora
