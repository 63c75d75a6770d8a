// SPDX-License-Identifier: MIT
#include "http.h"

#include "session_state.h"

#include <QEventLoop>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>

#include <iconv.h>

// Sends HTTP requests, waits for them in a local event loop and turns the reply bytes into text.
// perform() does the exchange for both GET and POST; fetchtext() and formpost() parse the URL,
// call it and decode the body, and postWithFallback() builds on formpost() and may rewrite
// mainhost in the session. Timers and other slots can run during the wait, so shared state may
// have changed when a call returns.
Q_LOGGING_CATEGORY(lcHttp, "nivora.http")

namespace nivora {

namespace {

const QByteArray fetchAgent = QByteArrayLiteral("iisuser_class");
const QByteArray formAgent = QByteArrayLiteral("Mozilla/3.0 (compatible; Indy Library)");
const QByteArray acceptHeader = QByteArrayLiteral("text/html, */*");

struct Raw
{
    bool ok = false;
    QByteArray body;
    QString error;
};

// Runs one request on a client of its own and waits for it without
// taking user input. The transfer time-out of the request ends a silence of
// `timeoutMs`; the deadline ends the whole request `timeoutMs` after it was
// sent, and ConnectTimeoutMs plus `timeoutMs` after the start at the latest.
Raw perform(const QUrl &url, const QByteArray &agent, int timeoutMs, const QByteArray *postBody)
{
    Raw raw;
    // A URL that strict parsing refused arrives here invalid and ends as an ordinary failure; so
    // does any scheme but http.
    if (!url.isValid() || url.scheme() != u"http" || url.host().isEmpty()) {
        raw.error = QStringLiteral("invalid url");
        return raw;
    }
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, agent);
    request.setRawHeader("Accept", acceptHeader);
    request.setTransferTimeout(timeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);

    QNetworkReply *reply = nullptr;
    if (postBody) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
        reply = manager.post(request, *postBody);
    } else {
        reply = manager.get(request);
    }

    bool oversized = false;
    bool timedOut = false;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        reply->abort();
    });
    // Only ever brought forward: a redirect's second request gets no more time.
    QObject::connect(reply, &QNetworkReply::requestSent, &loop, [&] {
        // With timeoutMs 4000 the deadline starts at 14000; a request sent after 1000 leaves
        // 13000, which is cut to 4000. A later requestSent finds 4000 or less and changes nothing.
        if (deadline.isActive() && deadline.remainingTime() > timeoutMs)
            deadline.start(timeoutMs);
    });
    deadline.start(ConnectTimeoutMs + timeoutMs);
    auto take = [&] {
        // abort() closes the reply, and more signals can follow it, so nothing is read after the
        // cap was hit.
        if (oversized || !reply->isOpen())
            return;
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // The announced length stops a large reply before its body is read; the running sum covers
        // replies that announce none. Exactly MaxReplyBytes still passes.
        if ((length.isValid() && length.toLongLong() > MaxReplyBytes)
            || raw.body.size() + reply->bytesAvailable() > MaxReplyBytes) {
            oversized = true;
            reply->abort();
            return;
        }
        raw.body.append(reply->readAll());
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, take);
    QObject::connect(reply, &QIODevice::readyRead, &loop, take);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The loop ends through finished(), so it is not entered for a reply that is finished already.
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    deadline.stop();

    // The local flags come before reply->error(): each abort() above leaves the same cancelled
    // error, and an oversized reply would otherwise be logged as a time-out.
    if (timedOut) {
        if (!reply->isFinished())
            reply->abort();
        raw.error = QStringLiteral("timed out");
    } else if (!reply->isFinished()) {
        // The application is leaving its event loops.
        reply->abort();
        raw.error = QStringLiteral("interrupted");
    } else if (oversized) {
        raw.error = QStringLiteral("reply larger than %1 bytes").arg(MaxReplyBytes);
    } else {
        // Picks up bytes left since the last readyRead. This can itself hit the cap, hence the
        // second test of oversized below.
        take();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() == QNetworkReply::OperationCanceledError)
            raw.error = QStringLiteral("timed out"); // the transfer time-out is the only other abort
        else if (reply->error() != QNetworkReply::NoError)
            raw.error = reply->errorString();
        else if (status < 200 || status > 299)
            raw.error = QStringLiteral("HTTP status %1").arg(status);
        else if (oversized)
            raw.error = QStringLiteral("reply larger than %1 bytes").arg(MaxReplyBytes);
        else
            raw.ok = true;
    }
    if (!raw.ok)
        raw.body.clear();
    delete reply;
    return raw;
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

QString fetchtext(const QString &url)
{
    const QUrl u = QUrl::fromEncoded(url.toUtf8(), QUrl::StrictMode);
    const Raw raw = perform(u, fetchAgent, FetchTimeoutMs, nullptr);
    if (!raw.ok) {
        // The query stays out of the log, as list URLs carry the view key and user name there.
        qCInfo(lcHttp).noquote() << "GET" << hostOf(u) + u.path() << "failed:" << raw.error;
        return {};
    }
    return decodeGbk(raw.body);
}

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
    const Raw raw = perform(u, formAgent, readTimeoutMs, &body);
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
