// SPDX-License-Identifier: MIT
// The GUI's side of the root helper: the network platform the client uses.
// Reads need no privilege and are made here, in the client's own process;
// every change goes to the helper over the socket. When the helper cannot
// be had (no pkexec, no polkit agent, the prompt refused) every change fails
// at once with EPERM and nothing waits, until startAgainIfFailed() lets the
// next change ask for it again.
#pragma once

#include "dial_platform.h"
#include "net_platform.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QJsonObject>
#include <QString>

#include <QList>

#include <functional>
#include <memory>
#include <sys/types.h>

class QSocketNotifier;

namespace nivora::net {
class LinuxNetPlatform;
}

namespace nivora::helper {

class HelperClient : public net::NetPlatform, public dial::DialPlatform
{
public:
    enum class State { NotStarted, Starting, Ready, Failed };

    // Where the helper program is: beside the client, else where it is installed.
    static QString helperProgram();

    // A client for the helper at `program`, started at the first change
    // asked of it (or waitReady()): directly when this process is root,
    // otherwise through pkexec, whose administrator prompt thus comes when
    // the user first connects, not at every launch. Reads never need it;
    // asking about dials, entries and links before it runs finds none.
    static std::unique_ptr<HelperClient> launch(const QString &program = helperProgram());

    // Over a descriptor already connected to a helper (`child` may be 0).
    HelperClient(int fd, pid_t child);
    // For the helper at `program` (see launch()); a helper lost later is
    // started again.
    explicit HelperClient(QString program);
    bool started() const { return m_state != State::NotStarted; }
    ~HelperClient() override;
    HelperClient(const HelperClient &) = delete;
    HelperClient &operator=(const HelperClient &) = delete;

    // Starts the helper if it is not yet, and waits, keeping the window
    // painting, until it greets, fails or `timeoutMs` passes. True when ready.
    bool waitReady(int timeoutMs);
    State state() const { return m_state; }
    QString failure() const { return m_failure; }
    pid_t childPid() const { return m_child; }

    // Sends one request and returns the answer; an error answer when the
    // helper is not there. A call that is not answered within a few
    // milliseconds keeps the event loop turning (user input aside) until
    // it is, so the window paints and its timers run however long the
    // helper works; a call made from there meanwhile is answered in turn.
    QJsonObject call(const QString &op, const QJsonObject &args = {}, const QByteArray &attachment = {});

    // Sends one request and returns at once; `done` gets the answer later,
    // from the event loop. Starts no helper: without one that greeted (or
    // when it goes away before it answers), `done` gets an error answer,
    // EAGAIN, from the event loop too.
    using Answer = std::function<void(const QJsonObject &answer)>;
    void callLater(const QString &op, const QJsonObject &args, Answer done);

    // What the helper logged for this client, its last `lines` lines (an
    // empty list from an older helper), and the log of the latest dial; both
    // without secrets, both without waiting (callLater).
    void logTail(int lines, std::function<void(const QStringList &lines, const QString &error)> done);
    void lastDialLog(std::function<void(const dial::DialLog &log, const QString &error)> done);

    // A route list of more than ProgressRows goes to the helper as one
    // request (in parts of MaxBatchRows only beyond that), and the helper
    // says how far it is as the kernel answers each part of it: the
    // listener hears how many rows are done (and `done == total` at the
    // end) while the call's wait keeps the event loop turning.
    using ProgressListener = std::function<void(qsizetype done, qsizetype total)>;
    void setBatchProgressListener(ProgressListener listener) { m_progress = std::move(listener); }
    static constexpr qsizetype ProgressRows = 4096;

    // A helper that greeted and then went away (killed, crashed) leaves the
    // machine as its journal says until the next helper puts it back. The
    // client then starts a new one at once, which restores what the journal
    // says; the links of the lost one are reported ended, and the listener
    // hears why, and whether the new one greeted. A helper that goes away again and
    // again (more than a few times a minute) is not started any more.
    using LossListener = std::function<void(const QString &why, bool restarted)>;
    void setLossListener(LossListener listener) { m_lossListener = std::move(listener); }
    int restarts() const { return m_restarts; }

    // A helper that could not be had (the prompt dismissed or refused, no
    // agent to ask with, another client's helper on the machine, or one lost
    // too often) is asked for again at the next change, instead of every
    // change failing until the client is started anew. For the user's own
    // next connect, so that one attempt brings at most one prompt.
    void startAgainIfFailed();

    // Runs the helper through `program` (given the helper's path as its
    // argument) instead of directly when root or through pkexec otherwise;
    // its exit statuses read as pkexec's. For tests.
    void setLauncher(const QString &program) { m_launcher = program; }

    // How long a change may wait for the helper's greeting (the password
    // prompt of pkexec may be showing).
    void setStartTimeout(int ms) { m_startTimeoutMs = ms; }

    std::optional<QList<net::RouteRow>> routeTable() override;
    net::OpResult createRoute(const net::RouteRow &row) override;
    net::OpResult deleteRoute(const net::RouteRow &row) override;
    net::BatchResult createRoutes(const QList<net::RouteRow> &rows) override;
    net::BatchResult deleteRoutes(const QList<net::RouteRow> &rows) override;
    std::optional<QList<net::LocalAddress>> addressTable() override;
    std::optional<QList<net::Neighbour>> neighbourTable() override;
    std::optional<QList<net::Adapter>> adapters() override;
    std::optional<net::AdapterDns> adapterDns(const QString &adapter) override;
    net::OpResult setAdapterDns(const QString &adapter, const QStringList &servers) override;
    net::OpResult restoreAdapterDns(const QString &adapter) override;
    // Writes the machine store through a helper that already runs; starts
    // none (EAGAIN).
    net::OpResult writeMachineSettings(const QList<std::pair<QString, QString>> &values) override;
    net::OpResult setLocalBlock(bool on, const QList<quint32> &allowedHosts) override;

