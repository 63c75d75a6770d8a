// SPDX-License-Identifier: MIT
// nivora-helper: the small root process that makes the client's privileged
// changes. The GUI starts it (through pkexec when the GUI is not root) with
// one end of a connected socket pair as standard input, and it serves only
// that peer. When the peer goes away, for whatever reason, the helper undoes
// what it changed and exits. Its paths are fixed: nothing from its
// environment, arguments or requests changes what it runs or where it writes.
#include "dialer.h"
#include "dns_backend.h"
#include "helper_service.h"
#include "log_handler.h"
#include "linux_net_platform.h"
#include "machine_lock.h"
#include "packet_filter.h"
#include "peer_check.h"
#include "private_files.h"
#include "protocol.h"
#include "route_journal.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QScopeGuard>
#include <QSocketNotifier>

#include <csignal>
#include <memory>
#include <utility>
#include <fcntl.h>
#include <grp.h>
#include <malloc.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcMain, "nivora.helper")

using namespace Qt::StringLiterals;
using namespace nivora;

namespace {

constexpr int PeerFd = 0;
const char *const RouteJournalPath = "/run/razuvudivir/routes.journal";
const char *const LockPath = "/run/razuvudivir/helper.lock";
// A helper whose client has just gone may still be undoing its changes:
// the next one waits that long for it before it refuses.
constexpr int LockWaitMs = 15000;
const char *const StateDir = "/var/lib/razuvudivir";
// The helper's own log, and the last dial's pppd log. Root's, readable by
// the administrators' group adm as every log under /var/log is; the
// directory is set-group-ID, so every file made in it is adm's too. Its
// lines reach the client only through logTail, for its own session.
const char *const LogDir = "/var/log/nivora";
const char *const LogPath = "/var/log/nivora/helper.log";
const char *const LastDialLogPath = "/var/log/nivora/last-dial.log";
constexpr mode_t LogDirMode = 02750;
constexpr mode_t LogFileMode = 0640;

// Installs the log; what cannot be written goes to standard error alone.
void startLog()
{
    LogFileOptions options{QString::fromLatin1(LogPath)};
    options.dirMode = LogDirMode;
    options.fileMode = LogFileMode;
    if (const struct group *adm = ::getgrnam("adm"))
        options.group = adm->gr_gid;
    // Made now, for the dialer's file as well; the log's thread gives it
    // its group as it opens the log.
    if (const QString e = ensurePrivateDir(QString::fromLatin1(LogDir), LogDirMode); !e.isEmpty())
        qCWarning(lcMain).noquote() << "no log:" << e;
    installLog(std::make_unique<LogFile>(options));
}

int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &c, 1);
}

} // namespace

