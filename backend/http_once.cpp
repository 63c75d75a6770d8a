// SPDX-License-Identifier: MIT
// The account POST on a connection of its own. Qt's network access sends a
// request a second time when a reused or fresh connection closes before any
// reply; for a top-up or a registration that could act twice on the server,
// so these requests speak HTTP/1.1 over a socket of their own, once.
#include "http.h"

#include <QEventLoop>
#include <QLoggingCategory>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

// Writes one POST by hand to a socket and waits for the reply in a local event loop. The handlers
// share the locals of formpostOnce(): incoming bytes pile up in data, parse() reads the whole pile
// again after each read, and the loop ends on a complete or malformed reply, a time-out, an error
// or the close. If the reply is still incomplete, what remains is read once more after the loop,
// and then the flags are turned into one result.
Q_LOGGING_CATEGORY(lcHttpOnce, "nivora.http")

namespace nivora {

namespace {

struct Response
{
    int status = 0;
    QByteArray body;
    bool complete = false;
};

// The reply so far: complete once the headers and the whole body are there
// (by length, by the last chunk, or by the close when neither is given).
Response parse(const QByteArray &data, bool closed, bool *malformed)
{
    // Built afresh from the first byte on each call, so chunks already seen are not appended
    // twice.
    Response r;
    const qsizetype headerEnd = data.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return r;
    const QList<QByteArray> lines = data.left(headerEnd).split('\n');
    const QList<QByteArray> statusLine = lines.value(0).trimmed().split(' ');
    if (statusLine.size() < 2 || !statusLine[0].startsWith("HTTP/1.")) {
        *malformed = true;
        return r;
    }
    r.status = statusLine[1].toInt();
    // -1 means no length was given; 0 is a real empty body, complete with the headers.
    qint64 length = -1;
    bool chunked = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length")
            length = value.toLongLong();
        else if (name == "transfer-encoding" && value.toLower().contains("chunked"))
            chunked = true;
    }
    const QByteArray rest = data.mid(headerEnd + 4);
    // Chunking wins over a Content-Length when both are present.
    if (chunked) {
        qsizetype at = 0;
        for (;;) {
            const qsizetype lineEnd = rest.indexOf("\r\n", at);
            if (lineEnd < 0)
                return r;
            bool ok = false;
            // The size is hexadecimal and may carry an extension after ';': "1A;x" gives 26.
            const qint64 size = rest.mid(at, lineEnd - at).split(';').value(0).trimmed().toLongLong(&ok, 16);
            if (!ok || size < 0) {
                *malformed = true;
                return r;
            }
            // The zero chunk ends the body; trailer lines after it are not awaited.
            if (size == 0) {
                r.complete = true;
                return r;
            }
            // For "4", a line break, four data bytes and a line break, lineEnd is 1, so 1 + 2 + 4
            // + 2 = 9 bytes must be there and the next size line starts at 9.
            if (rest.size() < lineEnd + 2 + size + 2)
                return r;
            r.body.append(rest.mid(lineEnd + 2, size));
            at = lineEnd + 2 + size + 2;
        }
    }
    if (length >= 0) {
        r.body = rest.left(length);
        r.complete = rest.size() >= length;
        return r;
    }
    r.body = rest;
    // With neither framing the close is the sole end mark, so such a reply completes in the last
    // parse after the loop.
    r.complete = closed;
    return r;
}

} // namespace

PostResult formpostOnce(const QString &url, const QList<FormField> &fields, int readTimeoutMs)
{
    PostResult result;
    const QUrl u = QUrl::fromEncoded(url.toUtf8(), QUrl::StrictMode);
    if (!u.isValid() || u.scheme() != u"http" || u.host().isEmpty()) {
        result.error = QStringLiteral("invalid url");
        return result;
    }
    const QByteArray body = encodeFormBody(fields);
    const int port = u.port(80);
    QByteArray target = u.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (u.hasQuery())
        target += '?' + u.query(QUrl::FullyEncoded).toLatin1();
    QByteArray request = "POST " + target + " HTTP/1.1\r\nHost: " + u.host(QUrl::FullyEncoded).toLatin1();
    if (port != 80)
        request += ':' + QByteArray::number(port);
    // Content-Length counts the encoded bytes. Connection: close asks the server to hang up, which
    // also ends a reply sent without a length.
    request += "\r\nUser-Agent: Mozilla/3.0 (compatible; Indy Library)\r\nAccept: text/html, */*\r\n"
               "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;

    QTcpSocket socket;
    QEventLoop loop;
    QTimer timer;    // connecting, then the silence between two reads
    timer.setSingleShot(true);
    QTimer deadline; // the whole exchange once connected
    deadline.setSingleShot(true);
    QByteArray data;
    bool closed = false;
    bool timedOut = false;
    bool malformed = false;
    Response response;
    auto timeOut = [&] {
        timedOut = true;
        loop.quit();
    };
    QObject::connect(&timer, &QTimer::timeout, &loop, timeOut);
    QObject::connect(&deadline, &QTimer::timeout, &loop, timeOut);
    QObject::connect(&socket, &QTcpSocket::connected, &loop, [&] {
        // The one place that writes the request; restarting timer here replaces the connect limit
        // with the read limit.
        socket.write(request);
        timer.start(readTimeoutMs);
        deadline.start(readTimeoutMs);
    });
    QObject::connect(&socket, &QTcpSocket::readyRead, &loop, [&] {
        data.append(socket.readAll());
        // The deadline is not restarted, so with 4000 a slow trickle ends 4 seconds after
        // connecting.
        timer.start(readTimeoutMs); // the time-out is for each read
        // Headers and chunk marks count towards the cap here.
        if (data.size() > MaxReplyBytes) {
            malformed = true;
            loop.quit();
            return;
        }
        response = parse(data, false, &malformed);
        if (response.complete || malformed)
            loop.quit();
    });
    QObject::connect(&socket, &QTcpSocket::disconnected, &loop, [&] {
        closed = true;
        loop.quit();
    });
    QObject::connect(&socket, &QTcpSocket::errorOccurred, &loop, [&](QAbstractSocket::SocketError e) {
        // A remote close is left to disconnected, which sets closed; a failure such as a refused
        // connection has to end the loop here.
        if (e != QAbstractSocket::RemoteHostClosedError)
            loop.quit();
    });
    socket.connectToHost(u.host(), quint16(port));
    timer.start(ConnectTimeoutMs);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // Runs before abort(), which discards unread bytes. Passing closed is what lets an unframed
    // reply count as whole.
    if (!malformed && !response.complete) {
        data.append(socket.readAll());
        response = parse(data, closed, &malformed);
    }
    socket.abort();

    // A time-out is reported first, even if the last read happened to complete the reply.
    if (timedOut)
        result.error = QStringLiteral("timed out");
    else if (malformed)
        result.error = QStringLiteral("malformed or oversized reply");
    else if (!response.complete)
        result.error = data.isEmpty() ? socket.errorString() : QStringLiteral("the connection closed mid-reply");
    else if (response.status < 200 || response.status > 299)
        result.error = QStringLiteral("HTTP status %1").arg(response.status);
    else
        result.ok = true;
    if (result.ok)
        result.body = decodeGbk(response.body);
    else
        qCInfo(lcHttpOnce).noquote() << "POST (once)" << u.host() + u':' + QString::number(port) + u.path()
                                     << "failed:" << result.error;
    return result;
}

} // namespace nivora
