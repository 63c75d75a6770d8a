// SPDX-License-Identifier: MIT
// The diagnostic summary: what a user hands to support when a connect
// fails. The program and the system, the connection as the window shows
// it, the routes and DNS, then the last lines of the client's log, of the
// helper's (this session only) and of the last dial's pppd log. The whole
// text goes through the log's scrubber: no secret is in it.
#pragma once

#include "dial_types.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace nivora {

struct DiagnosticFacts
{
    QDateTime made;
    // --- the program and the system
    QString version;   // the client's
    QString qtVersion; // at run time, and built against
    QString system;    // os-release's PRETTY_NAME and word size
    QString session;   // the desktop session: type, displays, desktop, Qt's platform
    // --- the connection, as the window knows it
    QString mode;      // "1 (PPTP)" or "2 (L2TP)"
    QString area;
    QString line;
    QString server;    // the line's server, once dialled
    QString state;     // connected or not, and the status line
    QStringList routing; // what the routing did: game or all traffic, the lock, the DNS switch
    // --- the kernel and the resolver, read for the summary
    QStringList routes;
    QStringList dns;
    // --- the logs
    QStringList clientLog;
    QStringList helperLog;
    QString helperLogNote; // why there are no helper lines (no helper ran, it did not answer)
    dial::DialLog dialLog;
    QString dialLogNote;   // why there is no dial log
};

// The section titles, in their order.
QStringList diagnosticSections();

// The text, every section present (an empty one says so), scrubbed.
QString diagnosticSummary(const DiagnosticFacts &facts);

} // namespace nivora
