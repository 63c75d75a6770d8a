// SPDX-License-Identifier: MIT
#include "helper_client.h"

#include "linux_net_platform.h"
#include "protocol.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QLoggingCategory>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs the privileged helper as a child process and exchanges framed JSON requests and answers
// with it over a socket pair. Building the client from a program path starts nothing: the first
// call() or waitReady() does, and the state then goes from Starting to Ready or Failed. Each
// request has an id, by which readOneFrame() gives an answer to callLater()'s callback or keeps it
// for the call() that waits. Link, echo and network events are queued and reach their listeners
// from the event loop. When a ready helper is lost, its links are reported ended and another is
// started, within a limit.
extern char **environ;

Q_LOGGING_CATEGORY(lcClient, "nivora.helper.client")

using namespace Qt::StringLiterals;

namespace nivora::helper {

namespace {

// Limits the writing of a request as well as the wait for its answer.
constexpr int RequestTimeoutMs = 60000;
// How long a call waits on the socket alone, and then between turns of the
// event loop.
constexpr qint64 QuietWaitMs = 4;
constexpr int PumpSliceMs = 4;
const char *const PkexecPath = "/usr/bin/pkexec";
// A helper that keeps going away is not started again without end.
constexpr int MaxRestartsInWindow = 3;
constexpr qint64 RestartWindowMs = 60000;
// How often helpers given up on are looked at until they have ended.
constexpr int OrphanReapMs = 500;

// Has the same ok, errnum and error fields as a failed answer from the helper, so callers read
// both alike. callLater() puts EAGAIN in place of the errnum.
QJsonObject unavailable(const QString &why)
{
    return {{u"ok"_s, false}, {u"errnum"_s, EPERM}, {u"error"_s, why}};
}

} // namespace

QString HelperClient::helperProgram()
{
    // The application's directory is known only once the application object exists; without one
    // the installed path is used.
    if (QCoreApplication::instance()) {
        const QString beside = QCoreApplication::applicationDirPath() + u"/nivora-helper"_s;
        if (QFileInfo(beside).isExecutable())
            return beside;
    }
    return QStringLiteral(NIVORA_INSTALL_LIBEXECDIR "/nivora-helper");
}

std::unique_ptr<HelperClient> HelperClient::launch(const QString &program)
{
    return std::make_unique<HelperClient>(program);
}

HelperClient::HelperClient(QString program)
    : m_program(std::move(program))
    , m_reader(std::make_unique<net::LinuxNetPlatform>(net::makeDnsBackendForLocalAdapter()))
{
}

void HelperClient::start()
{
    // A new number for each helper lets a call() that is still waiting see that its request went
    // to an earlier one.
    ++m_generation;
    m_state = State::Starting;
    m_failure.clear();
    m_fd = -1;
    // A lost helper not reaped yet (its socket closed before it was a
    // zombie) is reaped once it has ended, not left one for the run.
    if (m_child > 0)
        m_orphans.append(m_child);
    m_child = 0;
    int sv[2];
    // Close-on-exec keeps our end out of the helper, so closing it here really ends the connection
    // for the helper. Likewise our copy of sv[1] is closed after the spawn, so that the helper's
    // end shows as a closed socket on ours.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
        fail(u"cannot make a socket pair"_s);
        return;
    }
    reapOrphans();
    // A launcher set by the caller counts as pkexec even for root; otherwise root starts the
    // helper directly. childAlive() needs this to know whether exit codes 126 and 127 are the
    // launcher's.
    m_viaPkexec = !m_launcher.isEmpty() || ::geteuid() != 0;
    const QByteArray helper = QFile::encodeName(m_program);
    QList<QByteArray> args;
    if (m_viaPkexec)
        args << (m_launcher.isEmpty() ? QByteArray(PkexecPath) : QFile::encodeName(m_launcher));
    args << helper;
    // These pointers lead into the byte arrays in `args`, so that list must be complete by now and
    // must not change before the spawn.
    QList<char *> argv;
    for (QByteArray &a : args)
        argv << a.data();
    argv << nullptr;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The helper's end becomes its standard input (pkexec keeps only 0-2 open).
    posix_spawn_file_actions_adddup2(&actions, sv[1], 0);
    pid_t pid = 0;
    // The path is used as given, without a search of PATH. The error comes back as the return
    // value, not in errno.
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(sv[1]);
    m_fd = sv[0];
    // After a failed spawn `pid` means nothing, so no child is recorded and none is waited for.
    m_child = rc == 0 ? pid : 0;
    if (rc != 0)
        fail(u"cannot start %1: %2"_s.arg(QString::fromLocal8Bit(argv[0]), QString::fromLocal8Bit(std::strerror(rc))));
}

