// SPDX-License-Identifier: MIT
#include "hostile_http_server.h"

#include <QByteArray>
#include <QList>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace nivora::test {

namespace {

// Serves one client at a time on a background thread: run() accepts a connection, serve() reads
// the request and sends a head and then a filler block over and over, and sendAll() does the
// writing and counting. Sockets are non-blocking and waits go through poll() with this short
// timeout, so the loops get back to checking `m_stop` about every 50 ms even when the client is
// idle. finish() sets that flag and joins the thread, which makes the byte count final.
constexpr int PollMs = 50;
constexpr qsizetype MaxRequestBytes = 1 << 20;

using Clock = std::chrono::steady_clock;

// The number in the name keeps the lines distinct, so a client cannot fold them into one header; n
// = 100 gives "X-Flood-100: 3".
QByteArray floodLine(qint64 n) { return "X-Flood-" + QByteArray::number(n) + ": " + QByteArray::number(n % 97) + "\r\n"; }

} // namespace

HostileHttpServer::HostileHttpServer(Options options)
    : m_options(options)
{
}

HostileHttpServer::~HostileHttpServer()
{
    // The thread has to end before the listening socket it polls is closed.
    finish();
    if (m_listen >= 0)
        ::close(m_listen);
}

bool HostileHttpServer::start()
{
    // Non-blocking, so that accept4() cannot hang if a client vanishes between poll() and the
    // accept.
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_listen < 0)
        return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The port is left at 0, so the kernel picks a free one, and getsockname() reads back which.
    // On failure no thread starts, and the destructor closes the socket.
    if (::bind(m_listen, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(m_listen, 8) != 0
        || ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
        return false;
    m_port = ntohs(addr.sin_port);
    m_thread = std::thread([this] { run(); });
    return true;
}

QString HostileHttpServer::url(const QString &target) const
{
    return QStringLiteral("http://127.0.0.1:") + QString::number(m_port) + target;
}

qint64 HostileHttpServer::finish()
{
    m_stop = true;
    // A second call, or one after a failed start(), finds nothing to join and just returns the
    // count; the destructor relies on this.
    if (m_thread.joinable())
        m_thread.join();
    return m_sent;
}

void HostileHttpServer::run()
{
    while (!m_stop) {
        pollfd p{m_listen, POLLIN, 0};
        if (::poll(&p, 1, PollMs) <= 0)
            continue;
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            continue;
        // A small send buffer keeps what the kernel holds on this side, and
        // so what bytesSent counts beyond the client's taking, small.
        const int sendBuffer = 64 * 1024;
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
        serve(fd);
        ::close(fd);
    }
}

// Writes `size` bytes; false once the client has gone, the server stops, or
// a limit of the connection is reached.
bool HostileHttpServer::sendAll(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        if (m_stop || m_sent >= m_options.maxBytes)
            return false;
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, PollMs) <= 0)
            continue;
        // Without MSG_NOSIGNAL, writing to a client that has closed would raise SIGPIPE and end
        // the whole test process. A partial send is normal; the pointer and the size move on by
        // what was taken.
        const ssize_t n = ::send(fd, data, size_t(size), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            return false;
        }
        m_sent += n;
        data += n;
        size -= n;
    }
    return true;
}

void HostileHttpServer::serve(int fd)
{
    const auto deadline = Clock::now() + std::chrono::seconds(m_options.maxSeconds);
    auto expired = [&] { return m_stop || Clock::now() >= deadline; };

    // The request: its headers and as much body as it announces.
    QByteArray request;
    for (;;) {
        // A request beyond 1 MiB is dropped without an answer, and the connection is closed.
        if (expired() || request.size() > MaxRequestBytes)
            return;
        const qsizetype headerEnd = request.indexOf("\r\n\r\n");
        if (headerEnd >= 0) {
            qint64 length = 0;
            for (const QByteArray &line : request.left(headerEnd).split('\n'))
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            // The 4 is the blank line's "\r\n\r\n": with headerEnd at 60 and a length of 5, the
            // request is complete at 69 bytes.
            if (request.size() >= headerEnd + 4 + length)
                break;
        }
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, PollMs) <= 0)
            continue;
        char buffer[16384];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
            return;
        if (n > 0)
            request.append(buffer, n);
    }

    const Reply reply = m_options.reply;
    QByteArray head = "HTTP/1.1 200 OK\r\n";
    switch (reply) {
    case Reply::EndlessChunked:
        head += "Transfer-Encoding: chunked\r\n\r\n";
        break;
    case Reply::EndlessUnframed:
        head += "Connection: close\r\n\r\n";
        break;
    case Reply::EndlessChunkedUnderLength:
        head += "Content-Length: 100\r\nTransfer-Encoding: chunked\r\n\r\n";
        break;
    case Reply::HeaderFlood:
        for (int i = 0; i < m_options.headerLines; ++i)
            head += floodLine(i);
        head += "Content-Length: 2\r\nConnection: close\r\n\r\nok";
        break;
    // The head stops after the status line, with no blank line, so what follows still counts as
    // headers.
    case Reply::EndlessHeader:
        break;
    case Reply::EndlessHeaderLine:
        head += "X-Flood: ";
        break;
    case Reply::Small:
        head += "Content-Length: 2\r\nConnection: close\r\n\r\nok";
        break;
    }
    if (!sendAll(fd, head.constData(), head.size()))
        return;

    // What follows the head until the client goes or a limit is reached.
    QByteArray block;
    switch (reply) {
    case Reply::EndlessChunked:
    case Reply::EndlessChunkedUnderLength: {
        // The size is written in hex, so the default 4096 gives "1000" and a chunk of 6 + 4096 + 2
        // = 4104 bytes. `chunkBytes` must be above 0, since a chunk of size 0 would end the body.
        const QByteArray chunk = QByteArray::number(m_options.chunkBytes, 16) + "\r\n"
            + QByteArray(m_options.chunkBytes, 'x') + "\r\n";
        // Whole chunks are added until 64 KiB is reached, 16 of them (65664 bytes) by default, so
        // repeating the block keeps the framing valid.
        while (block.size() < 64 * 1024)
            block += chunk;
        break;
    }
    case Reply::EndlessUnframed:
    case Reply::EndlessHeaderLine:
        block = QByteArray(64 * 1024, 'x');
        break;
    case Reply::EndlessHeader:
        break;
    case Reply::HeaderFlood:
    case Reply::Small:
        // Done: wait for the client to close, so that it reads all there is.
        ::shutdown(fd, SHUT_WR);
        while (!expired()) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, PollMs) <= 0)
                continue;
            char buffer[4096];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                return;
        }
        return;
    }
    for (qint64 line = 0; !expired(); ) {
        // Built anew each round with `line` carrying on, so header names do not repeat from one
        // block to the next; the other replies send the same block again.
        if (reply == Reply::EndlessHeader) {
            block.clear();
            while (block.size() < 64 * 1024)
                block += floodLine(line++);
        }
        if (!sendAll(fd, block.constData(), block.size()))
            return;
    }
}

} // namespace nivora::test
