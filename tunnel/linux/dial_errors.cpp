// SPDX-License-Identifier: MIT
#include "dial_errors.h"

#include <QRegularExpression>
#include <QStringList>

#include <array>

using namespace Qt::StringLiterals;

namespace nivora::dial {

namespace {

// Log lines are matched by how the message begins, after the writer's
// prefix is taken off. The servers' own words (an MS-CHAP failure text, an
// LCP terminate reason) only ever follow pppd's words on a line, so a server
// cannot make a line look like another kind of line.
QString messageOf(QStringView line)
{
    // "xl2tpd[123]: ", "pppd[123]: " (syslog style), pptp's
    // "NAME warn[open_inetsock:pptp_callmgr.c:352]: ".
    static const QRegularExpression prefix(
        uR"(^(?:(?:xl2tpd|pppd|pptp)\[\d+\]: |\S+ (?:log|warn|fatal)\[[^\]\s]*\]: ))"_s);
    QString message = line.trimmed().toString();
    const QRegularExpressionMatch m = prefix.match(message);
    if (m.hasMatch())
        message.remove(0, m.capturedLength());
    return message;
}

// The lines of a log with their messages, last line last.
struct Log
{
    QStringList lines;
    QStringList messages;

    explicit Log(const QString &text)
    {
        for (QStringView line : QStringView(text).split(u'\n')) {
            line = line.trimmed();
            if (line.isEmpty())
                continue;
            lines << line.toString();
            messages << messageOf(line);
        }
    }

    // The last line whose message begins with one of the texts; empty when none.
    QString last(std::initializer_list<QLatin1StringView> beginnings) const
    {
        for (qsizetype i = messages.size() - 1; i >= 0; --i)
            for (QLatin1StringView b : beginnings)
                if (messages[i].startsWith(b))
                    return lines[i];
        return {};
    }

    QString last(const QRegularExpression &re) const
    {
        for (qsizetype i = messages.size() - 1; i >= 0; --i)
            if (re.match(messages[i]).hasMatch())
                return lines[i];
        return {};
    }