// Takes over a connection that already exists. m_program stays empty, so neither restart() nor
// startAgainIfFailed() applies to such a client.
HelperClient::HelperClient(int fd, pid_t child)
    : m_fd(fd)
    , m_child(child)
    , m_reader(std::make_unique<net::LinuxNetPlatform>(net::makeDnsBackendForLocalAdapter()))
{
    m_state = State::Starting; // the helper greets on the descriptor
    if (m_fd < 0)
        fail(u"no connection to the helper"_s);
}

HelperClient::~HelperClient()
{
    // The notifier goes before its descriptor is closed, so that it never watches a closed or
    // reused number.
    m_notifier.reset();
    // Closing our end tells the helper to undo its changes and leave.
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_child > 0) {
        QElapsedTimer clock;
        clock.start();
        // Gives the helper up to 5 s to undo its changes, looking every 10 ms. An error from
        // waitpid, such as a child already reaped, ends the wait too.
        while (::waitpid(m_child, nullptr, WNOHANG) == 0 && clock.elapsed() < 5000)
            ::usleep(10000);
    }
    reapOrphans();
}

// Starts nothing itself: it puts a failed client back to NotStarted, and the next call() or
// waitReady() starts the helper, perhaps with a new prompt.
void HelperClient::startAgainIfFailed()
{
    if (m_state != State::Failed || m_program.isEmpty())
        return;
    if (m_notifier) {
        m_notifier->setEnabled(false);
        m_notifier.release()->deleteLater();
    }
    if (m_fd >= 0)
        ::close(m_fd); // a helper still there hears this and leaves
    m_fd = -1;
    if (m_child > 0)
        m_orphans.append(m_child);
    m_child = 0;
    // Asking again gives the client its full number of automatic restarts back.
    m_restartTimes.clear();
    m_failure.clear();
    m_state = State::NotStarted;
}

void HelperClient::reapOrphans()
{
    // Zero means still running, and only those are kept. A reaped process leaves the list, and so
    // does one waitpid knows nothing of.
    m_orphans.removeIf([](pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) != 0; });
    // Those still ending are looked at again shortly.
    if (!m_orphans.isEmpty() && !m_reapPending) {
        // One timer at a time is enough, as each round looks at the whole list. The timer sets the
        // flag back before it looks again.
        m_reapPending = true;
        QTimer::singleShot(OrphanReapMs, m_context.get(), [this] {
            m_reapPending = false;
            reapOrphans();
        });
    }
}

void HelperClient::fail(const QString &why)
{
    // Only the first failure is logged. A later call still replaces the reason, which is how a
    // more exact one can take over.
    if (m_state != State::Failed)
        qCWarning(lcClient).noquote() << "helper unavailable:" << why;
    m_state = State::Failed;
    // The descriptor stays open here; lose(), startAgainIfFailed() or the destructor closes it.
    m_failure = why;
    // Nobody answers the requests still out.
    for (Answer &done : std::exchange(m_later, {}))
        answerLater(std::move(done), unavailable(why));
}

// Ends the connection to a helper that has gone or cannot be talked to any more, and arranges for
// the next one. start() later overwrites m_fd without closing it, so it has to be closed here.
void HelperClient::lose(const QString &why)
{
    // Read first, because childAlive() may call fail() and change the state.
    const bool wasReady = m_state == State::Ready;
    // If the process has ended, childAlive() has just stored how, and that says more than the
    // broken socket does.
    const QString cause = childAlive() ? why : m_failure;
    fail(cause);
    if (m_notifier) {
        // This may run from the notifier's own signal.
        m_notifier->setEnabled(false);
        m_notifier.release()->deleteLater();
    }
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    // A helper that never became ready is not replaced, so a dismissed prompt does not come up
    // again by itself.
    if (!wasReady || m_program.isEmpty())
        return;
    // The lost helper's links are gone with it (the next one ends what is
    // left of them): they are reported ended, as a link that dropped.
    for (const quint32 handle : std::as_const(m_liveHandles)) {
        // linkStatus() and hangUp() answer for these handles from this set, since the next helper
        // did not make those links.
        m_endedHandles.insert(handle);
        dial::LinkStatus ended;
        ended.handle = handle;
        ended.state = dial::StateDisconnected;
        ended.detail = cause;
        m_pendingEvents.append(ended);
    }
    m_liveHandles.clear();
    // Left to the event loop, because lose() may run deep inside a call() or the notifier's
    // signal, and restart() waits for the new helper.
    QTimer::singleShot(0, m_context.get(), [this, cause] { restart(cause); });
}

