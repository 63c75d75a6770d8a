// SPDX-License-Identifier: MIT
#include "refbackend_fixture.h"

#include "hosts.h"

#include "endpoint_names.h"

#include <httplib.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <csignal>
#include <sys/prctl.h>

namespace {

// Runs the reference backend as a child process and reads its log back for the tests. A temporary
// directory holds the data set in a subdirectory and the two output files beside it; it outlives
// stop(), so a later start() finds the files as they were left. start() learns the address from
// the first line of standard output, and url(), control() and serveAsAllHosts() build on it.
// Faults go to the server as form posts, while requests are recovered by parsing that same output
// file.
constexpr int StartTimeoutMs = 15000;
constexpr int StopTimeoutMs = 5000;

// Relies on a directory being listed before its contents, because QFile::copy() makes no parent
// directories. It also refuses to overwrite, so the target has to be new. The first failure ends
// the copy and leaves what was already written.
bool copyTree(const QString &from, const QString &to)
{
    if (!QDir().mkpath(to))
        return false;
    QDirIterator it(from, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = QDir(to).filePath(QDir(from).relativeFilePath(source));
        // QFile::copy() carries the source's permissions over, so a read-only demo file would give
        // a copy that neither the tests nor the server could change.
        if (it.fileInfo().isDir()) {
            if (!QDir().mkpath(target))
                return false;
        } else if (!QFile::copy(source, target)
            || !QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
            return false;
        }
    }
    return true;
}

// A file that is absent or unreadable gives the same empty result as an empty one, which lets
// start() poll the log before anything is in it.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Undoes %XX only; a plus sign stays a plus sign.
QString decoded(QStringView text) { return QUrl::fromPercentEncoding(text.toUtf8()); }

} // namespace

std::optional<LoggedRequest> parseLoggedRequest(const QString &line)
{
    const QStringList parts = line.split(u' ');
    // Seven is the shortest request: five leading words, the arrow and one word of outcome. The
    // word at index 0 is not used.
    if (parts.size() < 7 || !parts[4].startsWith(u'[') || !parts[4].endsWith(u']'))
        return std::nullopt;
    LoggedRequest r;
    r.peer = parts[1];
    r.method = parts[2];
    r.path = decoded(parts[3]);
    r.endpoint = parts[4].mid(1, parts[4].size() - 2);
    // Parameters run from index 5 to the arrow. Each is cut at its first equals sign before
    // decoding, so a%3Db=c gives the name "a=b" and the value "c". Words without a name are
    // skipped, and of a repeated name the last value stays.
    qsizetype i = 5;
    for (; i < parts.size() && parts[i] != u"->"; ++i) {
        const qsizetype eq = parts[i].indexOf(u'=');
        if (eq > 0)
            r.params.insert(decoded(parts[i].left(eq)), decoded(parts[i].mid(eq + 1)));
    }
    // Steps over the arrow. This also rejects a line without an arrow, where i already equals the
    // size, and one that ends with it.
    if (++i >= parts.size())
        return std::nullopt;
    bool ok = false;
    const int status = parts[i].toInt(&ok);
    r.status = ok ? status : -1;
    const QString rest = parts.mid(i).join(u' ');
    // The marker is 8 characters long and the closing bracket 1 more. In "200 (fault: hang)" it is
    // found at 4, so 17 - 4 - 9 = 4 characters are taken from position 12: "hang".
    const qsizetype at = rest.indexOf(u"(fault: ");
    if (at >= 0 && rest.endsWith(u')'))
        r.fault = rest.mid(at + 8, rest.size() - at - 9);
    return r;
}

RefBackendFixture::RefBackendFixture() = default;

// Going through stop() lets the server end on SIGTERM; the QProcess destructor alone would kill
// it.
RefBackendFixture::~RefBackendFixture() { stop(); }

// Calling this again replaces the directory, and files written into the former one are lost.
bool RefBackendFixture::prepare()
{
    m_dir = std::make_unique<QTemporaryDir>();
    if (!m_dir->isValid()) {
        m_error = QStringLiteral("cannot create a temporary directory");
        return false;
    }
    if (!copyTree(QStringLiteral(NIVORA_REFBACKEND_DEMO_DIR), dataDir())) {
        m_error = QStringLiteral("cannot copy the demo data from " NIVORA_REFBACKEND_DEMO_DIR);
        return false;
    }
    return true;
}

QString RefBackendFixture::dataDir() const { return m_dir ? m_dir->filePath(QStringLiteral("data")) : QString(); }

QString RefBackendFixture::file(const QString &name) const { return m_dir ? m_dir->filePath(name) : QString(); }

// Makes the demo copy first when there is none, so a change written before start() is not lost:
// start() keeps an existing copy.
bool RefBackendFixture::writeDataFile(const QString &relativePath, const QByteArray &content)
{
    if (!m_dir && !prepare())
        return false;
    const QString path = QDir(dataDir()).filePath(relativePath);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
}

QByteArray RefBackendFixture::readDataFile(const QString &relativePath) const
{
    return readAll(QDir(dataDir()).filePath(relativePath));
}

