// SPDX-License-Identifier: MIT
#include "latency_batch.h"

#include "echo_unavailable.h"
#include "language.h"
#include "latency_view.h"
#include "line_list_model.h"

#include <QScopeGuard>
#include <QSet>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <future>
#include <mutex>

using namespace Qt::StringLiterals;

namespace nivora {

// What the producer and the workers share with the batch; it outlives the
// batch while workers still hold it.
struct LatencyBatch::Shared
{
    net::EchoFunction echo;
    std::atomic<int> paceMs{50};
    std::atomic<int> timeoutMs{TimeoutMs};
    std::atomic<bool> cancel{false}; // the batch is going away
    std::atomic<int> waiting{0};     // queued, not started
    std::atomic<int> inFlight{0};    // queued or running
    std::atomic<qint64> queuedTotal{0};
    std::atomic<bool> unavailableTold{false}; // this run's "no echo possible" is on its way

    std::mutex lock; // guards what follows
    QSet<QString> busy; // lines with a task waiting or running
    LatencyBatch *owner = nullptr; // null once the batch is gone
};

namespace {

QString lineKey(const LineRef &line)
{
    return QString::number(line.generation) + u'\n' + line.area + u'\n' + line.name;
}

} // namespace

// The producer, on a thread of its own: one task every `paceMs`, line after
// line in the view's order; at the end of a pass the view is sorted (on the
// user-interface thread) and the next pass starts at its first line.
class LatencyBatch::Producer : public QThread
{
public:
    Producer(LatencyBatch *batch, std::shared_ptr<Shared> shared)
        : m_batch(batch)
        , m_shared(std::move(shared))
    {
    }

protected:
    void run() override
    {
        QList<Target> pass = fetch(false);
        qsizetype next = 0;
        while (going()) {
            QThread::msleep(ulong(m_shared->paceMs.load()));
            if (!going())
                break;
            if (pass.isEmpty()) {
                pass = fetch(false);
                next = 0;
                continue;
            }
            m_batch->enqueue(pass[next]);
            if (++next >= pass.size()) {
                pass = fetch(true);
                next = 0;
            }
        }
        if (!m_shared->cancel) {
            QMetaObject::invokeMethod(
                m_batch, [b = m_batch] { b->m_view.setPoolInfo(u"PNA/PNA"_s); }, Qt::QueuedConnection);
        }
    }

private:
    bool going() const { return SessionState::instance().speedtesting && !m_shared->cancel; }

    // The view's lines as they are now, asked of the user-interface thread.
    QList<Target> fetch(bool endOfPass)
    {
        auto promise = std::make_shared<std::promise<QList<Target>>>();
        std::future<QList<Target>> lines = promise->get_future();
        QMetaObject::invokeMethod(
            m_batch, [b = m_batch, promise, endOfPass] { promise->set_value(b->snapshot(endOfPass)); },
            Qt::QueuedConnection);
        while (going()) {
            if (lines.wait_for(std::chrono::milliseconds(100)) == std::future_status::ready)
                return lines.get();
        }
        return {};
    }