void HelperClient::restart(const QString &why)
{
    deliverEvents(); // the lost links end first
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Times older than the window are forgotten. With losses at 0, 10 and 20 s, each starts a new
    // helper; one at 30 s still finds three times and gives up, while one at 65 s finds two and
    // starts again.
    m_restartTimes.removeIf([now](qint64 t) { return now - t > RestartWindowMs; });
    if (m_restartTimes.size() >= MaxRestartsInWindow) {
        qCWarning(lcClient).noquote() << u"the helper went away again (%1); not starting another"_s.arg(why);
        if (m_lossListener)
            m_lossListener(why, false);
        return;
    }
    m_restartTimes.append(now);
    ++m_restarts;
    qCWarning(lcClient).noquote() << u"the helper went away (%1); starting a new one"_s.arg(why);
    start();
    // The listener hears of the loss only after this wait, so that `ready` can tell it whether a
    // new helper is there to use.
    const bool ready = waitReady(m_startTimeoutMs);
    if (m_lossListener)
        m_lossListener(why, ready);
}

// Despite its name this also changes state: when the child has ended it reaps it, forgets its
// number and calls fail() with the reason. Callers must expect m_state to be Failed after a false.
bool HelperClient::childAlive()
{
    if (m_child <= 0)
        return true; // not ours to watch
    int status = 0;
    const pid_t r = ::waitpid(m_child, &status, WNOHANG);
    if (r == m_child) {
        // Once reaped, the number may be given to another process, so it must not be waited on
        // again.
        m_child = 0;
        // pkexec's own endings: the prompt dismissed, or no authorisation
        // to be had (refused, or no authentication agent to ask with).
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (m_viaPkexec && code == 126)
            fail(u"the administrator prompt was dismissed"_s);
        else if (m_viaPkexec && code == 127)
            fail(u"no administrator authorisation: the prompt was refused, or no polkit authentication agent "
                 u"runs in this session"_s);
        else
            fail(code >= 0 ? u"the helper exited with status %1"_s.arg(code) : u"the helper was killed"_s);
        return false;
    }
    return true;
}

// Waits for the child to end so that its exit status can explain a closed socket. False means it
// still runs after `withinMs`, or that there was no child to watch.
bool HelperClient::childEnds(int withinMs)
{
    QElapsedTimer clock;
    clock.start();
    while (m_child > 0 && childAlive()) {
        if (clock.elapsed() >= withinMs)
            return false;
        ::usleep(2000);
    }
    // No child alone proves nothing, as a client on a given descriptor may have none; Failed shows
    // that childAlive() reaped one and stored the reason.
    return m_child == 0 && m_state == State::Failed;
}

// False does not always mean failure: when the time runs out the state stays Starting, and a later
// call goes on waiting for the same helper.
bool HelperClient::waitReady(int timeoutMs)
{
    if (m_state == State::NotStarted)
        start();
    QElapsedTimer clock;
    clock.start();
    while (m_state == State::Starting) {
        pollfd p {m_fd, POLLIN, 0};
        // Short slices let the loop notice a child that has ended and the caller's time-out, and
        // keep the event loop turning while a prompt is open.
        const int rc = ::poll(&p, 1, 50);
        if (rc > 0) {
            QJsonObject hello;
            // A closed socket also makes poll() return; readFrame() then fails and the greeting
            // counts as missing. A helper with another protocol version is turned down the same
            // way.
            const bool greeted = readFrame(m_fd, &hello, 5000) && hello.value(u"hello"_s).toString() == u"nivora-helper"
                              && hello.value(u"version"_s).toInt() == ProtocolVersion;
            if (greeted && hello.contains(u"refused"_s)) {
                // Reaps the helper if it has already ended. The order matters: childAlive() may
                // store a plain exit status, which the helper's own reason then replaces.
                childAlive();
                fail(hello.value(u"refused"_s).toString().left(200));
                break;
            }
            if (greeted) {
                m_state = State::Ready;
                // Without an application there is no event loop to signal a notifier, so frames
                // are then read only while a call() waits.
                if (QCoreApplication::instance()) {
                    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
                    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(),
                                     [this] { readIdleFrames(); });
                }
                break;
            }
            // Most often the socket closed: pkexec or the helper is ending,
            // and how it ended says why (the prompt dismissed, say).
            if (!childEnds(1000))
                fail(u"the helper did not greet as expected"_s);
            break;
        }
        if (rc < 0 && errno != EINTR) {
            fail(u"lost the helper's socket"_s);
            break;
        }
        if (!childAlive())
            break;
        if (clock.elapsed() >= timeoutMs)
            return false; // still starting: perhaps the prompt is still open
        // User input is held back, so that no click can start another action in the middle of this
        // wait.
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    return m_state == State::Ready;
}

