// SPDX-License-Identifier: MIT
#include "diagnostic_collector.h"

#include "diagnostic_facts.h"
#include "host_info.h"
#include "log_handler.h"
#include "session_state.h"

#include <QFile>
#include <QPointer>
#include <QThreadPool>

#include <mutex>

#include <net/if.h>

using namespace Qt::StringLiterals;

namespace nivora {

namespace {

// Runs one gathering round at a time: collect takes the caller's facts, adds what the interface
// thread knows and starts three parts, one on the thread pool and two asked of the helper. Each
// answer fills its own fields of m_facts and counts m_waiting down through partDone; the last one,
// or the timer, leads to finish, which emits the summary. The worker posts its results to the
// collector's thread instead of writing them itself, so m_facts needs no lock.
constexpr int DefaultTimeoutMs = 5000;
constexpr qint64 ResolvConfMax = 64 * 1024;

QByteArray readSmallFile(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened reads as empty, and a longer one is cut at the limit, 65536
    // bytes.
    return f.open(QIODevice::ReadOnly) ? f.read(ResolvConfMax) : QByteArray();
}

QString kernelInterfaceName(int ifindex)
{
    char name[IF_NAMESIZE] = {};
    return ifindex > 0 && if_indextoname(unsigned(ifindex), name) ? QString::fromLatin1(name) : QString();
}

// What the worker brings back.
struct WorkerFacts
{
    QString system;
    QStringList routes;
    QByteArray resolvConf;
};

} // namespace

// The worker's way back: it posts to the collector only while the
// collector is there, and a post still queued when it goes is dropped
// with it.
struct DiagnosticCollector::Shared
{
    std::mutex mutex;
    DiagnosticCollector *collector = nullptr;
};

DiagnosticCollector::DiagnosticCollector(HelperDiagnostics helper, DiagnosticReaders readers, QObject *parent)
    : QObject(parent)
    , m_helper(std::move(helper))
    , m_readers(std::move(readers))
    , m_shared(std::make_shared<Shared>())
{
    m_shared->collector = this;
    m_timeout.setSingleShot(true);
    m_timeout.setInterval(DefaultTimeoutMs);
    connect(&m_timeout, &QTimer::timeout, this, &DiagnosticCollector::finish);
}

DiagnosticCollector::~DiagnosticCollector()
{
    // Waits for a worker that is just posting; one that comes later finds null and drops its
    // result.
    std::lock_guard lock(m_shared->mutex);
    m_shared->collector = nullptr;
}

bool DiagnosticCollector::collect(DiagnosticFacts known)
{
    if (busy())
        return false;
    m_facts = std::move(known);
    m_facts.made = QDateTime::currentDateTime();
    m_facts.clientLog = recentLogLines(ClientLines);
    // Appended to the routing facts the caller passed in, not put in their place.
    m_facts.routing += routingFacts(SessionState::instance());
    const quint64 round = ++m_round;
    // One each for the worker and the two helper questions. A missing helper function takes its
    // own share off below.
    m_waiting = 3;
    m_timeout.start();

    // Files and the route table: on a worker.
    QThreadPool::globalInstance()->start([readers = m_readers, shared = m_shared, round] {
        WorkerFacts w;
        w.system = readers.osRelease.isEmpty() ? osproductname() : osproductname(readers.osRelease);
        w.resolvConf = readSmallFile(readers.resolvConf);
        if (readers.routeTable) {
            const auto table = readers.routeTable();
            const auto name = readers.interfaceName ? readers.interfaceName : kernelInterfaceName;
            w.routes = table ? describeRoutes(*table, name) : QStringList{u"(the route table could not be read)"_s};
        }
        // Held across the post, so the collector cannot be destroyed between the null test and
        // invokeMethod.
        std::lock_guard lock(shared->mutex);
        if (DiagnosticCollector *c = shared->collector)
            QMetaObject::invokeMethod(
                c,
                [c, w, round] {
                    // Both tests are needed. If round 1 times out, its late answer finds the
                    // collector idle; if round 2 has begun by then, the collector is busy again
                    // and only the number, 1 against 2, gives the answer away.
                    if (round != c->m_round || !c->busy())
                        return;
                    c->m_facts.system = w.system;
                    c->m_facts.routes = w.routes;
                    // Worked out here and not on the worker, because the session record belongs to
                    // the interface thread.
                    c->m_facts.dns = dnsFacts(SessionState::instance(), w.resolvConf);
                    c->partDone();
                },
                Qt::QueuedConnection);
    });

    // The helper: asked, never waited for.
    QPointer<DiagnosticCollector> self(this);
    if (m_helper.logTail) {
        m_helper.logTail(HelperLines, [self, round](const QStringList &lines, const QString &error) {
            if (!self || round != self->m_round || !self->busy())
                return;
            self->m_facts.helperLog = lines;
            self->m_facts.helperLogNote = error.isEmpty() ? u"the helper logged nothing in this session"_s : error;
            self->partDone();
        });
    } else {
        m_facts.helperLogNote = u"no helper in this run"_s;
        // Counted down directly, without partDone: the worker's part is still open, as its queued
        // answer cannot run before collect returns, so the count stays at 1 or more.
        --m_waiting;
    }
    if (m_helper.lastDialLog) {
        m_helper.lastDialLog([self, round](const dial::DialLog &log, const QString &error) {
            if (!self || round != self->m_round || !self->busy())
                return;
            self->m_facts.dialLog = log;
            self->m_facts.dialLogNote = error.isEmpty() ? u"no dial in this session"_s : error;
            self->partDone();
        });
    } else {
        m_facts.dialLogNote = u"no helper in this run"_s;
        --m_waiting;
    }
    return true;
}

void DiagnosticCollector::partDone()
{
    // The last part to answer ends the round ahead of the timer.
    if (--m_waiting == 0)
        finish();
}

void DiagnosticCollector::finish()
{
    // Otherwise the timer would fire after a complete round and emit a second summary.
    m_timeout.stop();
    // Still above zero only when the timer ended the round. Parts that did answer keep their text.
    if (m_waiting > 0) {
        // What did not answer in time says so.
        if (m_facts.system.isEmpty())
            m_facts.system = u"(not read in time)"_s;
        if (m_facts.helperLog.isEmpty() && m_facts.helperLogNote.isEmpty())
            m_facts.helperLogNote = u"the helper did not answer in time"_s;
        if (m_facts.dialLog.text.isEmpty() && m_facts.dialLogNote.isEmpty())
            m_facts.dialLogNote = u"the helper did not answer in time"_s;
    }
    // Cleared before the signal, so a slot connected to ready may start the next collect at once,
    // and late answers find no round open.
    m_waiting = 0;
    emit ready(diagnosticSummary(m_facts));
}

} // namespace nivora
