// SPDX-License-Identifier: MIT
// How a dial ended, in the classic dial-up error numbers the client's texts
// are keyed by. Built from pppd's exit status, pppd's own log (which also
// holds pptp's errors) and xl2tpd's output.
#pragma once

#include "dial_types.h"

#include <QString>

#include <optional>

namespace nivora::dial {

// The classic dial error numbers an ending can become.
inline constexpr int ErrorPortDisconnected = 619;  // the link went down or never got through LCP
inline constexpr int ErrorDeviceFault = 633;       // pppd could not run the device (system or option fault)
inline constexpr int ErrorAuthentication = 691;    // the server turned the user name or password down
inline constexpr int ErrorEncryptionRefused = 742; // the server refused the data encryption the dial required
inline constexpr int ErrorAlreadyDialing = 756;    // the link is still held by an earlier dial
inline constexpr int ErrorServerUnreachable = 800; // no tunnel to the server could be opened
inline constexpr int ErrorAuthTimeout = 930;       // authentication got no answer, or the server's was wrong

struct DialEnding
{
    Strategy mode = Strategy::PptpFirst;
    std::optional<int> pppdExit; // unknown when pppd never ran or was not our child
    bool pppdStarted = true;     // mode 2: false when xl2tpd never started pppd
    bool linkWasUp = false;      // the ip-up hook had reported the link
    bool hangupRequested = false; // the client asked for this ending
    QString pppdLog;             // pppd's logfile
    QString xl2tpdLog;           // the private xl2tpd's output (mode 2)
};

// 0 for "disconnected as asked" (the caller then reports 8193); otherwise
// the error number: 691, 930, 742, 619, 800, 633, 756, or ErrorGeneral.
int dialErrorFor(const DialEnding &ending);

// The exit code xl2tpd reports for a pppd it reaped ("pppd exited for call N
// with code C"), the last one in the text; nullopt when none is there.
std::optional<int> xl2tpdReportedExit(const QString &xl2tpdLog);

// The last log line that explains the ending, for the client's log.
QString endingDetail(const DialEnding &ending);

// The line the dialer logs when the link's pid file (/run/ppp-NAME.pid)
// still names a live process: a second pppd on the same link name would
// fight the first. dialErrorFor() reads it as ErrorAlreadyDialing.
QString livePidFileLine(const QString &pidFile, qint64 pid);

} // namespace nivora::dial
