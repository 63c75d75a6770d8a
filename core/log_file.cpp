// SPDX-License-Identifier: MIT
#include "log_file.h"

#include "private_files.h"

#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace nivora {

namespace {

using Clock = std::chrono::steady_clock;

QByteArray path8(const QString &path) { return QFile::encodeName(path); }

QString rotated(const QString &path, int n) { return path + u'.' + QString::number(n); }

} // namespace

// The time is given a fixed offset first, because Qt writes the offset from UTC, such as +02:00,
// for such a time but not for a plain local one.
QByteArray formatLogLine(const QDateTime &when, QStringView level, QStringView category, QStringView text)
{
    return (when.toOffsetFromUtc(when.offsetFromUtc()).toString(Qt::ISODateWithMs) + u' ' + level + u' ' + category
            + u": "_s + text)
        .toUtf8();
}

// What the LogFile object and its writer thread share; each holds a pointer to it, so the thread
// may outlive the object. append() queues lines under `mutex`, and run() takes the whole queue and
// writes it with the lock released, so a slow disk does not block callers. The changing fields
// down to `problemSaid` need the lock; those after it are used by the thread alone.
struct LogFile::State
{
    explicit State(LogFileOptions o)
        : options(std::move(o))
    {
    }

    const LogFileOptions options;
    std::mutex mutex;
    std::condition_variable wake;
    // Signalled after each batch and when the thread ends; flush() and the destructor wait on it.
    std::condition_variable drained;
    std::deque<QByteArray> queue;
    qint64 queued = 0;    // bytes in the queue
    bool writing = false; // the thread holds lines taken from the queue
    bool stop = false;
    bool finished = false;
    qint64 dropped = 0;
    qint64 droppedNoted = 0; // of them, written down in the file
    QString problem;
    QString lastProblem;     // the reason of the drops not yet written down
    // While a problem stands, lines are dropped and no write is tried before this time.
    Clock::time_point retryAt{};
    bool problemSaid = false; // standard error heard of it

    // The thread's own.
    int fd = -1;
    qint64 size = 0;
    bool partialLine = false; // a failed write may have left half a line

    void run();
    bool writeLines(std::deque<QByteArray> &lines);
    bool ensureOpen();
    bool rotate();
    void close();
    void failed(const QString &why);
    void giveGroup(int fd) const;
};

void LogFile::State::run()
{
    std::unique_lock lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return stop || !queue.empty(); });
        // Stopping waits for an empty queue, so lines accepted before the stop still get their
        // turn.
        if (queue.empty() && stop)
            break;
        std::deque<QByteArray> lines;
        lines.swap(queue);
        queued = 0;
        // Set under the same lock that empties the queue, so flush() cannot take lines still in
        // hand for written ones.
        writing = true;
        const qint64 lost = dropped - droppedNoted;
        const QString why = lastProblem;
        lock.unlock();

        // The lines dropped since the last write are counted in the file
        // before the ones that follow them.
        if (lost > 0)
            lines.push_front(formatLogLine(QDateTime::currentDateTime(), u"warning", u"nivora.log",
                                           u"%1 lines were not written (%2)"_s.arg(lost).arg(why)));
        // The notice is not one of the callers' lines, so it does not count as lost if the batch
        // fails.
        const qint64 count = qint64(lines.size()) - (lost > 0 ? 1 : 0);
        const bool ok = writeLines(lines);

        lock.lock();
        writing = false;
        if (ok) {
            // Adds only what the notice told. With 5 dropped and 2 noted it tells of 3; if 2 more
            // are dropped during the write, 5 are noted out of 7 and the next notice tells of 2.
            droppedNoted += lost;
            problem.clear();
            problemSaid = false;
        } else {
            dropped += count;
        }
        drained.notify_all();
    }
    close();
    finished = true;
    drained.notify_all();
}

void LogFile::State::failed(const QString &why)
{
    // With the descriptor gone, the next attempt opens the path anew.
    close();
    // Takes the lock itself, so it must be called without it; a std::mutex cannot be locked twice
    // by one thread.
    std::lock_guard lock(mutex);
    problem = why;
    lastProblem = why;
    retryAt = Clock::now() + std::chrono::milliseconds(options.retryMs);
    // Said once for each spell of trouble; run() clears the mark after a batch that succeeds.
    if (!problemSaid) {
        problemSaid = true;
        // Not through the log, which is what failed.
        const QByteArray said = QByteArray(program_invocation_short_name) + ": the log is not written (" + why.toUtf8()
            + "); its lines are dropped until it can be\n";
        [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, said.constData(), size_t(said.size()));
    }
}

void LogFile::State::giveGroup(int descriptor) const
{
    // A group of -1 means none was asked for. As the owner argument, -1 tells fchown() to leave
    // the owner alone.
    if (options.group != gid_t(-1))
        [[maybe_unused]] const int rc = ::fchown(descriptor, uid_t(-1), options.group);
}

