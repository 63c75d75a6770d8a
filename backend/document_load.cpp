// SPDX-License-Identifier: MIT
#include "document_load.h"

#include "http.h"
#include "session_state.h"

#include <QEventLoop>
#include <QFutureWatcher>
#include <QPromise>
#include <QThreadPool>

#include <malloc.h>
#include <memory>
#include <utility>

namespace nivora {

QFuture<IniDocument> parseInBackground(QByteArray body)
{
    auto promise = std::make_shared<QPromise<IniDocument>>();
    QFuture<IniDocument> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, body = std::move(body)] {
        promise->addResult(IniDocument::parse(decodeGbk(body)));
        promise->finish();
    });
    return future;
}

IniDocument awaitDocument(const QFuture<IniDocument> &load)
{
    if (!load.isFinished()) {
        QFutureWatcher<IniDocument> watcher;
        QEventLoop loop;
        QObject::connect(&watcher, &QFutureWatcher<IniDocument>::finished, &loop, &QEventLoop::quit);
        watcher.setFuture(load);
        if (!load.isFinished())
            loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    return load.resultCount() > 0 ? load.result() : IniDocument();
}

void settleLineList(SessionState &state)
{
    if (!state.linelistLoading.isValid())
        return;
    IniDocument doc = awaitDocument(state.linelistLoading);
    // A caller that ran while this one waited may have taken it already.
    if (state.linelistLoading.isValid()) {
        state.linelistini = std::move(doc);
        state.linelistLoading = {};
    }
    ::malloc_trim(0);
}

} // namespace nivora
