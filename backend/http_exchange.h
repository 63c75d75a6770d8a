// SPDX-License-Identifier: MIT
// One HTTP/1.1 request over a connection of its own, and its reply read
// within the limits of HttpReplyReader. The wait runs a local event loop
// that leaves out user input, so the window keeps painting; the reply is
// read a bounded piece at a time, so the kernel holds back whatever the
// server sends faster than it is read and no piece takes long.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDeadlineTimer>
#include <QString>
#include <QUrl>

namespace nivora {

inline constexpr QByteArrayView FormAgent = "Mozilla/3.0 (compatible; Indy Library)";
inline constexpr QByteArrayView FetchAgent = "iisuser_class";

// An absolute http URL with a host: the only kind requested.
bool isHttpUrl(const QUrl &url);

// 301, 302, 303, 307 and 308.
bool isRedirectStatus(int status);

// The request's bytes, asking for the connection to close after the reply;
// with `formBody`, a POST of it as a form, else a GET. Empty when the URL
// has anything a request line or a Host field cannot carry.
QByteArray requestBytes(const QUrl &url, QByteArrayView agent, const QByteArray *formBody);

struct ExchangeReply
{
    bool ok = false;   // a whole reply arrived (or the head of a redirect, when asked to stop there)
    int status = 0;
    QByteArray location;
    QByteArray body;
    QString error;     // when not ok
    // Not ok because the connection stood, took the request and closed
    // before any byte of a reply.
    bool unanswered = false;
};

// Sends `request` to the URL's host and reads the reply. Connecting may take
// ConnectTimeoutMs; once connected, `deadline` is brought forward to at most
// `readTimeoutMs` away, and the exchange ends with "timed out" when it
// expires or when `readTimeoutMs` pass without a read. With
// `stopAtRedirect`, the reply is complete at the end of a redirect's head.
ExchangeReply exchange(const QUrl &url, const QByteArray &request, int readTimeoutMs, QDeadlineTimer &deadline,
                       bool stopAtRedirect);

} // namespace nivora
