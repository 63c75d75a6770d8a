// SPDX-License-Identifier: MIT
#include "dialer.h"

#include "log_scrubber.h"
#include "private_files.h"

#include "child_process.h"
#include "dial_errors.h"
#include "link_report.h"
#include "ppp_options.h"
#include "process_table.h"
#include "xl2tpd_instance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QSettings>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

// Runs PPTP and L2TP dials through pppd and xl2tpd and tracks each one until it has ended. An
// entry needs putEntry(), then putCredentials(), before dial() turns it into a link with a handle.
// From there a timer, directory changes, interface notices and process exits drive pollLink(),
// which moves the link's state on, and finishLink(), which judges the ending from the logs.
// finishLink() may start the same link once more without MPPE instead of ending it. Links and
// entries are separate maps, so an entry can be deleted while its dial still runs.
Q_LOGGING_CATEGORY(lcDial, "nivora.dial")

using namespace Qt::StringLiterals;

namespace nivora::dial {

namespace {

constexpr int PollMs = 200;
// While every link is up: what ends one is heard as it happens; this poll
// only makes sure.
constexpr int SafetyPollMs = 5000;
// The kernel's notices of links are gathered this long.
constexpr int LinkSettleMs = 50;
// A link that went down under a pppd still running: pppd ends by itself
// as a rule (nopersist), or is hung up this long after.
constexpr int LostGraceMs = 300;
// Bounds both the tail read from pppd's logfile and the output kept in memory; the oldest bytes
// are dropped first.
constexpr qint64 LogKept = 256 * 1024;
// Of a dial's log, what is kept once it ended: its end says why.
constexpr qsizetype DialLogKept = 64 * 1024;
// Ended links stay in m_links so that status() can still answer for their handles; finishLink()
// trims them to this number.
constexpr int EndedLinksKept = 16;
const QString OptionsFile = u"options"_s;
const QString LogFile = u"ppp.log"_s;
const QString ProhibitIpSecKey = u"ProhibitIpSec"_s;

QByteArray path8(const QString &p) { return QFile::encodeName(p); }

// Returns at most the last `limit` bytes, or nothing when the file cannot be opened. A 300 KiB log
// with a limit of 256 KiB is read from offset 44 KiB, so the first line may be cut.
QByteArray readTail(const QString &path, qint64 limit)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    if (f.size() > limit)
        f.seek(f.size() - limit);
    return f.read(limit);
}

// Writes a sibling ".new" file and renames it over the target, so a reader finds the old text or
// the whole new one, not a half. On failure the target is left as it was and the temporary file is
// removed.
bool writePrivateFile(const QString &path, const QByteArray &text)
{
    const QByteArray tmp = path8(path + u".new"_s);
    ::unlink(tmp.constData());
    // With the old temporary unlinked, O_EXCL makes the open fail if anything has taken the name
    // again, and mode 0600 applies from the first byte.
    const int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    qsizetype done = 0;
    while (done < text.size()) {
        // write() may take only part of the text; the loop goes on from `done` and repeats a call
        // that a signal interrupted.
        const ssize_t n = ::write(fd, text.constData() + done, size_t(text.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    // The data is synced before the rename, so the final name does not come to stand for contents
    // that failed to reach the disk.
    const bool ok = done == text.size() && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok || ::rename(tmp.constData(), path8(path).constData()) != 0) {
        ::unlink(tmp.constData());
        return false;
    }
    return true;
}

// Signal 0 only asks whether the process exists, and EPERM means it does but belongs to someone
// else. Zero and negative numbers are ruled out first because kill() would take them as process
// groups.
bool processAlive(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

// A pppd started on this options file, found by its command line.
bool pppdRunning(const QString &optionsPath)
{
    // The options path contains the entry's name, so this finds the pppd of one entry and no
    // other.
    const QString needle = u"file "_s + optionsPath;
    for (const ProcessInfo &p : processSnapshot())
        if (processCommandLine(p.pid).contains(needle))
            return true;
    return false;
}

// A missing file or text that is not a number reads as 0, so a vanished interface shows no traffic
// rather than an error.
quint64 readCounter(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return f.readAll().trimmed().toULongLong();
}

} // namespace

// What the client has stored under a name. dial() copies it into the link, so later changes here
// do not reach a dial already made.
struct Dialer::Entry
{
    EntryProperties props;
    std::optional<Credentials> credentials;
};

// One dial, from dial() until finishLink() trims it. It lives on the heap because signal handlers
// hold its address, which must stay the same when the pointer moves into m_links. `ended` is not
// cleared again once set.
struct Dialer::Link
{
    LinkStatus status;
    Strategy mode = Strategy::PptpFirst;
    // A copy, because the entry may be deleted during the dial while a retry still needs the
    // properties.
    EntryProperties props;                  // as dialled
    std::optional<Credentials> credentials; // until the link is up or has ended
    bool withoutMppe = false;               // this attempt asks for no MPPE
    std::unique_ptr<QProcess> pppd; // mode 1: our child
    QByteArray pppdOutput;          // what pppd wrote before its logfile was open
    pid_t pppdPid = 0;              // mode 2: from the pid file
    // Stays true once pppd was seen; finishLink() passes it on so that an L2TP ending without pppd
    // is judged by the tunnel alone.
    bool pppdSeen = false;
    int pppdMissing = 0; // polls in a row without a pppd (mode 2)
    bool up = false;
    bool ended = false;
    bool hangupRequested = false;
    bool killed = false;
    QElapsedTimer sinceHangup;
    bool lost = false;     // went down, or lost its interface, under a pppd still running
    bool lostHungUp = false;
    QElapsedTimer sinceLost;
    int pidfd = -1;        // mode 2: pppd's, once its pid is known
    std::unique_ptr<QSocketNotifier> pppdExit;
    // Size of the daemon's output when this attempt began. The daemon serves several dials, and
    // reading from here keeps an earlier call's lines out of this one's verdict.
    qint64 xl2tpdFrom = 0;

    // The notifier goes before its descriptor is closed, since it must not watch a closed or
    // reused number.
    ~Link()
    {
        pppdExit.reset();
        if (pidfd >= 0)
            ::close(pidfd);
    }
    // Drops the exit watch in a way that also works from inside the notifier's own signal. It may
    // be called repeatedly: the second call finds no notifier and a descriptor of -1.
    void closePidfd()
    {
        if (pppdExit) {
            // It may be telling of pppd's end right now: it goes later.
            pppdExit->setEnabled(false);
            pppdExit.release()->deleteLater();
        }
        if (pidfd >= 0)
            ::close(std::exchange(pidfd, -1));
    }
};

// The timer, the directory watch and the interface watch all lead to poll(). The timer is only set
// up here; updatePoll() starts it once a link is live.
Dialer::Dialer(DialerPaths paths, QObject *parent)
    : QObject(parent)
    , m_paths(std::move(paths))
    , m_pollMs(PollMs)
    , m_safetyPollMs(SafetyPollMs)
{
    m_poll.setInterval(PollMs);
    connect(&m_poll, &QTimer::timeout, this, &Dialer::poll);
    connect(&m_watch, &QFileSystemWatcher::directoryChanged, this, &Dialer::poll);
    m_interfaces.setSettleMs(LinkSettleMs);
    m_interfaces.setListener([this](const net::NetworkWatch::Change &) { poll(); });
}

// Takes effect at once: updatePoll() restarts a running timer if its interval is now different.
void Dialer::setPollInterval(int ms)
{
    m_pollMs = ms;
    updatePoll();
}

void Dialer::setSafetyPollInterval(int ms)
{
    m_safetyPollMs = ms;
    updatePoll();
}

// Blocks while live links are hung up, for about three seconds plus the time the final kills take.
Dialer::~Dialer() { shutdown(); }

// The name becomes a path component, so it must have passed isValidEntryName() first; putEntry(),
// deleteEntry() and recover() check it.
QString Dialer::entryDir(const QString &name) const { return m_paths.runtimeDir + u"/entries/"_s + name; }

QString Dialer::linkDir(const Link &link) const { return entryDir(link.status.entryName); }

// Creates the object on first use without starting the daemon, so callers that only want
// configPath() can use it too.
Xl2tpdInstance &Dialer::xl2tpd()
{
    if (!m_xl2tpd)
        m_xl2tpd = std::make_unique<Xl2tpdInstance>(m_paths.xl2tpd, m_paths.runtimeDir + u"/xl2tpd"_s);
    return *m_xl2tpd;
}

Dialer::Link *Dialer::findLink(quint32 handle) const
{
    const auto it = m_links.find(handle);
    return it == m_links.end() ? nullptr : it->second.get();
}

// Ended links do not count, so a name can be dialled again while the state of its last dial is
// still readable.
bool Dialer::entryBusy(const QString &name) const
{
    for (const auto &[handle, link] : m_links)
        if (!link->ended && link->status.entryName == name)
            return true;
    return false;
}

// Creates or updates an entry, but refuses while a dial of that name is live, because the dial
// uses the same directory.
net::OpResult Dialer::putEntry(const QString &name, const EntryProperties &props)
{
    if (!isValidEntryName(name))
        return net::OpResult::failure(EINVAL, u"invalid entry name"_s);
    if (entryBusy(name))
        return net::OpResult::failure(EBUSY, u"the entry is being dialled"_s);
    const QString dir = entryDir(name);
    // Root's own directories all the way down: a link planted for any of
    // them is refused, never followed.
    const QString entries = m_paths.runtimeDir + u"/entries"_s;
    // Parents come first, so each directory is checked before the next one is made inside it.
    for (const QString &d : {m_paths.runtimeDir, entries, dir})
        if (const QString problem = ensurePrivateDir(d); !problem.isEmpty())
            return net::OpResult::failure(EACCES, problem);
    auto &entry = m_entries[name];
    if (!entry)
        entry = std::make_unique<Entry>();
    // Only the properties are replaced; credentials stored earlier for this name stay in place.
    entry->props = props;
    qCInfo(lcDial).noquote() << "entry" << name << "written";
    return net::OpResult::success();
}

// Both values are checked before anything is stored, so a refused call leaves the old credentials
// untouched. A live dial goes on with its own copy.
net::OpResult Dialer::putCredentials(const QString &name, const Credentials &credentials)
{
    const auto it = m_entries.find(name);
    if (it == m_entries.end())
        return net::OpResult::failure(ENOENT, u"no such entry"_s);
    for (const QString *value : {&credentials.userName, &credentials.password}) {
        const QString problem = credentialProblem(*value);
        if (!problem.isEmpty())
            return net::OpResult::failure(EINVAL, u"a credential "_s + problem);
    }
    if (credentials.userName.isEmpty())
        return net::OpResult::failure(EINVAL, u"the user name is empty"_s);
    // pppd may show it in its log (an administrator's "debug show-password"
    // in /etc/ppp/options): no log of ours ever does.
    addLogSecret(credentials.password);
    it->second->credentials = credentials;
    return net::OpResult::success();
}

bool Dialer::hasCredentials(const QString &name) const
{
    const auto it = m_entries.find(name);
    return it != m_entries.end() && it->second->credentials.has_value();
}

std::optional<EntryProperties> Dialer::entryProperties(const QString &name) const
{
    const auto it = m_entries.find(name);
    if (it == m_entries.end())
        return std::nullopt;
    return it->second->props;
}

QStringList Dialer::entryNames() const
{
    QStringList names;
    for (const auto &[name, entry] : m_entries)
        names.append(name);
    return names;
}

// Cleans up on disk even when the name is unknown, and only then reports ENOENT.
net::OpResult Dialer::deleteEntry(const QString &name)
{
    if (!isValidEntryName(name))
        return net::OpResult::failure(EINVAL, u"invalid entry name"_s);
    const bool known = m_entries.erase(name) > 0;
    // The credentials go at once; a live dial keeps the directory for its
    // hook and log until it ends.
    QFile::remove(entryDir(name) + u'/' + OptionsFile);
    // With a dial still live the directory stays; finishLink() removes it later, when it finds the
    // entry gone from m_entries.
    if (!entryBusy(name))
        removeDirectory(entryDir(name));
    if (!known)
        return net::OpResult::failure(ENOENT, u"no such entry"_s);
    qCInfo(lcDial).noquote() << "entry" << name << "deleted";
    return net::OpResult::success();
}

void Dialer::removeDirectory(const QString &dir)
{
    // isDir() follows symbolic links, so the second test is needed to keep the recursive removal
    // from working through one.
    QFileInfo info(dir);
    if (info.isDir() && !info.isSymLink())
        QDir(dir).removeRecursively();
}

// Reads pppd's link-name pid file: the pid on the first line, the interface on the second.
// "4711\nppp0\n" gives 4711 and "ppp0"; a missing or malformed file gives 0. The file can outlive
// its pppd, so callers must still check the process.
pid_t Dialer::pidFromPidFile(const QString &linkName, QString *interfaceName) const
{
    const QList<QByteArray> lines
        = readTail(m_paths.pidDir + u"/ppp-"_s + linkName + u".pid"_s, 256).split('\n');
    bool ok = false;
    const pid_t pid = lines.value(0).trimmed().toInt(&ok);
    if (interfaceName) {
        // A name that is absent or fails the check becomes empty, which pollLink() takes as no
        // interface yet.
        const QByteArray name = lines.value(1).trimmed();
        *interfaceName = isInterfaceName(name.toStdString()) ? QString::fromLatin1(name) : QString();
    }
    return ok && pid > 0 ? pid : 0;
}

// Fails in two ways. A dial that cannot start returns an error and no handle. A link name still
// held by a running pppd returns success with a handle whose link has already ended in error 756,
// so the client reads it like any other failed dial.
DialStart Dialer::dial(const QString &name)
{
    const auto it = m_entries.find(name);
    if (it == m_entries.end())
        return {net::OpResult::failure(ENOENT, u"no such entry"_s)};
    const Entry &entry = *it->second;
    if (!entry.credentials)
        return {net::OpResult::failure(ENOKEY, u"the entry has no credentials"_s)};
    if (entryBusy(name))
        return {net::OpResult::failure(EBUSY, u"the entry is being dialled"_s)};
    const QString server = entry.props.localPhoneNumber;
    if (!isServerAddress(server))
        return {net::OpResult::failure(EINVAL, u"the server is not an IPv4 address"_s)};

    auto link = std::make_unique<Link>();
    link->mode = entry.props.strategy;
    link->props = entry.props;
    link->credentials = entry.credentials;
    link->status.handle = m_nextHandle;
    link->status.entryName = name;
    link->status.serverAddress = server;
    link->status.state = StateOpenPort;

    // A pppd of an earlier dial of the same link name still running would
    // take the dial over: the classic "port already open".
    if (const pid_t running = pidFromPidFile(name); processAlive(running)) {
        link->ended = true;
        link->credentials.reset();
        link->status.state = ErrorAlreadyDialing;
        link->status.detail = livePidFileLine(m_paths.pidDir + u"/ppp-"_s + name + u".pid"_s, running);
    } else if (const net::OpResult started = startAttempt(*link, false); !started.ok) {
        // The link is dropped here and the handle was not yet counted, so the next dial gets the
        // same number.
        return {started};
    }
    // When the 32-bit counter wraps round from 4294967295 it skips 0 and goes on at 1.
    if (++m_nextHandle == 0)
        m_nextHandle = 1;
    m_lastDialled = link->status.handle;
    if (link->ended) {
        const quint32 handle = link->status.handle;
        m_links[handle] = std::move(link);
        return {net::OpResult::success(), handle};
    }
    // The handle is copied out first because `link` is empty after the move into the map.
    const quint32 handle = link->status.handle;
    qCInfo(lcDial).noquote() << "dialling" << name << "to" << server << "in mode" << int(link->mode) << "handle"
                             << handle;
    m_links[handle] = std::move(link);
    watchLinks();
    updatePoll();
    return {net::OpResult::success(), handle};
}

// Starts pppd directly for PPTP, or adds and connects a LAC in xl2tpd for L2TP. Both the first
// attempt and the retry without MPPE come through here, so it clears what an earlier attempt left.
// The failures after the options file is written remove it again, since it is generated from the
// credentials.
net::OpResult Dialer::startAttempt(Link &link, bool withoutMppe)
{
    const QString name = link.status.entryName;
    const QString dir = linkDir(link);
    if (!link.credentials)
        return net::OpResult::failure(ENOKEY, u"the entry has no credentials"_s);
    PppOptionsInput input;
    input.entryName = name;
    input.props = link.props;
    input.withoutMppe = withoutMppe;
    input.credentials = *link.credentials;
    input.serverAddress = link.status.serverAddress;
    input.pptpProgram = m_paths.pptp;
    input.hookProgram = m_paths.hook;
    input.logFile = dir + u'/' + LogFile;
    const GeneratedFile options = pppOptions(input);
    if (!options.error.isEmpty())
        return net::OpResult::failure(EINVAL, options.error);
    // An old report left here would make pollLink() take the new attempt for connected, and old
    // log lines would be judged as part of this ending.
    QFile::remove(dir + u'/' + QString::fromLatin1(LinkReportFile));
    QFile::remove(input.logFile);
    const QString optionsPath = dir + u'/' + OptionsFile;
    if (!writePrivateFile(optionsPath, options.text))
        return net::OpResult::failure(EIO, u"cannot write the options file"_s);
    link.withoutMppe = withoutMppe;

    if (link.mode == Strategy::PptpFirst) {
        if (!QFileInfo(m_paths.pppd).isExecutable()) {
            QFile::remove(optionsPath);
            return net::OpResult::failure(ENOENT, u"pppd is not installed"_s);
        }
        link.pppd = std::make_unique<QProcess>();
        prepareChild(*link.pppd);
        link.pppd->setProcessChannelMode(QProcess::MergedChannels);
        // The handlers below keep this address; it stays valid when dial() moves the unique_ptr
        // into m_links.
        Link *raw = &link;
        QProcess *process = link.pppd.get();
        connect(process, &QProcess::readyRead, this, [raw, process] {
            raw->pppdOutput.append(process->readAll());
            if (raw->pppdOutput.size() > LogKept)
                raw->pppdOutput = raw->pppdOutput.right(LogKept);
        });
        // Only a normal exit carries a usable code. After a crash or a kill the code is passed as
        // unknown, and the verdict rests on the log.
        connect(process, &QProcess::finished, this, [this, raw, process](int code, QProcess::ExitStatus how) {
            raw->pppdOutput.append(process->readAll());
            finishLink(*raw, how == QProcess::NormalExit ? std::optional<int>(code) : std::nullopt);
        });
        process->start(m_paths.pppd, {u"file"_s, optionsPath});
        // Blocks for up to three seconds, so that a pppd that cannot be executed is an error of
        // dial() itself and not a later ending.
        if (!process->waitForStarted(3000)) {
            QFile::remove(optionsPath);
            return net::OpResult::failure(ENOEXEC, u"pppd did not start"_s);
        }
        link.pppdPid = pid_t(process->processId());
        link.pppdSeen = true;
    } else {
        Xl2tpdInstance &daemon = xl2tpd();
        if (!daemon.isRunning()) {
            if (!ipsecProhibited()) {
                QFile::remove(optionsPath);
                return net::OpResult::failure(EPERM, u"L2TP without IPsec is not enabled"_s);
            }
            const net::OpResult started = daemon.start();
            if (!started.ok) {
                QFile::remove(optionsPath);
                return started;
            }
        }
        // Taken before the LAC is added, so that whatever the daemon says about this call lies
        // after the mark.
        link.xl2tpdFrom = daemon.outputSize();
        const GeneratedFile add = lacAddCommand(daemon.resultFifo(), name, link.status.serverAddress, optionsPath);
        net::OpResult r = add.error.isEmpty() ? daemon.command(add.text) : net::OpResult::failure(EINVAL, add.error);
        if (r.ok) {
            // xl2tpd 1.3.18 often gives no answer to a connect: only a refusal,
            // or a command that could not be sent at all, counts.
            QString said;
            const net::OpResult c = daemon.command(lacCommand(daemon.resultFifo(), 'c', name), &said, 1000);
            // A timeout with nothing said passes as started. Any text from the daemon, or an error
            // number other than ETIMEDOUT, fails the attempt.
            if (!c.ok && (!said.isEmpty() || c.errnum != ETIMEDOUT))
                r = c;
        }
        if (!r.ok) {
            // Removes the LAC again, so that a later dial can add one of the same name.
            daemon.command(lacCommand(daemon.resultFifo(), 'r', name));
            QFile::remove(optionsPath);
            return r;
        }
    }
    // Not announced: the state only ever moves on from here, and a retry
    // without MPPE is still the same dial to the client.
    link.status.state = StateConnectDevice;
    return net::OpResult::success();
}

// Starts the link again under the same handle when encryption was optional. Returns true when a
// new attempt is running, and finishLink() must then leave the link alone. Since startAttempt()
// sets `withoutMppe`, a second refusal cannot lead to another retry.
bool Dialer::retryWithoutMppe(Link &link, const QString &why)
{
    if (link.hangupRequested || link.withoutMppe || encryptionOf(link.props) != Encryption::Optional)
        return false;
    const QString name = link.status.entryName;
    qCInfo(lcDial).noquote() << "the server of" << name << u"refused MPPE ("_s + why + u");"_s
                             << "encryption is optional: dialling again without it";
    // The old LAC has to go first, because startAttempt() adds one of the same name.
    if (link.mode == Strategy::L2tpOnly && m_xl2tpd && m_xl2tpd->isRunning())
        m_xl2tpd->command(lacCommand(m_xl2tpd->resultFifo(), 'r', name));
    if (link.pppd) {
        // Called from this process's own finished signal: it goes later.
        link.pppd->disconnect(this);
        link.pppd.release()->deleteLater();
    }
    // What the first attempt left is cleared; an old pid or count of missed polls would otherwise
    // be held against the new pppd.
    link.pppdOutput.clear();
    link.closePidfd();
    link.pppdPid = 0;
    link.pppdSeen = false;
    link.pppdMissing = 0;
    link.up = false;
    const net::OpResult started = startAttempt(link, true);
    if (!started.ok) {
        qCWarning(lcDial).noquote() << "dialling" << name << "without MPPE failed:" << started.error;
        // The caller then ends the link with the verdict it already had, the refused encryption.
        return false;
    }
    updatePoll();
    return true;
}

// Stores a new detail even when the state stays the same, but emits linkChanged only for a real
// change of state.
void Dialer::setState(Link &link, int state, const QString &detail)
{
    if (!detail.isEmpty())
        link.status.detail = detail;
    if (link.status.state == state)
        return;
    link.status.state = state;
    emit linkChanged(status(link.status.handle));
}

void Dialer::poll()
{
    // Handlers may end links; walk a copy of the handles.
    QList<quint32> handles;
    for (const auto &[handle, link] : m_links)
        if (!link->ended)
            handles.append(handle);
    // Each handle is looked up again because finishing one link can erase older ones from the map.
    for (quint32 handle : handles)
        if (Link *link = findLink(handle); link && !link->ended)
            pollLink(*link);
    watchLinks();
    updatePoll();
}

// Chooses how often to poll. One link that is up and steady needs only the 5000 ms check; a second
// link still dialling, hanging up or lost brings all of them to 200 ms. With no live link the
// timer stops.
void Dialer::updatePoll()
{
    bool active = false, changing = false, up = false;
    for (const auto &[handle, link] : m_links) {
        if (link->ended)
            continue;
        active = true;
        up = up || link->up;
        changing = changing || !link->up || link->hangupRequested || link->lost || link->pppdMissing > 0;
    }
    m_interfaces.watchLinks(up);
    if (!active) {
        m_poll.stop();
        return;
    }
    const int interval = changing ? m_pollMs : m_safetyPollMs;
    // Starting a running timer begins its wait anew, so it is left alone unless the interval
    // changes. Otherwise a stream of notices could keep putting the next poll off.
    if (!m_poll.isActive() || m_poll.interval() != interval)
        m_poll.start(interval);
}

// Needed for L2TP only, where pppd is xl2tpd's child; a pppd of our own reports its end through
// QProcess. If no pidfd can be had, the timed poll still finds the exit.
void Dialer::watchPppdExit(Link &link)
{
    if (link.pidfd >= 0 || link.pppd || link.pppdPid <= 0)
        return;
    // pidfd_open(2); a pppd already gone is found by the poll.
    link.pidfd = int(::syscall(SYS_pidfd_open, link.pppdPid, 0));
    if (link.pidfd < 0)
        return;
    // A pidfd becomes readable when its process exits.
    link.pppdExit = std::make_unique<QSocketNotifier>(link.pidfd, QSocketNotifier::Read);
    QSocketNotifier *notifier = link.pppdExit.get();
    connect(notifier, &QSocketNotifier::activated, this, [this, notifier] {
        notifier->setEnabled(false); // readable from now on
        // This poll counts the pppd as missing for the first time; updatePoll() then goes to the
        // short interval, and the next miss finishes the link.
        poll();
    });
}

// Only marks the loss and starts the clock; the link ends when its pppd does. A loss during a
// requested hang-up is ignored, as the ending is already under way.
void Dialer::linkLost(Link &link, const QString &why)
{
    if (link.lost || link.ended || link.hangupRequested)
        return;
    link.lost = true;
    link.sinceLost.start();
    qCInfo(lcDial).noquote() << "link" << link.status.entryName << why;
}

// Brings the watched directories in line with the live links. Directories that do not exist are
// left out because the watcher cannot take them.
void Dialer::watchLinks()
{
    QStringList wanted;
    for (const auto &[handle, link] : m_links)
        if (!link->ended && QFileInfo(linkDir(*link)).isDir())
            wanted.append(linkDir(*link));
    const QStringList watched = m_watch.directories();
    for (const QString &dir : watched)
        if (!wanted.contains(dir))
            m_watch.removePath(dir);
    for (const QString &dir : wanted)
        if (!watched.contains(dir))
            m_watch.addPath(dir);
}

// Advances one live link: first whether an L2TP pppd came or went, then the hook's report, then
// the deadlines for a link that is lost or hanging up. finishLink() may end the link or restart
// it, so the function returns right after calling it.
void Dialer::pollLink(Link &link)
{
    const QString name = link.status.entryName;
    QString interfaceName;
    const pid_t pid = pidFromPidFile(name, &interfaceName);
    if (link.mode == Strategy::L2tpOnly) {
        // xl2tpd starts pppd once the call is up; a pppd that fails at once
        // may come and go between two polls, so its start is read from
        // xl2tpd's output as well as from the pid file, and whether it still
        // runs from the process table as well.
        const QString said = m_xl2tpd ? m_xl2tpd->outputSince(link.xl2tpdFrom) : QString();
        if (!link.pppdSeen && (pid > 0 || said.contains(u"start_pppd"_s)))
            link.pppdSeen = true;
        // A new pid also comes with a retry or a restarted pppd, so the watch on the old process
        // is closed first.
        if (pid > 0 && pid != link.pppdPid) {
            link.closePidfd();
            link.pppdPid = pid;
            watchPppdExit(link);
        }
        if (link.pppdSeen) {
            const bool running = processAlive(pid) || pppdRunning(linkDir(link) + u'/' + OptionsFile);
            link.pppdMissing = running ? 0 : link.pppdMissing + 1;
            // One miss is not enough: pppd may be announced in the daemon's output a moment before
            // its process can be seen.
            if (link.pppdMissing >= 2) {
                finishLink(link, xl2tpdReportedExit(said));
                return;
            }
        } else {
            // Before pppd starts there is only the tunnel, which ends when xl2tpd gives up, the
            // client hangs up or the daemon is gone. "Maximum retries exceeded" then becomes error
            // 800.
            const bool daemonGone = !m_xl2tpd || !m_xl2tpd->isRunning();
            if (said.contains(u"Maximum retries exceeded"_s) || link.hangupRequested || daemonGone) {
                finishLink(link, std::nullopt);
                return;
            }
        }
    }
    // The comparison keeps the state from stepping back when the pid file is read again later.
    if (!interfaceName.isEmpty() && link.status.state < StateAuthenticate)
        setState(link, StateAuthenticate);

    LinkReport report;
    const QByteArray text = readTail(linkDir(link) + u'/' + QString::fromLatin1(LinkReportFile), 1024);
    // An empty or unparsable report counts as none, and the next poll reads it again.
    const bool reported = !text.isEmpty() && parseLinkReport(text.toStdString(), &report);
    if (link.up) {
        // The hook's ip-down, or the interface gone: the link is over,
        // whatever pppd does next.
        if (reported && !report.up)
            linkLost(link, u"went down (the hook's report)"_s);
        else if (!QFileInfo::exists(m_paths.sysClassNet + u'/' + link.status.interfaceName))
            linkLost(link, u"lost its interface "_s + link.status.interfaceName);
    } else {
        if (reported && report.up) {
            link.up = true;
            link.status.interfaceName = QString::fromStdString(report.interfaceName);
            link.status.clientAddress = QString::fromStdString(report.local);
            link.status.peerAddress = QString::fromStdString(report.remote);
            link.status.dnsServers.clear();
            for (const std::string &dns : {report.dns1, report.dns2})
                if (!dns.empty())
                    link.status.dnsServers.append(QString::fromStdString(dns));
            // The credentials are not needed once pppd is up.
            QFile::remove(linkDir(link) + u'/' + OptionsFile);
            // From here startAttempt() would refuse this link, so a link that has been up is not
            // dialled again on its own.
            link.credentials.reset();
            qCInfo(lcDial).noquote() << "link" << name << "up on" << link.status.interfaceName << "as"
                                     << link.status.clientAddress;
            // Comes last, so that receivers of linkChanged find the interface, addresses and DNS
            // servers filled in.
            setState(link, StateConnected);
        }
    }

    if (link.lost && !link.lostHungUp && link.sinceLost.elapsed() >= LostGraceMs) {
        // A hang-up of the line, as pppd hears it: it ends the way a line
        // that dropped ends.
        link.lostHungUp = true;
        qCInfo(lcDial).noquote() << "pppd of" << name << "still runs on a link that is gone; hanging it up";
        signalPppd(link, SIGHUP);
    }

    // A requested hang-up is timed from the first request, a lost link from the moment of the loss
    // and not from the SIGHUP.
    const QElapsedTimer &since = link.hangupRequested ? link.sinceHangup : link.sinceLost;
    if ((link.hangupRequested || link.lostHungUp) && !link.killed && since.elapsed() > m_killAfterMs) {
        // Sends SIGKILL once; the link is still finished only when the exit is noticed.
        link.killed = true;
        qCWarning(lcDial).noquote() << "pppd of" << name << "did not end; killing it";
        signalPppd(link, SIGKILL);
    }
}

// Uses the surest hold on the process there is: our unreaped child, then the pidfd, which cannot
// come to mean another process, and the bare pid only when neither exists.
void Dialer::signalPppd(const Link &link, int signal)
{
    if (link.pppd) {
        // Our child: not reaped, so its pid is its own, while it runs.
        if (link.pppd->state() != QProcess::NotRunning)
            ::kill(pid_t(link.pppd->processId()), signal);
    } else if (link.pidfd >= 0) {
        ::syscall(SYS_pidfd_send_signal, link.pidfd, signal, nullptr, 0);
    } else if (processAlive(link.pppdPid)) {
        ::kill(link.pppdPid, signal);
    }
}

// Reads the logs, judges them, perhaps retries, and only then tears the link down. The order
// matters because a retry deletes the logfile and the teardown may remove its directory. A second
// call for an ended link does nothing.
void Dialer::finishLink(Link &link, std::optional<int> exitCode)
{
    if (link.ended)
        return;
    DialEnding ending;
    ending.mode = link.mode;
    ending.pppdExit = exitCode;
    ending.pppdStarted = link.pppdSeen;
    ending.linkWasUp = link.up;
    ending.hangupRequested = link.hangupRequested;
    // pppd's direct output follows the logfile, so when there is any, its last line is the one
    // used to explain an ending nothing else explains.
    ending.pppdLog = QString::fromUtf8(readTail(linkDir(link) + u'/' + LogFile, LogKept) + '\n' + link.pppdOutput);
    if (m_xl2tpd)
        ending.xl2tpdLog = m_xl2tpd->outputSince(link.xl2tpdFrom);
    keepDialLog(link, ending.pppdLog, ending.xl2tpdLog);
    const int error = dialErrorFor(ending);
    if (error == ErrorEncryptionRefused
        && retryWithoutMppe(link, endingDetail(ending)
                                      + (exitCode ? u", pppd exit %1"_s.arg(*exitCode) : u", pppd exit unknown"_s)))
        return;
    // Set before linkChanged goes out, so that a receiver can dial the same name again at once.
    link.ended = true;
    link.credentials.reset();
    link.closePidfd();
    const QString name = link.status.entryName;
    if (link.mode == Strategy::L2tpOnly && m_xl2tpd && m_xl2tpd->isRunning())
        m_xl2tpd->command(lacCommand(m_xl2tpd->resultFifo(), 'r', name));
    QFile::remove(linkDir(link) + u'/' + OptionsFile);
    // The entry was deleted during the dial, and deleteEntry() left the directory for this moment.
    if (m_entries.find(name) == m_entries.end())
        removeDirectory(linkDir(link));
    qCInfo(lcDial).noquote() << "dial" << name << "ended:" << (error ? QString::number(error) : u"disconnected"_s)
                             << (exitCode ? u"pppd exit %1"_s.arg(*exitCode) : u"pppd exit unknown"_s);
    link.status.bytesSent = 0;
    link.status.bytesReceived = 0;
    // Error 0 means the client asked for the end and becomes StateDisconnected; other numbers,
    // such as 691 for a refused password, become the state themselves.
    setState(link, error ? error : StateDisconnected, endingDetail(ending));

    // Keep the last few ended dials so their state can still be read.
    int ended = 0;
    for (auto it = m_links.rbegin(); it != m_links.rend(); ++it)
        if (it->second->ended)
            ++ended;
    // With 17 ended links one goes, lowest handle first, which is the oldest until the counter
    // wraps. The link being finished is passed over because the callers still use it.
    for (auto it = m_links.begin(); it != m_links.end() && ended > EndedLinksKept;) {
        if (it->second->ended && it->second.get() != &link) {
            // A finished QProcess may still be delivering its signal.
            if (it->second->pppd)
                it->second->pppd.release()->deleteLater();
            it = m_links.erase(it);
            --ended;
        } else {
            ++it;
        }
    }
}

// Returns a copy. An unknown or trimmed handle gives a default status carrying just that handle,
// and the byte counters are read from the kernel only while the link is up.
LinkStatus Dialer::status(quint32 handle) const
{
    const Link *link = findLink(handle);
    if (!link) {
        LinkStatus unknown;
        unknown.handle = handle;
        return unknown;
    }
    LinkStatus s = link->status;
    if (!link->ended && link->up && !s.interfaceName.isEmpty()) {
        const QString stats = m_paths.sysClassNet + u'/' + s.interfaceName + u"/statistics/"_s;
        s.bytesSent = readCounter(stats + u"tx_bytes"_s);
        s.bytesReceived = readCounter(stats + u"rx_bytes"_s);
    }
    return s;
}

// Only asks for the end; finishLink() completes it later. A handle that is unknown or already
// ended counts as success.
net::OpResult Dialer::hangUp(quint32 handle)
{
    Link *link = findLink(handle);
    if (!link || link->ended)
        return net::OpResult::success();
    // Asking again repeats the request to pppd or xl2tpd but does not restart the clock, so the
    // kill is not put off.
    if (!link->hangupRequested) {
        link->hangupRequested = true;
        link->sinceHangup.start();
        qCInfo(lcDial).noquote() << "hanging up" << link->status.entryName;
    }
    if (link->mode == Strategy::PptpFirst) {
        if (link->pppd && link->pppd->state() != QProcess::NotRunning)
            link->pppd->terminate();
    } else {
        // xl2tpd is asked to drop the call; pppd gets SIGTERM directly when the daemon is gone or
        // refuses.
        const net::OpResult r = m_xl2tpd && m_xl2tpd->isRunning()
            ? m_xl2tpd->command(lacCommand(m_xl2tpd->resultFifo(), 'd', link->status.entryName))
            : net::OpResult::failure(ESRCH, u"xl2tpd is not running"_s);
        if (!r.ok)
            signalPppd(*link, SIGTERM);
    }
    updatePoll();
    return net::OpResult::success();
}

void Dialer::keepDialLog(const Link &link, const QString &pppdLog, const QString &xl2tpdLog)
{
    // Read before the entry's directory goes with its log; the tail says
    // how the dial ended.
    QString text = pppdLog.trimmed();
    if (!xl2tpdLog.trimmed().isEmpty())
        text += u"\n--- xl2tpd ---\n"_s + xl2tpdLog.trimmed();
    m_lastLog = {link.status.entryName, scrubLogText(text.right(DialLogKept)), false};
    // Without a configured path or an existing directory the log is kept in memory only.
    if (m_paths.lastDialLog.isEmpty() || !QFileInfo(QFileInfo(m_paths.lastDialLog).absolutePath()).isDir())
        return;
    const QByteArray file = "entry " + m_lastLog.entryName.toUtf8() + '\n' + m_lastLog.text.toUtf8() + '\n';
    if (const QString e = replacePrivateFile(m_paths.lastDialLog, file, 0640); !e.isEmpty())
        qCWarning(lcDial).noquote() << "the log of the dial is not kept:" << e;
}

// While the last dial is live its log is read fresh and flagged true; afterwards the scrubbed copy
// from keepDialLog() is returned, flagged false.
DialLog Dialer::lastDialLog() const
{
    const Link *link = findLink(m_lastDialled);
    if (!link || link->ended)
        return m_lastLog;
    const QString text = QString::fromUtf8(readTail(linkDir(*link) + u'/' + LogFile, DialLogKept) + '\n' + link->pppdOutput);
    return {link->status.entryName, scrubLogText(text.trimmed().right(DialLogKept)), true};
}

// Answers from the properties as dialled, also for an ended link that is still kept; an unknown
// handle gives false.
bool Dialer::usesRemoteGateway(quint32 handle) const
{
    const Link *link = findLink(handle);
    return link && link->props.remoteDefaultGateway;
}

// Includes links that are still dialling or hanging up, not just connected ones.
QList<LinkStatus> Dialer::activeLinks() const
{
    QList<LinkStatus> list;
    for (const auto &[handle, link] : m_links)
        if (!link->ended)
            list.append(status(handle));
    return list;
}

QString Dialer::tunnelServiceMissing() const
{
    if (!QFileInfo(m_paths.xl2tpd).isExecutable())
        return u"xl2tpd is not installed"_s;
    if (!QFileInfo(m_paths.pppd).isExecutable())
        return u"pppd is not installed"_s;
    return {};
}

bool Dialer::ipsecProhibited() const
{
    QSettings settings(m_paths.settingsFile, QSettings::IniFormat);
    // prohibitIpsec() stores the number 1, which reads back as the text "1"; an unset key means
    // no.
    return settings.value(ProhibitIpSecKey).toString() == u"1"_s;
}

net::OpResult Dialer::prohibitIpsec()
{
    QDir().mkpath(QFileInfo(m_paths.settingsFile).absolutePath());
    QSettings settings(m_paths.settingsFile, QSettings::IniFormat);
    settings.setValue(ProhibitIpSecKey, 1);
    // Writes the file now, so that status() below can tell whether it worked.
    settings.sync();
    if (settings.status() != QSettings::NoError)
        return net::OpResult::failure(EIO, u"cannot write the tunnel settings"_s);
    qCInfo(lcDial) << "L2TP runs without IPsec from now on";
    return net::OpResult::success();
}

// Looks the daemon up by command line, so one started by an earlier process is found as well.
// False means none was running.
bool Dialer::stopTunnelService()
{
    // The private configuration path tells this daemon from an xl2tpd the system runs for itself.
    const QString needle = u"-c "_s + xl2tpd().configPath();
    const auto pid = firstProcessWithCommandLine(processSnapshot(), u"xl2tpd"_s, needle);
    if (!pid)
        return false;
    qCInfo(lcDial) << "stopping the tunnel service, pid" << *pid;
    terminateProcess(*pid);
    // Our handle on it (if it was ours) is stale now.
    xl2tpd().stop(0);
    return true;
}

net::OpResult Dialer::startTunnelService()
{
    if (!ipsecProhibited())
        return net::OpResult::failure(EPERM, u"L2TP without IPsec is not enabled"_s);
    return xl2tpd().start();
}

// Ends everything in order: links first, while xl2tpd can still take their commands, then the
// daemon, then the entries and their directories. It works without the event loop by waiting and
// polling itself.
void Dialer::shutdown()
{
    QList<quint32> live;
    for (const auto &[handle, link] : m_links)
        if (!link->ended)
            live.append(handle);
    for (quint32 handle : live)
        hangUp(handle);
    // One clock serves all links, so three links share the three seconds instead of getting three
    // each.
    QElapsedTimer clock;
    clock.start();
    for (quint32 handle : live) {
        Link *link = findLink(handle);
        while (link && !link->ended && clock.elapsed() < 3000) {
            // Waiting delivers the finished signal as well, so finishLink() can run inside this
            // call and end the loop.
            if (link->pppd)
                link->pppd->waitForFinished(50);
            else
                ::usleep(50000);
            pollLink(*link);
        }
        if (link && !link->ended) {
            if (link->pppd) {
                link->pppd->kill();
                link->pppd->waitForFinished(1000);
            } else if (link->pppdPid > 0) {
                ::kill(link->pppdPid, SIGKILL);
            }
            // Does nothing if the wait after the kill has already finished the link.
            finishLink(*link, std::nullopt);
        }
    }
    if (m_xl2tpd)
        m_xl2tpd->stop();
    m_entries.clear();
    const QString entries = m_paths.runtimeDir + u"/entries"_s;
    if (QFileInfo(entries).isDir())
        removeDirectory(entries);
    m_poll.stop();
    if (const QStringList watched = m_watch.directories(); !watched.isEmpty())
        m_watch.removePaths(watched);
}

// Clears what a helper that died left behind. It has to run before the first putEntry(), because
// it removes the whole entries directory and does not look at m_entries.
void Dialer::recover()
{
    const QString entries = m_paths.runtimeDir + u"/entries"_s;
    const QStringList names = QDir(entries).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        if (!isValidEntryName(name))
            continue;
        const pid_t pid = pidFromPidFile(name);
        // A pid file can be stale and its number in use by another program, so the command line
        // must name this entry's directory before the process is ended.
        if (pid > 0 && processCommandLine(pid).contains(entryDir(name))) {
            qCInfo(lcDial).noquote() << "ending the pppd an earlier helper left for" << name;
            terminateProcess(pid);
        }
    }
    // A private xl2tpd left running is found by its configuration.
    const QString needle = u"-c "_s + xl2tpd().configPath();
    if (const auto pid = firstProcessWithCommandLine(processSnapshot(), u"xl2tpd"_s, needle))
        terminateProcess(*pid);
    if (!names.isEmpty()) {
        qCInfo(lcDial) << "removing" << names.size() << "entries an earlier helper left";
        removeDirectory(entries);
    }
}

} // namespace nivora::dial
