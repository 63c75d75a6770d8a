// SPDX-License-Identifier: MIT
#include "xl2tpd_instance.h"

#include "private_files.h"

#include "child_process.h"
#include "ppp_options.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

// Runs a private xl2tpd as a child process and talks to it through two kinds of named pipe.
// start() writes the configuration, launches the daemon and waits for its control pipe; after that
// command() writes one line into that pipe and reads the answer from a result pipe whose name the
// line itself carries. Daemon output gathers in a bounded buffer that callers read by absolute
// offset. The waits block the calling thread, and stop(), which the destructor also runs, ends the
// child and removes its pipe and pid file.
Q_LOGGING_CATEGORY(lcXl2tpd, "nivora.dial.xl2tpd")

using namespace Qt::StringLiterals;

namespace nivora::dial {

namespace {

constexpr qsizetype OutputKept = 256 * 1024;

QByteArray path8(const QString &p) { return QFile::encodeName(p); }

} // namespace

Xl2tpdInstance::Xl2tpdInstance(QString program, QString dir, QObject *parent)
    : QObject(parent)
    , m_program(std::move(program))
    , m_dir(std::move(dir))
{
}

Xl2tpdInstance::~Xl2tpdInstance() { stop(); }

bool Xl2tpdInstance::isInstalled() const { return QFileInfo(m_program).isExecutable(); }

// m_process can outlive the daemon it started, so the pointer alone does not tell whether one is
// running.
bool Xl2tpdInstance::isRunning() const { return m_process && m_process->state() == QProcess::Running; }

net::OpResult Xl2tpdInstance::start(int waitMs)
{
    if (isRunning())
        return net::OpResult::success();
    if (!isInstalled())
        return net::OpResult::failure(ENOENT, u"xl2tpd is not installed"_s);
    if (const QString problem = ensurePrivateDir(m_dir); !problem.isEmpty())
        return net::OpResult::failure(EACCES, problem);
    const GeneratedFile config = xl2tpdConfig();
    if (!config.error.isEmpty())
        return net::OpResult::failure(EINVAL, config.error);
    QFile file(configPath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(config.text) != config.text.size())
        return net::OpResult::failure(EIO, u"cannot write the xl2tpd configuration"_s);
    file.close();
    // A daemon of an earlier run is gone with its files; stale ones would
    // make the new one refuse to start.
    QFile::remove(controlFifo());
    QFile::remove(pidFile());

    m_process = std::make_unique<QProcess>();
    prepareChild(*m_process);
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    connect(m_process.get(), &QProcess::readyRead, this, &Xl2tpdInstance::collectOutput);
    m_process->start(m_program, {u"-D"_s, u"-c"_s, configPath(), u"-C"_s, controlFifo(), u"-p"_s, pidFile()});
    if (!m_process->waitForStarted(3000)) {
        m_process.reset();
        return net::OpResult::failure(ENOEXEC, u"xl2tpd did not start"_s);
    }
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < waitMs) {
        struct stat st {};
        if (::stat(path8(controlFifo()).constData(), &st) == 0 && S_ISFIFO(st.st_mode)) {
            qCInfo(lcXl2tpd) << "private xl2tpd started, pid" << m_process->processId();
            return net::OpResult::success();
        }
        if (m_process->waitForFinished(50))
            break;
    }
    collectOutput();
    qCWarning(lcXl2tpd).noquote() << "xl2tpd did not come up:" << outputSince(0).right(400);
    stop(200);
    return net::OpResult::failure(ETIMEDOUT, u"xl2tpd did not open its control pipe"_s);
}

void Xl2tpdInstance::stop(int waitMs)
{
    if (!m_process)
        return;
    // A finished process has pid 0, and kill(0, SIGINT) would signal the dialer's own process
    // group.
    if (m_process->state() != QProcess::NotRunning) {
        // SIGINT makes xl2tpd close its tunnels politely; SIGTERM would not.
        ::kill(pid_t(m_process->processId()), SIGINT);
        if (!m_process->waitForFinished(waitMs)) {
            m_process->kill();
            m_process->waitForFinished(1000);
        }
    }
    // Whatever the QProcess still buffers is lost with the reset, so it is collected first.
    collectOutput();
    m_process.reset();
    QFile::remove(controlFifo());
    QFile::remove(pidFile());
}