int main(int argc, char *argv[])
{
    // Logs go to standard error; standard output is not used.
    qSetMessagePattern(u"nivora-helper: %{message}"_s);
    ::signal(SIGPIPE, SIG_IGN);
    if (::geteuid() != 0) {
        qCCritical(lcMain) << "must run as root";
        return 2;
    }
    const QString peerProblem = helper::checkPeer(PeerFd);
    if (!peerProblem.isEmpty()) {
        qCCritical(lcMain).noquote() << "refusing to serve:" << peerProblem;
        return 3;
    }
    // Nothing of the caller's environment reaches Qt or anything later
    // (plugin paths, locale tricks): start from a known one.
    ::clearenv();
    ::setenv("PATH", "/usr/sbin:/usr/bin:/sbin:/bin", 1);
    ::setenv("LC_ALL", "C.UTF-8", 1);
    ::umask(022);
    startLog();
    const auto closeLog = qScopeGuard([] { uninstallLog(); });

    // Route batches allocate and free megabytes at a time: keep the memory
    // for the next batch rather than hand it back and fault it in again,
    // in one arena for the batch's journal thread as well.
    ::mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    ::mallopt(M_TRIM_THRESHOLD, 32 * 1024 * 1024);
    ::mallopt(M_ARENA_MAX, 1);

    QCoreApplication app(argc, argv);

    // One helper per machine: a second one refuses before it touches
    // anything, and one that finds the lock free knows that whatever it
    // finds left behind belongs to nobody.
    helper::MachineLock lock(QString::fromLatin1(LockPath), LockWaitMs);
    if (!lock.held()) {
        qCCritical(lcMain).noquote() << "refusing to serve:" << lock.why();
        helper::writeFrame(PeerFd,
                           {{u"hello"_s, u"nivora-helper"_s},
                            {u"version"_s, helper::ProtocolVersion},
                            {u"refused"_s, lock.why()}},
                           5000);
        return 6;
    }

    net::DnsPaths dnsPaths;
    dnsPaths.stateDir = QString::fromLatin1(StateDir);
    // The adapter that owns the machine's DNS setting is the one that
    // carries the first route of the table as the machine has it without
    // us: taken again once what an earlier helper left is put back.
    auto localAdapter = std::make_shared<QString>(net::LinuxNetPlatform().localAdapterName());
    net::LinuxNetPlatform platform(net::makeDnsBackend(dnsPaths, [localAdapter] { return *localAdapter; }));

    // pppd and xl2tpd are the system's; the hook pppd runs is the one
    // installed beside this program.
    dial::DialerPaths dialPaths;
    dialPaths.hook = QCoreApplication::applicationDirPath() + u"/nivora-ppp-hook"_s;
    dialPaths.lastDialLog = QString::fromLatin1(LastDialLogPath);
    dial::Dialer dialer(dialPaths);
    dialer.recover();

    // A helper that died leaves its journals: put things back first.
    helper::RouteJournal journal(QString::fromLatin1(RouteJournalPath));
    // The helper's own table in the packet filter: blocks that no route
    // written by anyone can open.
    net::PacketFilter filter;
    helper::HelperService service(platform, journal, &dialer, &filter);
    if (journal.load()) {
        qCInfo(lcMain) << "restoring what an earlier helper left changed";
        service.undoAll();
    }
    if (net::DnsBackend *backend = platform.dnsBackend())
        backend->recover();
    *localAdapter = platform.localAdapterName();

    if (!helper::writeFrame(PeerFd, {{u"hello"_s, u"nivora-helper"_s}, {u"version"_s, helper::ProtocolVersion}}, 5000))
        return 4;
    // What the helper logs from here on concerns this client.
    service.setLogSessionStart(loggedEntries());
    qCInfo(lcMain) << "serving the client";

    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return 5;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::signal(sig, onSignal);

    bool finished = false;
    auto finish = [&](const char *why) {
        if (std::exchange(finished, true))
            return;
        qCInfo(lcMain) << why << "- undoing changes";
        service.undoAll();
        app.quit();
    };

    QSocketNotifier peer(PeerFd, QSocketNotifier::Read);
    // Events go to the client as they happen: changes of a dial's state, the
    // outcome of an echo, the progress of a batch. One may be sent from
    // inside a request (a batch's progress): a client that stopped listening
    // is let go from the event loop, once that request is over.
    auto sendEvent = [&](const QJsonObject &event) {
        if (!peer.isEnabled())
            return;
        if (!helper::writeFrame(PeerFd, event, 30000)) {
            peer.setEnabled(false);
            QMetaObject::invokeMethod(&app, [&] { finish("the client stopped listening"); }, Qt::QueuedConnection);
        }
    };
    service.setEventSink(sendEvent);
    QObject::connect(&dialer, &dial::Dialer::linkChanged, &peer, [&](const dial::LinkStatus &status) {
        sendEvent({{u"event"_s, QString::fromUtf16(helper::LinkEvent)}, {u"status"_s, helper::toJson(status)}});
    });
    QObject::connect(&peer, &QSocketNotifier::activated, &app, [&] {
        QJsonObject request;
        QByteArray attachment;
        if (!helper::readFrame(PeerFd, &request, 5000, &attachment)) {
            peer.setEnabled(false);
            finish("the client went away");
            return;
        }
        QJsonObject response = service.handle(request, attachment);
        // The answer carries the request's id, so a client with several
        // requests outstanding knows which it answers.
        if (const QJsonValue id = request.value(u"id"_s); id.isDouble())
            response.insert(u"id"_s, id);
        if (!helper::writeFrame(PeerFd, response, 30000)) {
            peer.setEnabled(false);
            finish("the client stopped listening");
        }
    });
    QSocketNotifier signalNotifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [&] {
        signalNotifier.setEnabled(false);
        peer.setEnabled(false);
        finish("stopped by a signal");
    });
    return app.exec();
}