QJsonObject HelperClient::call(const QString &op, const QJsonObject &args, const QByteArray &attachment)
{
    return call(op, args, attachment, {});
}

// Sends one request and blocks until its answer, starting the helper first if need be. Other work
// may run meanwhile, including further calls, so the members can have changed after each turn of
// the event loop.
QJsonObject HelperClient::call(const QString &op, const QJsonObject &args, const QByteArray &attachment,
                               const RowsDone &progress)
{
    if (m_state == State::NotStarted)
        start();
    if (m_state == State::Starting)
        waitReady(m_startTimeoutMs);
    if (m_state != State::Ready)
        return unavailable(m_failure.isEmpty() ? u"the helper is not running"_s : m_failure);
    const qint64 id = ++m_nextId;
    if (!writeFrame(m_fd, {{u"id"_s, id}, {u"op"_s, op}, {u"args"_s, args}}, RequestTimeoutMs, attachment)) {
        lose(u"the helper stopped answering"_s);
        return unavailable(m_failure);
    }
    // A helper started again while this call waits never heard it.
    const int generation = m_generation;
    // Registered only for the length of this call; the guard below removes it on every way out, as
    // the listener may refer to things that end with the caller.
    if (progress)
        m_progressOf.insert(id, progress);
    const auto stopListening = qScopeGuard([this, id] { m_progressOf.remove(id); });
    // Most answers come within a millisecond: wait for them on the socket
    // alone. A longer wait keeps the event loop turning between short ones.
    const bool mayPump = QCoreApplication::instance()
                      && QThread::currentThread() == QCoreApplication::instance()->thread();
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        // Looked at before the state, so an answer that was read before the helper went away is
        // still returned.
        if (const auto it = m_answers.constFind(id); it != m_answers.constEnd()) {
            const QJsonObject answer = *it;
            m_answers.erase(it);
            return answer;
        }
        // The state alone is not enough: a restart run from the event loop can leave it Ready
        // again, with a helper that has never seen this id.
        if (m_state != State::Ready || m_generation != generation)
            return unavailable(m_failure.isEmpty() ? u"the helper went away"_s : m_failure);
        const qint64 waited = clock.elapsed();
        if (waited >= RequestTimeoutMs) {
            fail(u"the helper stopped answering"_s);
            return unavailable(m_failure);
        }
        const bool pump = mayPump && waited >= QuietWaitMs;
        if (pump) {
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            // The answer may have been read meanwhile (by a call made from
            // there, or by the idle reader).
            if (m_answers.contains(id) || m_state != State::Ready || m_generation != generation)
                continue;
        }
        pollfd p {m_fd, POLLIN, 0};
        const int rc = ::poll(&p, 1, pump ? PumpSliceMs : int(QuietWaitMs - waited));
        if (rc > 0) {
            // The frame may be an event or another request's answer, so the loop goes round and
            // looks for its own id again.
            readOneFrame();
            continue;
        }
        if (rc < 0 && errno != EINTR)
            lose(u"lost the helper's socket"_s);
    }
}

// Sends a request without waiting and never starts a helper. `done` is called from the event loop,
// never from inside this function, so callers need not expect it before this returns.
void HelperClient::callLater(const QString &op, const QJsonObject &args, Answer done)
{
    // EAGAIN marks an answer that came from here because no helper was ready.
    if (m_state != State::Ready) {
        QJsonObject refused = unavailable(m_failure.isEmpty() ? u"the helper is not running"_s : m_failure);
        refused.insert(u"errnum"_s, EAGAIN);
        answerLater(std::move(done), refused);
        return;
    }
    const qint64 id = ++m_nextId;
    if (!writeFrame(m_fd, {{u"id"_s, id}, {u"op"_s, op}, {u"args"_s, args}}, RequestTimeoutMs)) {
        // `done` is not in m_later yet, so the fail() inside lose() does not answer it and the
        // line below does, once.
        lose(u"the helper stopped answering"_s);
        answerLater(std::move(done), unavailable(m_failure));
        return;
    }
    // No frame is read between the sending and this line, so the answer cannot come before its
    // callback is stored.
    m_later.insert(id, std::move(done));
}

