// SPDX-License-Identifier: MIT
#include "local_http_server.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

// Collects each connection's bytes in a buffer of its own, cuts complete requests out of it,
// records them and lets the handler choose the reply. Everything runs from socket signals and
// timers, so the thread's event loop must turn for a request to be answered. start() must succeed
// before port(), hostPort() or url() give a usable address.
LocalHttpServer::LocalHttpServer(QObject *parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &LocalHttpServer::onConnection);
    // Until the test sets a handler, requests get status 200 with an empty body.
    m_handler = [](const HttpRequest &) { return HttpResponse{}; };
}

bool LocalHttpServer::start() { return m_server.listen(QHostAddress::LocalHost, 0); }

QString LocalHttpServer::hostPort() const { return QStringLiteral("127.0.0.1:") + QString::number(port()); }

QString LocalHttpServer::url(const QString &target) const { return QStringLiteral("http://") + hostPort() + target; }

void LocalHttpServer::onConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // Buffers are keyed by socket pointer; a leftover one could be picked up by a later
            // socket at the same address.
            m_buffers.remove(socket);
            // Deletion waits for the event loop because the socket is still emitting this signal.
            socket->deleteLater();
        });
    }
}

void LocalHttpServer::onReadable(QTcpSocket *socket)
{
    QByteArray &buffer = m_buffers[socket];
    buffer.append(socket->readAll());
    for (;;) {
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        HttpRequest request;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        // Splitting at '\n' leaves a '\r' on the line, which trimmed() removes; value() yields an
        // empty string for a missing word.
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            // Only the first colon separates, so a value such as "localhost:80" stays whole. A
            // repeated header keeps its last value.
            if (colon > 0)
                request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        const qsizetype length = request.headers.value("content-length", "0").toLongLong();
        // With the blank line found at 40 and a length of 5, 49 bytes are needed; until then the
        // buffer is kept and parsed afresh on the next read.
        if (buffer.size() < headerEnd + 4 + length)
            return;
        request.body = buffer.mid(headerEnd + 4, length);
        buffer.remove(0, headerEnd + 4 + length);
        // Recorded before the handler runs, so silent and closed requests are listed too.
        m_requests.append(request);
        const HttpResponse response = m_handler(request);
        if (response.mode == HttpResponse::Silent)
            return;
        if (response.delayMs > 0) {
            // The client may leave during the delay and the socket be deleted; the guard is then
            // null and nothing is sent.
            QPointer<QTcpSocket> guard(socket);
            QTimer::singleShot(response.delayMs, this, [this, guard, response] {
                if (guard)
                    respond(guard, response);
            });
        } else {
            respond(socket, response);
        }
    }
}

void LocalHttpServer::respond(QTcpSocket *socket, const HttpResponse &response)
{
    if (response.mode == HttpResponse::Close) {
        socket->abort();
        return;
    }
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " X\r\n";
    for (const auto &[name, value] : response.headers)
        out += name + ": " + value + "\r\n";
    if (response.sendLength)
        out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    socket->write(out);
    socket->write(response.body);
    // Closes only after the queued bytes are written, unlike abort() above, which drops the
    // connection at once.
    socket->disconnectFromHost();
}
