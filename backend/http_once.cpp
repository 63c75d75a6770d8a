// SPDX-License-Identifier: MIT
// The account POST, sent once. A request is sent again by fetchtext and
// formpost when its connection closes before any reply; for a top-up or a
// registration that could act twice on the server, so these requests make
// one exchange and take what it brings: no second try, no redirect.
#include "http.h"

#include "http_exchange.h"

#include <QLoggingCategory>
#include <QUrl>

// Writes one POST by hand to a socket and waits for the reply in a local event loop. The handlers
// share the locals of formpostOnce(): incoming bytes pile up in data, parse() reads the whole pile
// again after each read, and the loop ends on a complete or malformed reply, a time-out, an error
// or the close. If the reply is still incomplete, what remains is read once more after the loop,
// and then the flags are turned into one result.
Q_LOGGING_CATEGORY(lcHttpOnce, "nivora.http")

namespace nivora {

PostResult formpostOnce(const QString &url, const QList<FormField> &fields, int readTimeoutMs)
{
    PostResult result;
    const QUrl u = QUrl::fromEncoded(url.toUtf8(), QUrl::StrictMode);
    const QByteArray body = encodeFormBody(fields);
    const QByteArray request = isHttpUrl(u) ? requestBytes(u, FormAgent, &body) : QByteArray();
    if (request.isEmpty()) {
        result.error = QStringLiteral("invalid url");
        return result;
    }
    QDeadlineTimer deadline(ConnectTimeoutMs + readTimeoutMs);
    const ExchangeReply reply = exchange(u, request, readTimeoutMs, deadline, false);
    if (!reply.ok)
        result.error = reply.error;
    else if (reply.status < 200 || reply.status > 299)
        result.error = QStringLiteral("HTTP status %1").arg(reply.status);
    else
        result.ok = true;
    if (result.ok)
        result.body = decodeGbk(reply.body);
    else
        qCInfo(lcHttpOnce).noquote() << "POST (once)" << u.host() + u':' + QString::number(u.port(80)) + u.path()
                                     << "failed:" << result.error;
    return result;
}

} // namespace nivora
