// SPDX-License-Identifier: MIT
#include "single_latency_test.h"

#include "echo_unavailable.h"
#include "language.h"

using namespace Qt::StringLiterals;

namespace nivora {

// Runs a series of echo requests on a worker thread and reports them by signals. start() first
// ends an earlier series through join(), then the worker posts its replies and its end as queued
// calls to this object's thread. Each series has its own cancel flag, shared with its worker.
SingleLatencyTest::SingleLatencyTest(net::EchoFunction echo, QObject *parent)
    : QObject(parent)
    , m_echo(std::move(echo))
{
}

SingleLatencyTest::~SingleLatencyTest() { join(); }

void SingleLatencyTest::join()
{
    // The flag is set before waiting; otherwise join() would block until the remaining requests
    // had run.
    if (m_cancel)
        *m_cancel = true;
    if (m_worker.joinable())
        m_worker.join();
    m_running = false;
}

QString SingleLatencyTest::replyLine(const QString &name, std::optional<int> roundTripMs)
{
    if (!roundTripMs || *roundTripMs >= 1000)
        return u"Request timed out."_s;
    if (*roundTripMs == 0)
        return name + u":  time<1 ms"_s;
    return name + u":  time="_s + QString::number(*roundTripMs) + u" ms"_s;
}

QString SingleLatencyTest::shownName(const QString &lineText) { return lineText.section(u',', 0, 0); }

void SingleLatencyTest::start(const QString &host, const QString &name)
{
    join();
    m_running = true;
    m_cancel = std::make_shared<std::atomic<bool>>(false);
    auto cancel = m_cancel;
    m_worker = std::thread([this, cancel, host, name, echo = m_echo] {
        // Checked again when it is delivered: a reply queued before the
        // series was ended (a restart) must not reach the new series' list.
        auto post = [this, cancel](auto f) {
            if (!*cancel)
                QMetaObject::invokeMethod(
                    this,
                    [cancel, f] {
                        if (!*cancel)
                            f();
                    },
                    Qt::QueuedConnection);
        };
        // A name that cannot be looked up ends the series at once, and so
        // does an echo that cannot be sent: the list then says why.
        if (const auto address = net::resolveEchoTarget(host)) {
            for (int i = 0; i < Requests && !*cancel; ++i) {
                const net::EchoResult r = echo(*address, PayloadBytes, 64, TimeoutMs, cancel.get());
                if (*cancel)
                    break;
                if (!r.error.isEmpty()) {
                    const QString text = r.unavailable ? echoUnavailableText()
                                                       : txt(u"The echo request could not be sent.", u"无法发送回显请求。");
                    post([this, text, detail = r.error] { emit failed(text, detail); });
                    break;
                }
                const std::optional<int> ms = r.replied ? std::optional<int>(int(r.roundTripMs)) : std::nullopt;
                const QString line = replyLine(name, ms);
                const std::optional<double> trip = r.replied ? std::optional<double>(r.roundTripMs) : std::nullopt;
                post([this, line, trip] {
                    emit replied(line);
                    emit measured(trip);
                });
            }
        }
        else
            post([this, host] {
                emit failed(txt(u"The line's address cannot be looked up.", u"无法解析线路的地址。"), host);
            });
        post([this] {
            m_running = false;
            emit finished();
        });
    });
}

} // namespace nivora
