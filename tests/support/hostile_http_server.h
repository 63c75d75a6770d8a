// SPDX-License-Identifier: MIT
// A loopback HTTP server on a thread of its own that answers every request
// with a reply a client must not take whole: a body that never ends, or a
// flood of header lines. It writes as fast as the client's end accepts, so
// a client that buffers without limit shows it, and it counts what the
// client's end accepted. Plain sockets, no event loop: the thread that waits
// for the client's request pays none of the server's cost.
//
// Every connection stops by itself: when the client closes, after
// `maxBytes` written, or after `maxSeconds`.
#pragma once

#include <QString>

#include <atomic>
#include <thread>

namespace nivora::test {

class HostileHttpServer
{
public:
    enum class Reply {
        EndlessChunked,            // Transfer-Encoding: chunked, no last chunk ever
        EndlessUnframed,           // no length and no chunks: the body ends with the connection, which stays
        EndlessChunkedUnderLength, // a small Content-Length beside chunked framing that never ends
        HeaderFlood,               // `headerLines` header lines, then a body of "ok"
        EndlessHeader,             // header lines that never end
        EndlessHeaderLine,         // one header line that never ends
        Small,                     // a plain "ok" with its length
    };

    struct Options
    {
        Reply reply = Reply::Small;
        int headerLines = 100000;
        int chunkBytes = 4096;
        qint64 maxBytes = qint64(4) << 30;
        int maxSeconds = 60;
    };

    explicit HostileHttpServer(Options options);
    ~HostileHttpServer();
    HostileHttpServer(const HostileHttpServer &) = delete;
    HostileHttpServer &operator=(const HostileHttpServer &) = delete;

    bool start();
    QString url(const QString &target = QStringLiteral("/")) const;

    // Stops serving (a connection still open is cut) and returns the bytes
    // of all replies that the client's end accepted, headers included.
    qint64 finish();

private:
    void run();
    void serve(int fd);
    bool sendAll(int fd, const char *data, qint64 size);

    Options m_options;
    int m_listen = -1;
    quint16 m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_sent{0};
};

} // namespace nivora::test