void Xl2tpdInstance::collectOutput()
{
    if (!m_process)
        return;
    m_output.append(m_process->readAll());
    if (m_output.size() > OutputKept) {
        // Drops the oldest bytes and counts them in m_outputOffset, so offsets handed out earlier
        // keep their meaning, also across a restart.
        const qsizetype drop = m_output.size() - OutputKept;
        m_output.remove(0, drop);
        m_outputOffset += drop;
    }
}

QString Xl2tpdInstance::outputSince(qint64 offset) const
{
    // Maps an absolute offset to a place in the kept tail. With 307200 bytes written, 262144 are
    // kept and 45056 dropped: offset 50000 becomes 4944, while offset 40000 lies in the dropped
    // part and gives the whole tail.
    const qint64 start = qMax<qint64>(0, offset - m_outputOffset);
    if (start >= m_output.size())
        return {};
    return QString::fromUtf8(m_output.mid(qsizetype(start)));
}

QString Xl2tpdInstance::resultFifo() { return m_dir + u"/result-"_s + QString::number(++m_commands); }

net::OpResult Xl2tpdInstance::command(const QByteArray &line, QString *answer, int timeoutMs)
{
    if (!isRunning())
        return net::OpResult::failure(ESRCH, u"xl2tpd is not running"_s);
    // "@PIPE command": the answer pipe is the one the line names, in our directory.
    const qsizetype blank = line.indexOf(' ');
    const QByteArray result = line.startsWith('@') && blank > 1 ? line.mid(1, blank - 1) : QByteArray();
    if (line.isEmpty() || !result.startsWith(path8(m_dir + u"/result-"_s)))
        return net::OpResult::failure(EINVAL, u"refused control command"_s);
    // The answer comes back through a FIFO of our own, opened before the
    // command is sent so no answer is lost.
    ::unlink(result.constData());
    if (::mkfifo(result.constData(), 0600) != 0)
        return net::OpResult::failure(errno, u"cannot make the result pipe"_s);
    const int rfd = ::open(result.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // xl2tpd closes its control pipe after each command and opens it again
    // a moment later: a command sent in between finds no reader (ENXIO) at
    // the open, or loses it between the open and the write (EPIPE), the
    // more likely the busier the machine. Either way it is sent again once
    // the reader is back, within the time allowed.
    QElapsedTimer clock;
    clock.start();
    int wfd = -1;
    auto closeBoth = [&] {
        if (rfd >= 0)
            ::close(rfd);
        if (wfd >= 0)
            ::close(wfd);
        ::unlink(result.constData());
    };
    int err = rfd < 0 ? errno : 0;
    bool sent = false;
    while (rfd >= 0 && !sent && clock.elapsed() < timeoutMs) {
        wfd = ::open(path8(controlFifo()).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (wfd < 0) {
            err = errno;
            if (err != ENXIO)
                break;
            QThread::msleep(2);
            continue;
        }
        // One line, shorter than PIPE_BUF: written whole or not at all.
        if (::write(wfd, line.constData(), size_t(line.size())) == line.size()) {
            sent = true;
            break;
        }
        err = errno;
        ::close(wfd);
        wfd = -1;
        if (err != EPIPE && err != EAGAIN)
            break;
        QThread::msleep(2);
    }
    if (!sent) {
        closeBoth();
        return net::OpResult::failure(err ? err : ETIMEDOUT, wfd < 0 && err == ENXIO
                                                                 ? u"cannot open the control pipe"_s
                                                                 : u"cannot write to the control pipe"_s);
    }
    QByteArray reply;
    clock.restart();
    bool writerSeen = false;
    while (clock.elapsed() < timeoutMs) {
        pollfd p {rfd, POLLIN, 0};
        ::poll(&p, 1, 50);
        char buf[512];
        const ssize_t n = ::read(rfd, buf, sizeof buf);
        if (n > 0) {
            reply.append(buf, n);
            writerSeen = true;
            continue;
        }
        // The daemon closes the pipe after its answer.
        if (n == 0 && writerSeen)
            break;
        if (n == 0)
            QThread::msleep(10); // nobody has opened the pipe for writing yet
        collectOutput();
    }
    closeBoth();
    collectOutput();
    const QString text = QString::fromUtf8(reply).trimmed();
    if (answer)
        *answer = text;
    if (text.isEmpty())
        return net::OpResult::failure(ETIMEDOUT, u"xl2tpd did not answer"_s);
    if (!text.startsWith(u"00"_s))
        return net::OpResult::failure(EIO, u"xl2tpd refused: "_s + text);
    return net::OpResult::success();
}

} // namespace nivora::dial