// Bound to m_context, so a callback still queued is dropped when that object goes.
void HelperClient::answerLater(Answer done, const QJsonObject &answer)
{
    QTimer::singleShot(0, m_context.get(), [done = std::move(done), answer] { done(answer); });
}

void HelperClient::logTail(int lines, std::function<void(const QStringList &, const QString &)> done)
{
    // On failure the list is empty and the second argument holds the error; on success that
    // argument is empty.
    callLater(QString::fromUtf16(op::LogTail), {{u"lines"_s, lines}}, [done = std::move(done)](const QJsonObject &r) {
        QStringList text;
        for (const QJsonValue &v : r.value(u"result"_s).toArray())
            text.append(v.toString());
        done(text, r.value(u"ok"_s).toBool() ? QString() : r.value(u"error"_s).toString().left(300));
    });
}

void HelperClient::lastDialLog(std::function<void(const dial::DialLog &, const QString &)> done)
{
    callLater(QString::fromUtf16(op::LastDialLog), {}, [done = std::move(done)](const QJsonObject &r) {
        const QJsonObject o = r.value(u"result"_s).toObject();
        // Fields that are missing turn into empty texts and false, so a failed request still gives
        // a whole DialLog beside its error.
        const dial::DialLog log{o.value(u"entry"_s).toString(), o.value(u"text"_s).toString(),
                                o.value(u"live"_s).toBool()};
        done(log, r.value(u"ok"_s).toBool() ? QString() : r.value(u"error"_s).toString().left(300));
    });
}

// The one place where frames are read once the greeting is done. False means the helper was lost,
// and with it the state and the descriptor have changed.
bool HelperClient::readOneFrame()
{
    QJsonObject frame;
    if (!readFrame(m_fd, &frame, 5000)) {
        lose(u"the helper went away"_s);
        return false;
    }
    // Events go first: a progress event carries the id of a request too and must not be taken for
    // its answer.
    if (takeEvent(frame))
        return true;
    const QJsonValue id = frame.value(u"id"_s);
    // take() gives an empty callback for an id it does not hold, and the frame then goes on to the
    // answers for call().
    if (id.isDouble())
        if (Answer done = m_later.take(qint64(id.toDouble())); done) {
            answerLater(std::move(done), frame);
            return true;
        }
    // Only ids already given out are kept, so a stray number does not fill the table.
    if (id.isDouble() && id.toDouble() >= 1 && id.toDouble() <= double(m_nextId))
        m_answers.insert(qint64(id.toDouble()), frame);
    else
        qCWarning(lcClient) << "an answer nobody asked for from the helper";
    return true;
}

// True means the frame was an event and is dealt with, even when its kind is unknown or its
// contents are turned down.
bool HelperClient::takeEvent(const QJsonObject &frame)
{
    if (!frame.contains(u"event"_s))
        return false;
    const QString kind = frame.value(u"event"_s).toString();
    bool queued = false;
    if (kind == QStringView(ProgressEvent)) {
        // Heard at once, by the request still waiting for its answer.
        const QJsonValue id = frame.value(u"id"_s);
        // A missing count reads as -1 and is dropped by the range check below, as is one above the
        // largest batch.
        const double done = frame.value(u"done"_s).toDouble(-1);
        const auto it = m_progressOf.constFind(qint64(id.toDouble()));
        if (id.isDouble() && it != m_progressOf.constEnd() && done >= 0 && done <= MaxBatchRows) {
            const RowsDone progress = *it; // the listener may make calls of its own
            progress(qsizetype(done));
        }
    } else if (kind == QStringView(LinkEvent)) {
        if (const auto status = linkStatusFromJson(frame.value(u"status"_s))) {
            m_pendingEvents.append(*status);
            queued = true;
        }
    } else if (kind == QStringView(EchoEvent)) {
        const double token = frame.value(u"token"_s).toDouble(-1);
        // The token is checked while still a double, as converting one outside 32 bits would not
        // give a usable number.
        if (token >= 1 && token <= 4294967295.0) {
            m_pendingEchoes.append({quint32(token), frame.value(u"replied"_s).toBool(),
                                    frame.value(u"ms"_s).toDouble()});
            queued = true;
        }
    } else if (kind == QStringView(UplinkEvent)) {
        NetworkEvent e;
        e.kind = NetworkEvent::UplinkMoved;
        e.gateway = frame.value(u"gateway"_s).toString().left(15);
        e.interface = frame.value(u"interface"_s).toString().left(15);
        e.moved = frame.value(u"moved"_s).toInt();
        m_pendingNetwork.append(e);
        queued = true;
    } else if (kind == QStringView(BlockEvent) || kind == QStringView(JournalEvent)) {
        // One kind of event tells both trouble and recovery: a text under "error" means failed,
        // its absence means recovered.
        const bool failed = frame.value(u"error"_s).isString();
        NetworkEvent e;
        if (kind == QStringView(BlockEvent))
            e.kind = failed ? NetworkEvent::BlockFailed : NetworkEvent::BlockRecovered;
        else
            e.kind = failed ? NetworkEvent::JournalFailed : NetworkEvent::JournalRecovered;
        e.error = frame.value(u"error"_s).toString().left(300);
        m_pendingNetwork.append(e);
        queued = true;
    }
    // Events may be read in the middle of a call(), so listeners are not called from here. If the
    // notifier goes before this fires, the events stay queued until deliverEvents() next runs.
    if (queued && m_notifier)
        QTimer::singleShot(0, m_notifier.get(), [this] { deliverEvents(); });
    return true;
}

