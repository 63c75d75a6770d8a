// SPDX-License-Identifier: MIT
#include "http.h"

#include "http_exchange.h"
#include "session_state.h"

#include <QLoggingCategory>
#include <QStringDecoder>
#include <QUrl>

#include <iconv.h>

#include <optional>

// Sends HTTP requests, waits for them in a local event loop and turns the reply bytes into text.
// perform() does the exchange for both GET and POST; fetchtext() and formpost() parse the URL,
// call it and decode the body, and postWithFallback() builds on formpost() and may rewrite
// mainhost in the session. Timers and other slots can run during the wait, so shared state may
// have changed when a call returns.
Q_LOGGING_CATEGORY(lcHttp, "nivora.http")

namespace nivora {

namespace {

// Redirects followed for one request, beyond the first answer.
constexpr int MaxRedirects = 10;

struct Raw
{
    bool ok = false;
    QByteArray body;
    QString error;
};

// Runs one request and the redirects it leads to, each exchange on a
// connection of its own. The whole request shares one deadline: connecting
// may take ConnectTimeoutMs, and once a connection stands the rest must be
// done within `timeoutMs` of it; a redirect gets no more time. A connection
// that closes before any byte of a reply is opened once more and the
// request sent again, as HTTP clients commonly do (formpostOnce never does).
// A 301, 302 or 303 answer to a POST is followed with a GET.
Raw perform(QUrl url, QByteArrayView agent, int timeoutMs, const QByteArray *postBody)
{
    Raw raw;
    if (!isHttpUrl(url)) {
        raw.error = QStringLiteral("invalid url");
        return raw;
    }
    QDeadlineTimer deadline(ConnectTimeoutMs + timeoutMs);
    std::optional<QByteArray> form;
    if (postBody)
        form = *postBody;
    bool resent = false;
    for (int redirects = 0;;) {
        const QByteArray request = requestBytes(url, agent, form ? &*form : nullptr);
        if (request.isEmpty()) {
            raw.error = QStringLiteral("invalid url");
            return raw;
        }
        const ExchangeReply reply = exchange(url, request, timeoutMs, deadline, true);
        if (!reply.ok) {
            if (reply.unanswered && !resent) {
                resent = true;
                continue;
            }
            raw.error = reply.error;
            return raw;
        }
        if (isRedirectStatus(reply.status) && !reply.location.isEmpty()) {
            if (++redirects > MaxRedirects) {
                raw.error = QStringLiteral("more than %1 redirects").arg(MaxRedirects);
                return raw;
            }
            const QUrl next = url.resolved(QUrl::fromEncoded(reply.location));
            if (!isHttpUrl(next)) {
                raw.error = QStringLiteral("redirected to an address that is not http");
                return raw;
            }
            if (form && reply.status <= 303)
                form.reset();
            url = next;
            resent = false;
            continue;
        }
        if (reply.status < 200 || reply.status > 299) {
            raw.error = QStringLiteral("HTTP status %1").arg(reply.status);
            return raw;
        }
        raw.ok = true;
        raw.body = reply.body;
        return raw;
    }
}

QString hostOf(const QUrl &url) { return url.host() + u':' + QString::number(url.port(80)); }

} // namespace

QString decodeGbk(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return {};
    QStringDecoder decoder("GBK");
    if (decoder.isValid())
        return decoder.decode(bytes);

    // Qt without ICU: glibc does the same work.
    iconv_t cd = iconv_open("UTF-16LE", "GBK");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return QString::fromLatin1(bytes);
    // One GBK byte gives at most one UTF-16 unit, and so does a replaced byte: 3 bytes in need at
    // most 6 out, and 10 are reserved.
    QByteArray out(bytes.size() * 2 + 4, '\0');
    char *in = const_cast<char *>(bytes.constData());
    size_t inLeft = static_cast<size_t>(bytes.size());
    char *outPtr = out.data();
    size_t outLeft = static_cast<size_t>(out.size());
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) {
            // A full buffer ends the loop. Other errors, a two-byte character cut off at the end
            // included, cost one input byte and write U+FFFD in little-endian order, so the loop
            // keeps advancing.
            if (errno == E2BIG || outLeft < 2)
                break;
            // An invalid byte: show a replacement character and go on.
            *outPtr++ = '\xfd';
            *outPtr++ = '\xff';
            outLeft -= 2;
            ++in;
            --inLeft;
        }
    }
    iconv_close(cd);
    // Three ASCII bytes fill 6 of 10 and leave 4, so (10 - 4) / 2 gives 3 units.
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(out.constData()),
                              (out.size() - static_cast<qsizetype>(outLeft)) / 2);
}

QByteArray fetchbody(const QString &url)
{
    const QUrl u = QUrl::fromEncoded(url.toUtf8(), QUrl::StrictMode);
    const Raw raw = perform(u, FetchAgent, FetchTimeoutMs, nullptr);
    if (!raw.ok) {
        qCInfo(lcHttp).noquote() << "GET" << hostOf(u) + u.path() << "failed:" << raw.error;
        return {};
    }
    return raw.body;
}

QString fetchtext(const QString &url) { return decodeGbk(fetchbody(url)); }

QByteArray encodeFormBody(const QList<FormField> &fields)
{
    auto encode = [](const QString &text) {
        // The blank is exempted so that it can become '+' afterwards; a typed '+' is %2B by then,
        // so "a b+c" gives a+b%2Bc.
        QByteArray out = QUrl::toPercentEncoding(text, QByteArrayLiteral(" "));
        out.replace(' ', '+');
        return out;
    };
    QByteArray body;
    for (const FormField &f : fields) {
        if (!body.isEmpty())
            body.append('&');
        body.append(encode(f.name));
        body.append('=');
        body.append(encode(f.value));
    }
    return body;
}

PostResult formpost(const QString &url, const QList<FormField> &fields, int readTimeoutMs)
{
    const QUrl u = QUrl::fromEncoded(url.toUtf8(), QUrl::StrictMode);
    const QByteArray body = encodeFormBody(fields);
    const Raw raw = perform(u, FormAgent, readTimeoutMs, &body);
    PostResult result;
    result.ok = raw.ok;
    result.error = raw.error;
    if (raw.ok)
        result.body = decodeGbk(raw.body);
    else
        qCInfo(lcHttp).noquote() << "POST" << hostOf(u) + u.path() << "failed:" << raw.error;
    return result;
}

QString postWithFallback(SessionState &state, Endpoint endpoint, const QList<FormField> &fields, int readTimeoutMs)
{
    // An error status or an oversized reply counts as failure too, so the form may reach both
    // hosts. With a read time-out of 4000 the two tries can take 28 seconds.
    PostResult first = formpost(endpointUrl(state.mainhost, endpoint, state.langindex), fields, readTimeoutMs);
    if (first.ok)
        return first.body;
    PostResult second = formpost(endpointUrl(state.backuphost, endpoint, state.langindex), fields, readTimeoutMs);
    if (!second.ok)
        return {};
    qCInfo(lcHttp).noquote() << "main host" << state.mainhost << "replaced by" << state.backuphost;
    state.mainhost = state.backuphost;
    return second.body;
}

} // namespace nivora