bool RefBackendFixture::start()
{
    stop();
    m_error.clear();
    if (!m_dir && !prepare())
        return false;
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/refbackend");
    if (!QFileInfo(program).isExecutable()) {
        m_error = program + QStringLiteral(" is missing; build the refbackend target");
        return false;
    }

    m_process = std::make_unique<QProcess>();
    m_process->setProgram(program);
    // Port 0 lets the system choose a free port, so several tests can run at once.
    m_process->setArguments(
        {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--data"), dataDir()});
    // Files, not pipes: a test that runs no event loop for a while cannot
    // fill a pipe and stall the server.
    m_process->setStandardOutputFile(file(QStringLiteral("stdout.log")), QIODevice::Truncate);
    m_process->setStandardErrorFile(file(QStringLiteral("stderr.log")), QIODevice::Truncate);
    // The server goes with the test even when the test dies.
    m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // Starting truncates both files, so the wait below cannot take the address of a former run for
    // the new one.
    m_process->start();
    if (!m_process->waitForStarted(StartTimeoutMs)) {
        m_error = program + u": " + m_process->errorString();
        m_process.reset();
        return false;
    }

    const QDeadlineTimer deadline(StartTimeoutMs);
    while (!deadline.hasExpired()) {
        const QByteArray out = readAll(file(QStringLiteral("stdout.log")));
        const qsizetype nl = out.indexOf('\n');
        // The line counts only once its newline is there, since the file may be read while the
        // server is still writing.
        if (nl > 0) {
            m_hostPort = QString::fromUtf8(out.left(nl));
            m_port = quint16(m_hostPort.section(u':', 1).toUInt());
            if (m_port == 0) {
                // The message has to be put together before stop(), which clears m_hostPort.
                m_error = u"unexpected first line: " + m_hostPort;
                stop();
                return false;
            }
            return true;
        }
        // Serves both as the 10 ms pause between polls and as the check for an early exit, in
        // which case the server's own error output becomes the message.
        if (m_process->waitForFinished(10)) {
            m_error = QString::fromUtf8(readAll(file(QStringLiteral("stderr.log")))).trimmed();
            if (m_error.isEmpty())
                m_error = QStringLiteral("refbackend exited with status %1").arg(m_process->exitCode());
            m_process.reset();
            return false;
        }
    }
    m_error = QStringLiteral("refbackend printed no address within %1 ms").arg(StartTimeoutMs);
    stop();
    return false;
}

// Allows 5 seconds after SIGTERM and as long again after SIGKILL. It leaves m_error alone, so
// start() can set a message and then call this.
void RefBackendFixture::stop()
{
    if (m_process) {
        if (m_process->state() != QProcess::NotRunning) {
            m_process->terminate();
            if (!m_process->waitForFinished(StopTimeoutMs)) {
                m_process->kill();
                m_process->waitForFinished(StopTimeoutMs);
            }
        }
        m_process.reset();
    }
    m_hostPort.clear();
    m_port = 0;
}

bool RefBackendFixture::restart()
{
    stop();
    return start();
}

bool RefBackendFixture::isRunning() const { return m_process && m_process->state() == QProcess::Running; }

QString RefBackendFixture::url(const QString &pathAndQuery) const
{
    return QStringLiteral("http://") + m_hostPort + pathAndQuery;
}

bool RefBackendFixture::control(const char *path, const QList<std::pair<QByteArray, QByteArray>> &fields)
{
    if (!isRunning()) {
        m_error = QStringLiteral("the backend is not running");
        return false;
    }
    httplib::Client client("127.0.0.1", m_port);
    client.set_connection_timeout(5, 0);
    client.set_read_timeout(5, 0);
    httplib::Params params;
    for (const auto &[name, value] : fields)
        params.emplace(name.toStdString(), value.toStdString());
    const httplib::Result result = client.Post(path, params);
    // The result is false when no HTTP reply came at all; with any status other than 200 the
    // reply's body becomes the message.
    if (!result || result->status != 200) {
        m_error = result ? QString::fromStdString(result->body).trimmed()
                         : QStringLiteral("control request failed: %1").arg(int(result.error()));
        return false;
    }
    return true;
}

bool RefBackendFixture::setFault(const QString &endpoint, const nivora::refbackend::Fault &fault)
{
    QList<std::pair<QByteArray, QByteArray>> fields = fault.toFields();
    fields.prepend({QByteArrayLiteral("endpoint"), endpoint.toUtf8()});
    return control("/refbackend/fault", fields);
}

bool RefBackendFixture::setFault(nivora::Endpoint endpoint, const nivora::refbackend::Fault &fault)
{
    return setFault(nivora::refbackend::endpointName(endpoint), fault);
}

bool RefBackendFixture::clearFaults() { return control("/refbackend/clear", {}); }

QStringList RefBackendFixture::logLines() const
{
    const QString text = QString::fromUtf8(readAll(file(QStringLiteral("stdout.log"))));
    QStringList lines = text.split(u'\n');
    // Text ending in a newline splits into one empty piece too many.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QList<LoggedRequest> RefBackendFixture::requests() const
{
    QList<LoggedRequest> list;
    for (const QString &line : logLines())
        if (auto r = parseLoggedRequest(line))
            list.append(*r);
    return list;
}

QList<LoggedRequest> RefBackendFixture::requests(const QString &endpoint) const
{
    QList<LoggedRequest> list = requests();
    list.removeIf([&](const LoggedRequest &r) { return r.endpoint != endpoint; });
    return list;
}

// Needs a started server, and has to be called again after restart(), which changes the port. The
// variables stay set for the rest of the process.
void RefBackendFixture::serveAsAllHosts() const
{
    for (const char *var : {"NIVORA_DISCOVERY_HOST", "NIVORA_FALLBACK_HOST", "NIVORA_BANNER_HOST",
                            "NIVORA_ACCOUNT_HOST", "NIVORA_TOPUP_SITE"})
        qputenv(var, m_hostPort.toLatin1());
    nivora::reloadBuiltinHosts();
}