bool LogFile::State::ensureOpen()
{
    if (fd >= 0)
        return true;
    const QString dir = QFileInfo(options.path).absolutePath();
    if (const QString e = ensurePrivateDir(dir, options.dirMode); !e.isEmpty()) {
        failed(e);
        return false;
    }
    if (options.group != gid_t(-1)) {
        const int d = ::open(path8(dir).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (d >= 0) {
            giveGroup(d);
            ::close(d);
        }
    }
    QString error;
    fd = openPrivateFile(options.path, O_WRONLY | O_APPEND | O_CREAT, options.fileMode, &error);
    if (fd < 0) {
        failed(error);
        return false;
    }
    struct stat st {};
    ::fstat(fd, &st);
    // What an existing file already holds counts towards the size limit.
    size = st.st_size;
    // A file kept from before may have had a wider mode.
    ::fchmod(fd, options.fileMode);
    giveGroup(fd);
    if (size > 0 && partialLine) {
        char last = '\n';
        if (::pread(fd, &last, 1, size - 1) == 1 && last != '\n' && writeAll(fd, "\n").isEmpty())
            ++size;
    }
    partialLine = false;
    return true;
}

bool LogFile::State::rotate()
{
    close();
    // The oldest goes; each older one moves up by one; the current becomes
    // path.1. rename() replaces a name without following what it names.
    if (options.keep <= 0) {
        ::unlink(path8(options.path).constData());
    } else {
        // Goes from the oldest down, so no file is overwritten before it has moved. With `keep` 3,
        // .2 becomes .3, .1 becomes .2, and then the current file becomes .1.
        for (int n = options.keep - 1; n >= 1; --n)
            ::rename(path8(rotated(options.path, n)).constData(), path8(rotated(options.path, n + 1)).constData());
        // A missing current file is no failure: there is nothing to move, and a new one is opened
        // below.
        if (::rename(path8(options.path).constData(), path8(rotated(options.path, 1)).constData()) != 0
            && errno != ENOENT) {
            failed(u"cannot rotate %1: %2"_s.arg(options.path, QString::fromLocal8Bit(std::strerror(errno))));
            return false;
        }
    }
    return ensureOpen();
}

bool LogFile::State::writeLines(std::deque<QByteArray> &lines)
{
    {
        std::lock_guard lock(mutex);
        // Covers lines that were queued before the failure was noted; run() counts them as
        // dropped.
        if (!problem.isEmpty() && Clock::now() < retryAt)
            return false;
    }
    if (!ensureOpen())
        return false;
    // At least 2, which leaves room for one byte and its line end.
    const qint64 limit = qMax<qint64>(options.maxBytes, 2);
    // Lines go in runs that fit the current file.
    QByteArray run;
    auto writeRun = [&] {
        if (run.isEmpty())
            return true;
        if (const QString e = writeAll(fd, run); !e.isEmpty()) {
            partialLine = true;
            failed(u"cannot write %1: %2"_s.arg(options.path, e));
            return false;
        }
        size += run.size();
        run.clear();
        return true;
    };
    for (QByteArray &line : lines) {
        // A line longer than a whole file is cut to fit one.
        if (line.size() + 1 > limit)
            line.truncate(limit - 1);
        line.append('\n');
        // With a limit of 100, 60 bytes in the file, 30 in the run and a line of 20, the run is
        // written, the file of 90 is rotated away and the line opens the next one. An empty file
        // is not rotated.
        if (size + run.size() + line.size() > limit) {
            if (!writeRun())
                return false;
            if (size > 0 && !rotate())
                return false;
        }
        run.append(line);
    }
    return writeRun();
}

void LogFile::State::close()
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

LogFile::LogFile(LogFileOptions options)
    : m_state(std::make_shared<State>(std::move(options)))
{
    // The thread gets its own copy of the pointer and not `this`, which may be gone after a
    // detach.
    m_thread = std::thread([state = m_state] { state->run(); });
}

LogFile::~LogFile()
{
    bool finished = false;
    {
        std::unique_lock lock(m_state->mutex);
        m_state->stop = true;
        m_state->wake.notify_all();
        // Gives the thread one second to write what is queued, so a hung disk cannot hold up the
        // program's exit for longer.
        finished = m_state->drained.wait_for(lock, std::chrono::seconds(1), [this] { return m_state->finished; });
    }
    if (finished)
        m_thread.join();
    else
        m_thread.detach(); // stuck in the disk: it ends with the process, holding its own state
}

void LogFile::append(const QByteArray &line)
{
    std::lock_guard lock(m_state->mutex);
    State &s = *m_state;
    const bool resting = !s.problem.isEmpty() && Clock::now() < s.retryAt;
    if (s.stop || resting) {
        ++s.dropped;
        return;
    }
    // A line that would exceed the byte limit is dropped at once, so callers do not wait for the
    // disk.
    if (s.queued + line.size() > s.options.queueBytes) {
        ++s.dropped;
        // A standing problem is kept as the reason, since it explains the full queue better.
        if (s.problem.isEmpty())
            s.lastProblem = u"the disk did not keep up"_s;
        return;
    }
    s.queue.push_back(line);
    s.queued += line.size();
    s.wake.notify_one();
}

// Returns false when the time runs out first. True means that nothing is waiting or in hand, not
// that the lines reached the file: a batch that failed ends the wait as well.
bool LogFile::flush(int timeoutMs)
{
    std::unique_lock lock(m_state->mutex);
    return m_state->drained.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                     [this] { return m_state->queue.empty() && !m_state->writing; });
}

const LogFileOptions &LogFile::options() const { return m_state->options; }

qint64 LogFile::dropped() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->dropped;
}

QString LogFile::problem() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->problem;
}

} // namespace nivora
