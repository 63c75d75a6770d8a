// SPDX-License-Identifier: MIT
// The helper's phonebook and dials. An entry is a directory of its own under
// the runtime directory (root only); a dial runs pppd on the entry's options
// file, with pptp as its pty (mode 1) or through the private xl2tpd (mode 2).
// The state of each dial is read from what pppd leaves behind (its pid
// file, the hook's report, its exit) and announced by linkChanged().
//
// A dial on its way up or down is polled often. A link that is up is not:
// what can end it is heard as it happens (pppd's exit, as our child in
// mode 1 and through a pidfd in mode 2; the hook's link-down report in the
// entry directory, which is watched; the kernel's notice that the link's
// interface went away), and a slow poll stays as a safety net. A link that
// went down under a pppd still running is hung up: the dial ends at once.
#pragma once

#include "dial_types.h"
#include "net_types.h"
#include "network_watch.h"

#include <QFileSystemWatcher>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

#include <map>
#include <memory>
#include <optional>

class QProcess;

namespace nivora::dial {

class Xl2tpdInstance;

struct DialerPaths
{
    QString pppd = QStringLiteral("/usr/sbin/pppd");
    QString pptp = QStringLiteral("/usr/sbin/pptp");
    QString xl2tpd = QStringLiteral("/usr/sbin/xl2tpd");
    QString hook;                                            // nivora-ppp-hook
    QString runtimeDir = QStringLiteral("/run/razuvudivir"); // entries/ and xl2tpd/ below it
    QString pidDir = QStringLiteral("/run");                 // where pppd writes ppp-LINK.pid
    QString sysClassNet = QStringLiteral("/sys/class/net");
    QString settingsFile = QStringLiteral("/var/lib/razuvudivir/tunnel.ini");
    // Where the log of the last dial that ended is kept, after its entry
    // and the entry's directory went; empty: in memory only. Written only
    // into a directory that is there already.
    QString lastDialLog;
};


struct DialStart
{
    net::OpResult result;
    quint32 handle = 0;
};

class Dialer : public QObject
{
    Q_OBJECT
public:
    explicit Dialer(DialerPaths paths, QObject *parent = nullptr);
    ~Dialer() override;

    // Phonebook.
    net::OpResult putEntry(const QString &name, const EntryProperties &props);
    net::OpResult putCredentials(const QString &name, const Credentials &credentials);
    bool hasCredentials(const QString &name) const;
    std::optional<EntryProperties> entryProperties(const QString &name) const;
    QStringList entryNames() const;
    // Forgets the entry and removes its files; a dial of it goes on (its
    // directory goes when the dial ends).
    net::OpResult deleteEntry(const QString &name);

    // Starts a dial of the entry; the handle names it from then on.
    DialStart dial(const QString &name);
    // StateUnknown for a handle that is not (or no longer) known.
    LinkStatus status(quint32 handle) const;
    // Asks the dial to end and returns at once; linkChanged() reports the end.
    // A pppd that has not ended 15 s later is killed.
    net::OpResult hangUp(quint32 handle);
    // Dials whose pppd (or, in mode 2, whose tunnel) is still there.
    QList<LinkStatus> activeLinks() const;
    // Whether the dial's entry asked to use the remote network's default
    // gateway: all traffic is to go through the link once it is up.
    bool usesRemoteGateway(quint32 handle) const;
    // The log of the latest dial: of the one running, or kept from the
    // last that ended. Empty before the first dial.
    DialLog lastDialLog() const;

    // The tunnel service of mode 2.
    bool tunnelServiceAvailable() const { return tunnelServiceMissing().isEmpty(); }
    // What mode 2 lacks here ("xl2tpd is not installed"); empty when nothing.
    QString tunnelServiceMissing() const;
    bool ipsecProhibited() const;
    net::OpResult prohibitIpsec();
    // Ends the private xl2tpd, found the way a service host is found: by its
    // image name and a command line naming its configuration. False when no
    // such process runs.
    bool stopTunnelService();
    net::OpResult startTunnelService();

    // Ends every dial, stops xl2tpd and removes every entry.
    void shutdown();
    // At start: ends what an earlier helper left running and removes its entries.
    void recover();

    QString entryDir(const QString &name) const;
    // Tests: how long a hung-up pppd has before it is killed (15 s).
    void setKillAfter(int ms) { m_killAfterMs = ms; }
    // Tests: the poll of dials on their way up or down (200 ms), and the
    // safety poll of links that are up (5 s).
    void setPollInterval(int ms);
    void setSafetyPollInterval(int ms);

signals:
    void linkChanged(const nivora::dial::LinkStatus &status);

private:
    struct Entry;
    struct Link;

    void poll();
    void pollLink(Link &link);
    // Often while a dial is on its way up or down, seldom while every link
    // is up, not at all without one; the kernel's link notices only while a
    // link is up.
    void updatePoll();
    // Watches the directories of the links that have not ended.
    void watchLinks();
    // Hears of mode 2's pppd ending (not our child) through a pidfd.
    void watchPppdExit(Link &link);
    // The link went down, or its interface went away, under a pppd that
    // may still run: it is hung up, and its ending is as heard then.
    void linkLost(Link &link, const QString &why);
    // Signals the link's pppd, and only it: mode 2's through its pidfd
    // when there is one (the pid file's number may have gone to another
    // process since).
    void signalPppd(const Link &link, int signal);
    void interfacesChanged();
    // Writes the options file and starts pppd (mode 1) or the LAC's call
    // (mode 2) for one attempt of the link's dial.
    net::OpResult startAttempt(Link &link, bool withoutMppe);
    // After the server refused MPPE that the entry only wished for: a new
    // attempt without it, under the same handle. False when none is due.
    bool retryWithoutMppe(Link &link, const QString &why);
    void finishLink(Link &link, std::optional<int> exitCode);
    void keepDialLog(const Link &link, const QString &pppdLog, const QString &xl2tpdLog);
    void setState(Link &link, int state, const QString &detail = {});
    QString linkDir(const Link &link) const;
    void removeDirectory(const QString &dir);
    pid_t pidFromPidFile(const QString &linkName, QString *interfaceName = nullptr) const;
    Link *findLink(quint32 handle) const;
    bool entryBusy(const QString &name) const;
    Xl2tpdInstance &xl2tpd();

    DialerPaths m_paths;
    std::map<QString, std::unique_ptr<Entry>> m_entries;
    std::map<quint32, std::unique_ptr<Link>> m_links;
    quint32 m_nextHandle = 1;
    quint32 m_lastDialled = 0;
    DialLog m_lastLog; // of the last dial that ended
    int m_killAfterMs = 15000;
    int m_pollMs;
    int m_safetyPollMs;
    QTimer m_poll;
    QFileSystemWatcher m_watch;
    net::NetworkWatch m_interfaces;
    std::unique_ptr<Xl2tpdInstance> m_xl2tpd;
};

} // namespace nivora::dial
