// SPDX-License-Identifier: MIT
// The process-wide record of session variables shared by the windows,
// timers and subsystems. It exists once, from start to exit, and is never
// reset. Everything is touched on the user-interface thread only, except
// `speedtesting`, which the latency workers read.
#pragma once

#include "ini_document.h"

#include <QDateTime>
#include <QFuture>
#include <QString>

#include <atomic>
#include <cstdint>

class QByteArray;
class QObject;

namespace nivora {

namespace tunnel {
class RasConnection;
class RasEntryEditor;
class RasPerformance;
} // namespace tunnel

// A stable reference to a line of the line view. Nodes are rebuilt by every
// fill; a reference taken before a fill carries the old generation and so
// never resolves to a freed node.
struct LineRef
{
    QString area;
    QString name;
    std::uint64_t generation = 0;

    bool isNull() const { return name.isEmpty() && area.isEmpty(); }
};

// Every field but the one shared with worker threads, so the record can be
// put back to its start values as a whole (tests).
struct SessionFields
{
    // --- language, login and account
    int langindex = 1;
    QString loginuser;
    QString loginpass;
    bool loggedin = false;
    QString accountinfo;

    // --- backend and discovery
    QString mainhost;
    QString backuphost;
    QString localip;
    QString bypassaddr;
    QString newversion;
    QString updatemode;
    QString updateurl;
    QString updatechoice;
    int updatenotices = 0;
    QString rotationallow;
    QString routelistflag;
    QString url_register;
    QString url_recharge;
    QString url_mypass;
    QString url_help;
    QString url_qa;
    QString url_user;
    QString url_news;

    // --- digests
    QString userhash;
    QString passhash;
    QString workhash;
    QString viewseed;
    QString viewkey;
    QString sessionhash1;
    QString sessionhash2;
    QString connecthash;

    // --- documents
    IniDocument linelistini;
    // The line list the login downloaded, while it is parsed on a worker;
    // settleLineList() (backend/document_load.h) moves it to `linelistini`.
    QFuture<IniDocument> linelistLoading;
    IniDocument routelistini;

    // --- settings mirror (flags: "2" on, "1" off, empty off)
    QString autochangeip;
    QString autochangesecs;
    QString autochangeclean;
    QString hotkeyon;
    QString hotkeyname;
    QString hotkeyclean;
    QString redialon;
    QString redialsecs;
    QString taskminon;
    QString stoplocalon;
    QString dnsindex;
    QString dnsvalue;

    // --- DNS state
    QString savedlocaldns;
    QString localdnssource;
    QString dnsstate;
    QString dnsadapterkey;
    QString dnsfirst;
    QString dnssecond;

    // --- connection
    QDateTime connectstart;
    QString connectid;
    QString connectstamp;
    QString vpnserverip;
    QString lineextra;
    quint32 connhandle = 0;
    bool ownpassword = false;
    bool vpnconnected = false;
    LineRef currentnode;
    QByteArray *statusstream = nullptr;
    QObject *connecthttp = nullptr;
    tunnel::RasConnection *rascon = nullptr;
    tunnel::RasEntryEditor *rasedt = nullptr;
    tunnel::RasPerformance *rasper = nullptr;
    int expirenotices = 0;
    int redialcount = 0;

    // --- routing flags
    bool gameroutesset = false;
    bool bypassrouteset = false;
    bool defaultroutesoff = false;
    bool serverrouteset = false;
    bool dnsroutesset = false;
    // Stop-local's block is in force in the packet filter.
    bool localblockset = false;

    // --- main window
    QString mainshown;
    int hotkeyid = 0;
    int searcharea = 0;
    QString game_id;
    QString game_name;
    QString game_area;
    QString game_class;
    QString appdir;
};

struct SessionState : SessionFields
{
    // The one instance of the process.
    static SessionState &instance();

    // Read by the latency workers to stop early.
    std::atomic<bool> speedtesting{false};

    // Tests: every field back to its start value. The program never does this.
    void resetForTests()
    {
        static_cast<SessionFields &>(*this) = SessionFields();
        speedtesting = false;
    }
};

// Flags held as text: "2" is on; "1", empty and anything else are off.
inline bool flagOn(const QString &flag) { return flag == u"2"; }
inline QString flagText(bool on) { return on ? QStringLiteral("2") : QStringLiteral("1"); }

} // namespace nivora