    // What the helper tells of the network on its own: the host routes it
    // keeps on the uplink moved to a new gateway (`moved` of them), its
    // packet filter failed (`error`) or works again, or its journal cannot
    // be written (`error`: every change is refused) or can again.
    struct NetworkEvent
    {
        enum Kind { UplinkMoved, BlockFailed, BlockRecovered, JournalFailed, JournalRecovered } kind = UplinkMoved;
        QString gateway;   // UplinkMoved: the new gateway (empty: on the link)
        QString interface; // UplinkMoved: its interface
        int moved = 0;
        QString error;     // BlockFailed, JournalFailed
    };
    using NetworkListener = std::function<void(const NetworkEvent &)>;
    void setNetworkListener(NetworkListener listener) { m_networkListener = std::move(listener); }

    net::OpResult putEntry(const QString &name, const dial::EntryProperties &props) override;
    net::OpResult putCredentials(const QString &name, const dial::Credentials &credentials) override;
    bool hasCredentials(const QString &name) override;
    std::optional<dial::EntryProperties> entryProperties(const QString &name) override;
    std::optional<QStringList> entryNames() override;
    net::OpResult deleteEntry(const QString &name) override;
    net::OpResult dial(const QString &name, quint32 *handle) override;
    dial::LinkStatus linkStatus(quint32 handle) override;
    net::OpResult hangUp(quint32 handle) override;
    QList<dial::LinkStatus> activeLinks() override;
    dial::TunnelService tunnelService() override;
    net::OpResult prohibitIpsec() override;
    bool stopTunnelService() override;
    net::OpResult startTunnelService() override;
    void setLinkListener(LinkListener listener) override;

    // ICMP echoes the helper sends: startEcho() is answered at once and the
    // outcome reaches the echo listener later (from the event loop). False
    // when the helper refused the request or is not there.
    using EchoListener = std::function<void(quint32 token, bool replied, double ms)>;
    bool startEcho(quint32 address, int timeoutMs, quint32 token);
    void setEchoListener(EchoListener listener) { m_echoListener = std::move(listener); }

private:
    struct EchoOutcome
    {
        quint32 token;
        bool replied;
        double ms;
    };

    void fail(const QString &why);
    // The helper went away after greeting: drop the connection, end its
    // links, and start a new one from the event loop.
    void lose(const QString &why);
    void restart(const QString &why);
    // Spawns the helper on a new socket pair; the state is Starting after.
    void start();
    bool childAlive();
    // Whether the child ends (and its ending is the failure) within `withinMs`.
    bool childEnds(int withinMs);
    void reapOrphans();
    // Frames the helper sends unasked; delivered from the event loop.
    bool takeEvent(const QJsonObject &frame);
    // Reads one frame: an event is queued, an answer kept by its id. False
    // when the helper is lost.
    bool readOneFrame();
    void readIdleFrames();
    void deliverEvents();
    void answerLater(Answer done, const QJsonObject &answer);
    net::BatchResult routeBatch(const char16_t *op, const QList<net::RouteRow> &rows);
    // call(), with `progress` hearing the helper's progress events for
    // this request (rows done so far) until its answer.
    using RowsDone = std::function<void(qsizetype done)>;
    QJsonObject call(const QString &op, const QJsonObject &args, const QByteArray &attachment,
                     const RowsDone &progress);

    QString m_program; // empty: not ours to start again
    QString m_launcher; // empty: pkexec when not root
    bool m_viaPkexec = false;
    QList<pid_t> m_orphans; // helpers given up on, to be reaped
    bool m_reapPending = false;
    int m_fd = -1;
    pid_t m_child = 0;
    QSet<quint32> m_liveHandles; // links dialled through the current helper
    QSet<quint32> m_endedHandles; // links of a lost helper, reported ended
    LossListener m_lossListener;
    std::unique_ptr<QObject> m_context = std::make_unique<QObject>(); // for calls queued to the event loop
    int m_restarts = 0;
    int m_generation = 0; // helpers started so far
    QList<qint64> m_restartTimes; // ms since the epoch, of the last few
    State m_state = State::NotStarted;
    QString m_failure;
    int m_startTimeoutMs = 120000;
    std::unique_ptr<net::LinuxNetPlatform> m_reader;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QList<dial::LinkStatus> m_pendingEvents;
    QList<EchoOutcome> m_pendingEchoes;
    QList<NetworkEvent> m_pendingNetwork;
    NetworkListener m_networkListener;
    LinkListener m_listener;
    EchoListener m_echoListener;
    ProgressListener m_progress;
    qint64 m_nextId = 0;
    QHash<qint64, QJsonObject> m_answers; // read while waiting for another
    QHash<qint64, Answer> m_later;        // answers nobody waits for, by id
    QHash<qint64, RowsDone> m_progressOf;  // requests whose progress is listened to
};

} // namespace nivora::helper