// Reads what arrives while no call() is waiting, such as events and the answers for callLater().
void HelperClient::readIdleFrames()
{
    while (m_state == State::Ready) {
        pollfd p {m_fd, POLLIN, 0};
        // The notifier may fire for a frame that a call() has already read. Asking without waiting
        // avoids a read that would time out and be taken for a lost helper.
        if (::poll(&p, 1, 0) <= 0 || !readOneFrame())
            break;
    }
}

void HelperClient::deliverEvents()
{
    // Each queue is emptied before its listener runs. A listener may make calls that bring in new
    // events, and these must not change the list being walked.
    const QList<dial::LinkStatus> events = std::exchange(m_pendingEvents, {});
    for (const dial::LinkStatus &status : events)
        if (m_listener)
            m_listener(status);
    const QList<EchoOutcome> echoes = std::exchange(m_pendingEchoes, {});
    for (const EchoOutcome &e : echoes)
        if (m_echoListener)
            m_echoListener(e.token, e.replied, e.ms);
    const QList<NetworkEvent> network = std::exchange(m_pendingNetwork, {});
    for (const NetworkEvent &e : network)
        if (m_networkListener)
            m_networkListener(e);
}

// True says only that the helper accepted the request. The outcome comes later to the echo
// listener under the same token.
bool HelperClient::startEcho(quint32 address, int timeoutMs, quint32 token)
{
    const QJsonObject answer = call(QString::fromUtf16(op::Echo), {{u"address"_s, net::dottedQuad(address)},
                                                                   {u"timeoutMs"_s, timeoutMs},
                                                                   {u"token"_s, qint64(token)}});
    return answer.value(u"ok"_s).toBool();
}

void HelperClient::setLinkListener(LinkListener listener) { m_listener = std::move(listener); }

// Reads are done in this process by m_reader, so they work in any state and never bring up a
// prompt; only changes go through the helper.
std::optional<QList<net::RouteRow>> HelperClient::routeTable() { return m_reader->routeTable(); }

net::OpResult HelperClient::createRoute(const net::RouteRow &row)
{
    return opResultFromJson(call(QString::fromUtf16(op::CreateRoute), {{u"row"_s, toJson(row)}}));
}

net::OpResult HelperClient::deleteRoute(const net::RouteRow &row)
{
    return opResultFromJson(call(QString::fromUtf16(op::DeleteRoute), {{u"row"_s, toJson(row)}}));
}

net::BatchResult HelperClient::createRoutes(const QList<net::RouteRow> &rows)
{
    return routeBatch(op::CreateRoutes, rows);
}

net::BatchResult HelperClient::deleteRoutes(const QList<net::RouteRow> &rows)
{
    return routeBatch(op::DeleteRoutes, rows);
}