    QString lastLine() const { return lines.isEmpty() ? QString() : lines.last(); }
};

// pppd 2.4.9's lines that set the status it exits with. Each such event
// overwrites the status (a "Modem hangup" after an LCP timeout makes it 16,
// not 10), so the last one in the log is the exit status.
struct StatusLine
{
    QLatin1StringView beginning;
    int exit;
};

constexpr std::array StatusLines {
    // We authenticated to the peer and failed (auth_withpeer_fail).
    StatusLine {"MS-CHAP authentication failed"_L1, 19},
    StatusLine {"MS-CHAPv2 mutual authentication failed"_L1, 19},
    StatusLine {"CHAP authentication failed"_L1, 19},
    StatusLine {"PAP authentication failed"_L1, 19},
    StatusLine {"No response to PAP authenticate-requests"_L1, 19},
    StatusLine {"CHAP authentication timed out"_L1, 19},
    // The peer failed to authenticate itself.
    StatusLine {"peer refused to authenticate"_L1, 11},
    StatusLine {"PAP peer authentication failed"_L1, 11},
    // LCP echoes unanswered; loopback.
    StatusLine {"Serial link appears to be disconnected"_L1, 15},
    StatusLine {"Serial line is looped back"_L1, 17},
    StatusLine {"LCP: timeout sending Config-Requests"_L1, 10},
    StatusLine {"Modem hangup"_L1, 16},
    StatusLine {"Terminating on signal"_L1, 5},
    // Faults of the system or of the options.
    StatusLine {"This system lacks kernel support for PPP"_L1, 4},
    StatusLine {"Couldn't set tty to PPP discipline"_L1, 1},
};

// The exit status pppd's log implies, with the line that implies it.
std::optional<int> statusFromLog(const Log &log)
{
    static const QRegularExpression echoes(uR"(^No response to \d+ echo-requests)"_s);
    for (qsizetype i = log.messages.size() - 1; i >= 0; --i) {
        const QString &m = log.messages[i];
        for (const StatusLine &s : StatusLines)
            if (m.startsWith(s.beginning))
                return s.exit;
        if (echoes.match(m).hasMatch())
            return 15;
    }
    return std::nullopt;
}

// A verdict on an ending: the error number and the line that explains it.
struct Verdict
{
    int error = ErrorGeneral;
    QString line;
};

QString firstOf(std::initializer_list<QString> lines)
{
    for (const QString &l : lines)
        if (!l.isEmpty())
            return l;
    return {};
}

const QRegularExpression &livePidFilePattern()
{
    static const QRegularExpression re(uR"(^pid file \S+ names live process \d+)"_s);
    return re;
}

// The link is still held by an earlier dial: our own pid-file check,
// xl2tpd refusing a second call on the LAC, or pptp's call manager still
// serving a call to the same server.
QString busyLine(const Log &ppp, const Log &xl)
{
    static const QRegularExpression sessionActive(uR"(^Session '[^']*' already active)"_s);
    static const QRegularExpression callIdTaken(uR"(^(?:CTRL: )?Asked to allocate call id when call open)"_s);
    for (const Log *log : {&ppp, &xl}) {
        const QString line = firstOf({log->last(livePidFilePattern()), log->last(sessionActive),
                                      log->last(callIdTaken)});
        if (!line.isEmpty())
            return line;
    }
    return {};
}

bool isDeviceFault(int exit)
{
    switch (exit) {
    case 1: // fatal error
    case 2: // option error
    case 3: // not root
    case 4: // no kernel support
    case 6: // lock failed
    case 7: // device open failed
    case 9: // pty command failed
    case 18: // init script failed
        return true;
    default:
        return false;
    }
}

// What the log says of authentication, when it says it failed: no answer,
// or a server that failed to prove itself, is a timeout (930), not a wrong
// password (691). `fallback` explains a 691 whose line is not known.
std::optional<Verdict> authenticationVerdict(const Log &ppp, const QString &fallback)
{
    const QString timedOut = ppp.last({"CHAP authentication timed out"_L1,
                                       "No response to PAP authenticate-requests"_L1,
                                       "MS-CHAPv2 mutual authentication failed"_L1});
    if (!timedOut.isEmpty())
        return Verdict {ErrorAuthTimeout, timedOut};
    // The MS-CHAP line carries the server's own failure text.
    const QString refused = firstOf({ppp.last({"MS-CHAP authentication failed"_L1}),
                                     ppp.last({"CHAP authentication failed"_L1, "PAP authentication failed"_L1})});
    if (!refused.isEmpty())
        return Verdict {ErrorAuthentication, refused};
    if (!fallback.isEmpty())
        return Verdict {ErrorAuthentication, fallback};
    return std::nullopt;
}

Verdict judge(const DialEnding &e)
{
    const Log ppp(e.pppdLog);
    const Log xl(e.xl2tpdLog);
    const QString fallback = firstOf({ppp.lastLine(), xl.lastLine()});

    // Whatever happened after the client hung up is that hang-up.
    if (e.hangupRequested)
        return {0, firstOf({ppp.last({"Terminating on signal"_L1}), xl.last({"Terminating pppd"_L1}), fallback})};

    if (const QString line = busyLine(ppp, xl); !line.isEmpty())
        return {ErrorAlreadyDialing, line};

    // We required MPPE and the server would not have it: pppd closes the
    // link itself (exit 10, or 16 once pptp's hang-up follows). The server's
    // own "LCP terminated by peer (MPPE required but peer refused)" is the
    // opposite case and begins differently.
    if (const QString line = ppp.last({"MPPE required but peer refused"_L1,
                                       "MPPE required but peer negotiation failed"_L1});
        !line.isEmpty())
        return {ErrorEncryptionRefused, line};

    std::optional<int> exit = e.pppdExit;
    if (e.mode == Strategy::L2tpOnly && !exit) {
        // Without pppd there is only the tunnel: no answer from the server
        // is the classic "VPN server unreachable".
        if (!e.pppdStarted) {
            const QString line = xl.last({"Maximum retries exceeded"_L1});
            return line.isEmpty() ? Verdict {ErrorGeneral, fallback} : Verdict {ErrorServerUnreachable, line};
        }
        exit = xl2tpdReportedExit(e.xl2tpdLog);
    }
    if (!exit)
        exit = statusFromLog(ppp);
    if (!exit)
        return {ErrorGeneral, fallback};

    const QString lcpTimeout = ppp.last({"LCP: timeout sending Config-Requests"_L1});
    const QString lcpTerminated = ppp.last({"LCP terminated by peer"_L1});
    // The strongest evidence decides, not the exit status alone: pptp's (or
    // the tunnel's) hang-up can reach pppd before it acts on the server's
    // refusal of the password, and it then exits 16 ("Modem hangup") with
    // the refusal in its log. A link that never came up and whose
    // authentication failed ended on that failure.
    if (*exit != 19 && !e.linkWasUp)
        if (const auto refused = authenticationVerdict(ppp, {}))
            return *refused;
    switch (*exit) {
    case 19:
        return authenticationVerdict(ppp, fallback).value_or(Verdict {ErrorAuthentication, fallback});
    case 11:
        return {ErrorAuthTimeout,
                firstOf({ppp.last({"peer refused to authenticate"_L1, "PAP peer authentication failed"_L1}),
                         fallback})};
    case 10:
    case 16:
        // GRE blocked: LCP never hears back; pptp's exit then turns 10 into 16.
        if (!lcpTimeout.isEmpty())
            return {ErrorPortDisconnected, lcpTimeout};
        if (*exit == 16 && e.mode == Strategy::PptpFirst) {
            const QString control = ppp.last({"Could not open control connection"_L1});
            if (!control.isEmpty())
                return {ErrorServerUnreachable, control};
        }
        if (*exit == 16 && e.linkWasUp)
            return {ErrorPortDisconnected, firstOf({lcpTerminated, ppp.last({"Modem hangup"_L1}), fallback})};
        break;
    case 15:
    case 17: {
        static const QRegularExpression echoes(uR"(^No response to \d+ echo-requests)"_s);
        return {ErrorPortDisconnected,
                firstOf({ppp.last({"Serial link appears to be disconnected"_L1, "Serial line is looped back"_L1}),
                         ppp.last(echoes), fallback})};
    }
    default:
        // pppd follows a missing /dev/ppp with lines of advice; the cause
        // is the line before them.
        if (isDeviceFault(*exit))
            return {ErrorDeviceFault, firstOf({ppp.last({"Couldn't open the /dev/ppp device"_L1}), fallback})};
        break;
    }
    if (!lcpTerminated.isEmpty())
        return {ErrorPortDisconnected, lcpTerminated};
    return {ErrorGeneral, fallback};
}

} // namespace

int dialErrorFor(const DialEnding &ending) { return judge(ending).error; }

QString endingDetail(const DialEnding &ending) { return judge(ending).line; }

std::optional<int> xl2tpdReportedExit(const QString &xl2tpdLog)
{
    // "xl2tpd[123]: child_handler : pppd exited for call 4711 with code 19"
    static const QRegularExpression reaped(uR"(^(?:\w+ ?: )?pppd exited for call \d+ with code (\d{1,3})$)"_s);
    const Log log(xl2tpdLog);
    for (qsizetype i = log.messages.size() - 1; i >= 0; --i) {
        const QRegularExpressionMatch m = reaped.match(log.messages[i]);
        if (m.hasMatch()) {
            const int code = m.captured(1).toInt();
            if (code <= 255)
                return code;
        }
    }
    return std::nullopt;
}

QString livePidFileLine(const QString &pidFile, qint64 pid)
{
    return u"pid file %1 names live process %2"_s.arg(pidFile).arg(pid);
}

} // namespace nivora::dial