    LatencyBatch *m_batch;
    std::shared_ptr<Shared> m_shared;
};

QString delayText(double roundTripMs)
{
    // Whole milliseconds first, as an echo client reports them, then nine
    // tenths in integers: scaling the fraction would show 111.2 ms as 100.
    const qint64 wholeMs = qint64(roundTripMs);
    return QString::number(wholeMs * 9 / 10);
}

LatencyBatch::LatencyBatch(LatencyView &view, LineListModel &lines, net::EchoFunction echo, QObject *parent)
    : QObject(parent)
    , m_view(view)
    , m_lines(lines)
    , m_shared(std::make_shared<Shared>())
{
    m_shared->echo = std::move(echo);
    m_shared->owner = this;
    m_pool.setMaxThreadCount(MaxThreads);
    // Idle workers beyond need go after the pool's re-adjust interval.
    m_pool.setExpiryTimeout(2000);
    Timer1 = new QTimer(this);
    Timer1->setObjectName(u"Timer1"_s);
    Timer1->setInterval(2000);
    connect(Timer1, &QTimer::timeout, this, &LatencyBatch::Timer1Timer);
}

LatencyBatch::~LatencyBatch()
{
    m_shared->cancel = true;
    {
        std::lock_guard guard(m_shared->lock);
        m_shared->owner = nullptr;
    }
    if (m_producer)
        m_producer->wait();
    m_pool.clear();
    m_pool.waitForDone();
}

QString LatencyBatch::runningCaption() const { return txt(u"Pause Speed", u"暂停测速"); }

QString LatencyBatch::idleCaption() const { return txt(u"Bat Speed", u"批量测速"); }

void LatencyBatch::setPacing(int ms) { m_shared->paceMs = ms; }

void LatencyBatch::setTimeout(int ms) { m_shared->timeoutMs = ms; }

qint64 LatencyBatch::tasksQueued() const { return m_shared->queuedTotal; }

bool LatencyBatch::producerRunning() const { return m_producer && m_producer->isRunning(); }

int LatencyBatch::waitingTasks() const { return m_shared->waiting; }

int LatencyBatch::threadCount() const { return m_pool.activeThreadCount(); }

int LatencyBatch::tasksInFlight() const { return m_shared->inFlight; }

void LatencyBatch::btn_speedClick()
{
    auto &state = SessionState::instance();
    if (m_view.lineName().trimmed().isEmpty()) {
        m_view.focusLineBox();
        return;
    }
    m_view.clearHiddenStatus();
    if (m_view.speedCaption() == runningCaption()) {
        // Pause: the values written stay; results still on their way are dropped.
        state.speedtesting = false;
        m_view.setSpeedCaption(idleCaption());
        m_lines.sortNow();
        Timer1->stop();
        emit runningChanged(false);
        return;
    }
    m_lines.setSortState(1, Qt::AscendingOrder);
    state.speedtesting = true;
    m_shared->unavailableTold = false;
    // A producer still inside its last wait simply carries on.
    if (!producerRunning()) {
        if (m_producer)
            m_producer->wait();
        m_producer = std::make_unique<Producer>(this, m_shared);
        m_producer->start();
    }
    m_view.setSpeedCaption(runningCaption());
    Timer1->start();
    emit runningChanged(true);
}

void LatencyBatch::stop()
{
    SessionState::instance().speedtesting = false;
    m_view.setSpeedCaption(idleCaption());
    Timer1->stop();
    emit runningChanged(false);
}

void LatencyBatch::Timer1Timer()
{
    m_lines.sortNow();
    showpoolinfo();
}

void LatencyBatch::showpoolinfo()
{
    m_view.setPoolInfo(QString::number(waitingTasks()) + u'/' + QString::number(threadCount()));
}

QList<LatencyBatch::Target> LatencyBatch::snapshot(bool endOfPass)
{
    if (endOfPass) {
        m_lines.sortNow();
        showpoolinfo();
    }
    QList<Target> targets;
    targets.reserve(m_lines.rowCount());
    for (int row = 0; row < m_lines.rowCount(); ++row)
        targets.append({m_lines.refAt(row), m_lines.record(row).ip});
    return targets;
}

void LatencyBatch::enqueue(const Target &target)
{
    const QString key = lineKey(target.line);
    {
        std::lock_guard guard(m_shared->lock);
        if (m_shared->busy.contains(key))
            return;
        m_shared->busy.insert(key);
    }
    ++m_shared->inFlight;
    ++m_shared->waiting;
    ++m_shared->queuedTotal;
    m_pool.start([shared = m_shared, target, key] {
        --shared->waiting;
        const auto done = qScopeGuard([&] {
            --shared->inFlight;
            std::lock_guard guard(shared->lock);
            shared->busy.remove(key);
        });
        auto &state = SessionState::instance();
        if (!state.speedtesting || shared->cancel)
            return;
        // A host name is looked up here, off the user-interface thread.
        const auto address = net::resolveEchoTarget(target.ip);
        if (!address)
            return;
        const net::EchoResult result = shared->echo(*address, PayloadBytes, Ttl, shared->timeoutMs, &shared->cancel);
        std::lock_guard guard(shared->lock);
        if (result.unavailable && !shared->unavailableTold.exchange(true)) {
            if (LatencyBatch *owner = shared->owner)
                QMetaObject::invokeMethod(
                    owner, [owner, why = result.error] { owner->echoUnavailable(why); }, Qt::QueuedConnection);
        }
        if (!result.error.isEmpty() || !state.speedtesting || shared->cancel)
            return;
        if (LatencyBatch *owner = shared->owner)
            QMetaObject::invokeMethod(
                owner, [owner, target, result] { owner->apply(target.line, target.ip, result); }, Qt::QueuedConnection);
    });
}

void LatencyBatch::echoUnavailable(const QString &why)
{
    // Every other echo of the run would fail the same way: the test ends,
    // and the window says why instead of leaving the rows as they are.
    if (!SessionState::instance().speedtesting)
        return;
    stop();
    m_view.showEchoUnavailable(echoUnavailableText(), why);
}

void LatencyBatch::apply(const LineRef &line, const QString &address, const net::EchoResult &result)
{
    if (!SessionState::instance().speedtesting)
        return;
    const int row = m_lines.rowOf(line);
    if (row < 0)
        return;
    if (result.replied) {
        m_lines.setDelay(row, delayText(result.roundTripMs));
    } else {
        m_lines.setDelay(row, txt(u"Unknown", u"禁ping"));
        m_lines.addLostTime(row);
    }
    emit measured(line.area, line.name, address,
                  result.replied ? std::optional<double>(result.roundTripMs) : std::nullopt);
    emit resultShown(row);
}

} // namespace nivora