// Sends the rows in parts of at most MaxBatchRows and adds up the results. With a limit of 1000,
// say, 2500 rows would go as 1000, 1000 and 500. An empty list sends nothing and gives zero
// counts.
net::BatchResult HelperClient::routeBatch(const char16_t *op, const QList<net::RouteRow> &rows)
{
    // Rows travel packed beside the request, all of them in one as far as
    // the helper takes them: it never waits between parts for this side to
    // send the next. A long list's progress comes from the helper as the
    // kernel answers, so the window can show how far it is.
    const qsizetype total = rows.size();
    // Short lists go without progress, and so do those nobody listens to.
    const bool shown = total > ProgressRows && m_progress;
    net::BatchResult sum;
    for (qsizetype done = 0; done < total;) {
        const qsizetype n = qMin<qsizetype>(MaxBatchRows, total - done);
        QJsonObject args{{u"rowCount"_s, qint64(n)}};
        RowsDone progress;
        if (shown) {
            args.insert(u"progress"_s, true);
            progress = [this, done, n, total](qsizetype part) {
                // The helper counts within one part, so the rows of earlier parts are added. The
                // end of a part is left out here, as it is reported once its answer is in.
                if (m_progress && part < n)
                    m_progress(done + part, total);
            };
        }
        // A list that fits in one part is passed as it is, without making a copy of its rows.
        const net::BatchResult b = batchResultFromJson(
            call(QString::fromUtf16(op), args, packRoutes(n == total ? rows : rows.mid(done, n)), progress), int(n));
        sum.succeeded += b.succeeded;
        sum.failed += b.failed;
        // Only the earliest error is kept. A failed part does not stop the next ones, and the
        // counts show how many rows it cost.
        if (sum.firstError.isEmpty())
            sum.firstError = b.firstError;
        done += n;
        if (shown && m_progress)
            m_progress(done, total);
    }
    return sum;
}

std::optional<QList<net::LocalAddress>> HelperClient::addressTable() { return m_reader->addressTable(); }

std::optional<QList<net::Neighbour>> HelperClient::neighbourTable() { return m_reader->neighbourTable(); }

std::optional<QList<net::Adapter>> HelperClient::adapters() { return m_reader->adapters(); }

std::optional<net::AdapterDns> HelperClient::adapterDns(const QString &adapter)
{
    return m_reader->adapterDns(adapter);
}

net::OpResult HelperClient::setAdapterDns(const QString &adapter, const QStringList &servers)
{
    return opResultFromJson(call(QString::fromUtf16(op::SetAdapterDns),
                                 {{u"adapter"_s, adapter}, {u"servers"_s, QJsonArray::fromStringList(servers)}}));
}

net::OpResult HelperClient::restoreAdapterDns(const QString &adapter)
{
    return opResultFromJson(call(QString::fromUtf16(op::RestoreAdapterDns), {{u"adapter"_s, adapter}}));
}

net::OpResult HelperClient::writeMachineSettings(const QList<std::pair<QString, QString>> &values)
{
    // Only through a helper the run already has: saving the window's
    // selections is no reason for an administrator prompt (the caller keeps
    // them in the user's own store instead).
    if (m_state != State::Ready)
        return net::OpResult::failure(EAGAIN, u"the helper is not running"_s);
    // A list of pairs, not an object, keeps the order and any repeated name.
    QJsonArray list;
    for (const auto &[name, value] : values)
        list.append(QJsonArray{name, value});
    return opResultFromJson(call(QString::fromUtf16(op::WriteMachineSettings), {{u"values"_s, list}}));
}

net::OpResult HelperClient::setLocalBlock(bool on, const QList<quint32> &allowedHosts)
{
    // The addresses travel packed as an attachment, and hostCount says how many there should be.
    return opResultFromJson(call(QString::fromUtf16(op::SetLocalBlock),
                                 {{u"on"_s, on}, {u"hostCount"_s, qint64(allowedHosts.size())}},
                                 packAddresses(allowedHosts)));
}

namespace {
QString opName(const char16_t *name) { return QString::fromUtf16(name); }
} // namespace

net::OpResult HelperClient::putEntry(const QString &name, const dial::EntryProperties &props)
{
    return opResultFromJson(call(opName(op::PutEntry), {{u"name"_s, name}, {u"props"_s, toJson(props)}}));
}

net::OpResult HelperClient::putCredentials(const QString &name, const dial::Credentials &credentials)
{
    return opResultFromJson(call(opName(op::PutCredentials), {{u"name"_s, name},
                                                               {u"userName"_s, credentials.userName},
                                                               {u"password"_s, credentials.password}}));
}

bool HelperClient::hasCredentials(const QString &name)
{
    // call() would start a helper that is not there yet, perhaps with a prompt; a mere question is
    // answered without one.
    if (!started())
        return false;
    const QJsonObject r = call(opName(op::HasCredentials), {{u"name"_s, name}});
    return r.value(u"ok"_s).toBool() && r.value(u"result"_s).toBool();
}

std::optional<dial::EntryProperties> HelperClient::entryProperties(const QString &name)
{
    if (!started())
        return std::nullopt;
    const QJsonObject r = call(opName(op::EntryProperties), {{u"name"_s, name}});
    if (!r.value(u"ok"_s).toBool())
        return std::nullopt;
    return entryPropertiesFromJson(r.value(u"result"_s));
}

