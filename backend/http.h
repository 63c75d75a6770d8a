// SPDX-License-Identifier: MIT
// How every request to the backend is made.
//
// Requests are synchronous for the caller but never freeze the window: each
// waits in a local event loop that leaves out user input, so painting and the
// window's timers go on. Each request speaks HTTP/1.1 over a connection of
// its own and reads the reply as it arrives, within fixed limits: at most
// MaxHeaderLines header lines and MaxHeaderBytes for the status line and
// headers together, and a body of at most MaxReplyBytes, whatever its
// framing (by length, chunked, or to the close). A reply is refused the
// moment it passes a limit, so a server that never stops sending costs no
// more than the limits. Bodies are decoded as GBK.
//
// A request's read time-out bounds two things: the silence between two reads,
// and the whole exchange once the connection stands (sending the request and
// reading the full reply), so a server that trickles its answer cannot hold a
// request open past it. Connecting has ConnectTimeoutMs of its own; no request
// outlives ConnectTimeoutMs plus its read time-out. A request stopped by
// either limit fails with the error "timed out".
#pragma once

#include "endpoints.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace nivora {

struct SessionState;

inline constexpr qint64 MaxReplyBytes = 16 * 1024 * 1024;
inline constexpr int MaxHeaderLines = 100;
inline constexpr qint64 MaxHeaderBytes = 64 * 1024;
inline constexpr int FetchTimeoutMs = 30000;
inline constexpr int ConnectTimeoutMs = 10000;

// GET `url` and return the body as text; empty on any failure (no connection,
// time-out, error status, a reply past the limits). Redirects to http
// addresses are followed, ten at most. A connection that closes before any
// reply gets the request once more.
QString fetchtext(const QString &url);
// The same GET, the body as sent (GBK, not decoded); empty on any failure.
QByteArray fetchbody(const QString &url);

struct FormField
{
    QString name;
    QString value;
};

struct PostResult
{
    bool ok = false;   // false: the request failed (the sender's "error")
    QString body;      // the decoded body when ok
    QString error;     // what went wrong, for logs
};

// The form POST of the windows: fields sent in the given order as an
// application/x-www-form-urlencoded body, values as UTF-8. Redirects and a
// connection closed before any reply are handled as by fetchtext; a 301, 302
// or 303 is followed with a GET.
PostResult formpost(const QString &url, const QList<FormField> &fields, int readTimeoutMs);

// The same POST, sent at most once, for requests that change an account (a
// registration, a top-up, a password change). A connection that closes
// without a complete reply is a failure, and so is a redirect; the request is
// never sent again by itself.
PostResult formpostOnce(const QString &url, const QList<FormField> &fields, int readTimeoutMs);

// POST to `mainhost`; when that fails, the same to `backuphost`, and when the
// second one answers, `backuphost` becomes `mainhost` for every later request.
// A failure of the second POST is swallowed (empty body).
QString postWithFallback(SessionState &state, Endpoint endpoint, const QList<FormField> &fields, int readTimeoutMs);

// The form body: name=value pairs joined by '&'; names and values encoded
// with unreserved characters kept, blanks as '+', everything else (a '+'
// included) as %XX of its UTF-8 bytes.
QByteArray encodeFormBody(const QList<FormField> &fields);

// The backend's code page.
QString decodeGbk(const QByteArray &bytes);

} // namespace nivora