// An empty list means there are no entries; nothing at all means the helper could not say.
std::optional<QStringList> HelperClient::entryNames()
{
    if (!started())
        return QStringList(); // no helper yet: no entries
    const QJsonObject r = call(opName(op::EntryNames));
    if (!r.value(u"ok"_s).toBool())
        return std::nullopt;
    QStringList names;
    for (const QJsonValue &v : r.value(u"result"_s).toArray())
        names.append(v.toString());
    return names;
}

net::OpResult HelperClient::deleteEntry(const QString &name)
{
    // Without a helper there are no entries, so there is nothing to delete and no cause to start
    // one.
    if (!started())
        return net::OpResult::success();
    return opResultFromJson(call(opName(op::DeleteEntry), {{u"name"_s, name}}));
}

// Starts the helper if there is none yet. `handle` may be null; otherwise it is always written,
// with 0 when there is no link.
net::OpResult HelperClient::dial(const QString &name, quint32 *handle)
{
    const QJsonObject r = call(opName(op::Dial), {{u"name"_s, name}});
    const net::OpResult result = opResultFromJson(r);
    const auto h = handleFromJson(r.value(u"result"_s));
    if (handle)
        *handle = result.ok && h ? *h : 0;
    // A success without a usable handle is turned into a failure, since the link could be neither
    // followed nor hung up.
    if (result.ok && !h)
        return net::OpResult::failure(EPROTO, u"the helper gave no handle"_s);
    if (result.ok) {
        m_endedHandles.remove(*h); // a new helper may give a number again
        // lose() goes through this set to report the links that went with a helper.
        m_liveHandles.insert(*h);
    }
    return result;
}

dial::LinkStatus HelperClient::linkStatus(quint32 handle)
{
    // No helper, no link: the status keeps its default state and carries only the handle.
    if (!started()) {
        dial::LinkStatus unknown;
        unknown.handle = handle;
        return unknown;
    }
    // Answered from here, as the helper now running may not know the number.
    if (m_endedHandles.contains(handle)) {
        dial::LinkStatus ended;
        ended.handle = handle;
        ended.state = dial::StateDisconnected;
        return ended;
    }
    const QJsonObject r = call(opName(op::LinkStatus), {{u"handle"_s, qint64(handle)}});
    if (r.value(u"ok"_s).toBool())
        if (const auto status = linkStatusFromJson(r.value(u"result"_s)))
            return *status;
    // Also reached when the request failed or its answer could not be read, so callers cannot tell
    // that from a link never known.
    dial::LinkStatus unknown;
    unknown.handle = handle;
    return unknown;
}

net::OpResult HelperClient::hangUp(quint32 handle)
{
    // Removing the handle also forgets it, so a lost link's end is acknowledged once.
    if (m_endedHandles.remove(handle) || !started())
        return net::OpResult::success(); // it went with the lost helper, or there was none
    m_liveHandles.remove(handle);
    return opResultFromJson(call(opName(op::HangUp), {{u"handle"_s, qint64(handle)}}));
}

QList<dial::LinkStatus> HelperClient::activeLinks()
{
    QList<dial::LinkStatus> links;
    if (!started())
        return links;
    const QJsonObject r = call(opName(op::ActiveLinks));
    // A failed request has no result, which reads as an empty list; entries that cannot be read
    // are left out.
    for (const QJsonValue &v : r.value(u"result"_s).toArray())
        if (const auto status = linkStatusFromJson(v))
            links.append(*status);
    return links;
}

dial::TunnelService HelperClient::tunnelService()
{
    // Not guarded by started(), so asking may start the helper. If that fails, the third field
    // holds the error in place of what is missing.
    const QJsonObject r = call(opName(op::TunnelService));
    if (!r.value(u"ok"_s).toBool())
        return {false, false, r.value(u"error"_s).toString().left(200)}; // no helper to ask
    const QJsonObject o = r.value(u"result"_s).toObject();
    return {o.value(u"available"_s).toBool(), o.value(u"ipsecProhibited"_s).toBool(),
            o.value(u"missing"_s).toString().left(200)};
}

net::OpResult HelperClient::prohibitIpsec() { return opResultFromJson(call(opName(op::ProhibitIpsec))); }

// True only when the helper answered and its result says so; without a helper it is false and none
// is started.
bool HelperClient::stopTunnelService()
{
    if (!started())
        return false;
    const QJsonObject r = call(opName(op::StopTunnelService));
    return r.value(u"ok"_s).toBool() && r.value(u"result"_s).toBool();
}

net::OpResult HelperClient::startTunnelService()
{
    return opResultFromJson(call(opName(op::StartTunnelService)));
}

} // namespace nivora::helper
