// SPDX-License-Identifier: MIT
#include "dial_errors.h"

#include <QTest>

using namespace nivora::dial;
using namespace Qt::StringLiterals;

namespace {

// Log lines as pppd 2.4.9, pptp-linux 1.10.0 and xl2tpd 1.3.18 write them
// on Debian 12, from real dials and from runs of the programs here.
namespace lines {
// pppd's logfile
const QString SigTerm = u"Terminating on signal 15"_s;
// In the logs below this line is followed by ChapFailed. The wrong password rows expect
// MsChapDenied as the detail, since it is the line that gives the reason.
const QString MsChapDenied = u"MS-CHAP authentication failed: Access denied"_s;
const QString ChapFailed = u"CHAP authentication failed"_s;
const QString ChapTimedOut = u"CHAP authentication timed out"_s;
const QString PapNoResponse = u"No response to PAP authenticate-requests"_s;
// Treated apart from a wrong password: the server failed to prove itself, so the row below expects
// ErrorAuthTimeout even with ChapFailed logged after it.
const QString MutualFailed = u"MS-CHAPv2 mutual authentication failed."_s;
const QString PeerRefused = u"peer refused to authenticate: terminating link"_s;
const QString ModemHangup = u"Modem hangup"_s;
// The LCP at the front matters. The same words after IPCP, with the same exit 10, are expected to
// give ErrorGeneral and not ErrorPortDisconnected.
const QString LcpTimeout = u"LCP: timeout sending Config-Requests"_s;
const QString LcpTerminated = u"LCP terminated by peer (MPPE disabled)"_s;
const QString EchoesLost = u"No response to 3 echo-requests"_s;
// Logged after EchoesLost. Here the later of the two lines is the expected detail, the reverse of
// the MsChapDenied and ChapFailed pair.
const QString LinkGone = u"Serial link appears to be disconnected."_s;
const QString LoopedBack = u"Serial line is looped back."_s;
const QString NoDiscipline = u"Couldn't set tty to PPP discipline: Invalid argument"_s;
const QString Connected = u"Connect: ppp0 <--> /dev/pts/3"_s;
// No PPP in the kernel: no device node, or a node whose module cannot load.
const QString NoPppNode = u"Couldn't open the /dev/ppp device: No such file or directory"_s;
const QString NoPppModule = u"Couldn't open the /dev/ppp device: No such device or address"_s;
// Follows NoPppNode in the log, so the last line of such a log is the mknod command and not the
// cause.
const QStringList NodeAdvice = {u"/usr/sbin/pppd: You need to create the /dev/ppp device node by"_s,
                                u"executing the following command as root:"_s, u"\tmknod /dev/ppp c 108 0"_s};
const QStringList NoKernelSupport = {
    u"This system lacks kernel support for PPP.  This could be because"_s,
    u"the PPP kernel module could not be loaded, or because PPP was not"_s,
    u"included in the kernel configuration.  If PPP was included as a"_s,
    u"module, try `/sbin/modprobe -v ppp'.  If that fails, check that"_s,
    u"ppp.o exists in /lib/modules/`uname -r`/net."_s,
    u"See README.linux file in the ppp distribution for more details."_s};
const QString ConnectionTerminated = u"Connection terminated."_s;
const QString ChapSucceeded = u"CHAP authentication succeeded"_s;
const QString MppeRefused = u"MPPE required but peer refused"_s;
// A second wording for a link without MPPE. It has to give the same ErrorEncryptionRefused as
// MppeRefused.
const QString MppeNegotiationFailed = u"MPPE required but peer negotiation failed"_s;
// pptp's stderr in pppd's logfile (measured: pptp against a closed port)
const QString Refused = u"vpn1 warn[open_inetsock:pptp_callmgr.c:352]: connect: Connection refused"_s;
// Differs from Refused in the reason at its end. Both are followed by NoControl, which is the
// detail expected for either.
const QString NoRoute = u"vpn1 warn[open_inetsock:pptp_callmgr.c:352]: connect: No route to host"_s;
const QString NoControl
    = u"vpn1 fatal[callmgr_main:pptp_callmgr.c:134]: Could not open control connection to 203.0.113.7"_s;
// Comes after NoControl, so taking the last pptp line as the detail would show this one, which
// says nothing of the server.
const QString CallMgrExited = u"vpn1 fatal[open_callmgr:pptp.c:525]: Call manager exited with error 256"_s;
const QString CallIdTaken = u"Asked to allocate call id when call open"_s;
// xl2tpd's stderr (measured: a LAC calling a port nothing answers on)
const QString MaxRetries = u"xl2tpd[4545]: Maximum retries exceeded for tunnel 51359.  Closing."_s;
const QString ClosedTimeout = u"xl2tpd[4545]: Connection 0 closed to 203.0.113.7, port 1701 (Timeout)"_s;
const QString Calling = u"xl2tpd[4545]: Calling on tunnel 51359"_s;
const QString SendingTerm = u"xl2tpd[4488]: Terminating pppd: sending TERM signal to pid 4497"_s;
const QString Reaped16 = u"xl2tpd[4488]: child_handler : pppd exited for call 54280 with code 16"_s;
// Same call number as Reaped16 and another code, so in an output holding both, their order is all
// that tells the newer exit from the older.
const QString Reaped19 = u"xl2tpd[4488]: child_handler : pppd exited for call 54280 with code 19"_s;
const QString SessionActive = u"xl2tpd[4488]: Session 'vpn1' already active!"_s;
} // namespace lines

// Ends the text with a line break, as a log file has it. Rows that need a log with nothing in it
// pass QString(), because an empty list here would still give one line break.
QString log(std::initializer_list<QString> l) { return QStringList(l).join(u'\n') + u'\n'; }
// Puts a cause ahead of a block of advice: log(NoPppNode, NodeAdvice) gives four lines, the cause
// first.
QString log(const QString &first, const QStringList &rest) { return log({first}) + rest.join(u'\n') + u'\n'; }

// Stands for an exit status nobody reported. A process exit status lies within 0 to 255, so -1
// cannot be mistaken for a real one.
constexpr int Unknown = -1;

} // namespace

// Lets the mode be a test data column. The macro must stand at global scope, and the using
// directives above let it find the name unqualified.
Q_DECLARE_METATYPE(Strategy)

class TestDialErrors : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test pairs the slots by name: it runs the one ending in _data first, then the other once
    // for each row that it added.
    void endings_data();
    void endings();
    void systemFaults_data();
    void systemFaults();
    void serverTextCannotPoseAsAnotherLine_data();
    void serverTextCannotPoseAsAnotherLine();
    void xl2tpdReportedExit_data();
    void xl2tpdReportedExit();
};

// Each row gives what is known when a dial ends, then the error number and the detail line
// expected from it. Several rows differ from a neighbour in one value, to show which fact decides,
// so change such pairs together.
void TestDialErrors::endings_data()
{
    using namespace lines;
    // Values are streamed into a row in the order of these columns, and Qt Test checks the type of
    // each one. An empty log is therefore written as QString(), and the three flags stand in the
    // order started, was up, hang-up asked for.
    QTest::addColumn<Strategy>("mode");
    QTest::addColumn<int>("exit");
    QTest::addColumn<bool>("pppdStarted");
    QTest::addColumn<bool>("linkWasUp");
    QTest::addColumn<bool>("hangup");
    QTest::addColumn<QString>("pppdLog");
    QTest::addColumn<QString>("xl2tpdLog");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("detail");
    const auto m1 = Strategy::PptpFirst;
    const auto m2 = Strategy::L2tpOnly;

    // Mode 1 (PPTP)
    // pppd's advice comes after the cause, which is what the user is told.
    QTest::newRow("1: no /dev/ppp") << m1 << 4 << true << false << false << log(NoPppNode, NodeAdvice) << QString()
                                    << ErrorDeviceFault << NoPppNode;
    QTest::newRow("1: no PPP module") << m1 << 4 << true << false << false << log(NoPppModule, NoKernelSupport)
                                      << QString() << ErrorDeviceFault << NoPppModule;
    // With a hang-up asked for the ending is no error, hence 0, and the signal is still reported
    // as the detail.
    QTest::newRow("1: our SIGTERM") << m1 << 5 << true << true << true << log({Connected, SigTerm}) << QString() << 0
                                    << SigTerm;
    // The log and exit are those of the wrong password row below. The request to hang up turns the
    // error into 0 and moves the detail from MsChapDenied to the last line, ChapFailed.
    QTest::newRow("1: hang-up asked for while authentication failed")
        << m1 << 19 << true << false << true << log({MsChapDenied, ChapFailed}) << QString() << 0 << ChapFailed;
    // Same log and exit 5 as the row for our own SIGTERM. Without the request to hang up the
    // result goes from 0 to ErrorGeneral.
    QTest::newRow("1: SIGTERM nobody asked for")
        << m1 << 5 << true << true << false << log({Connected, SigTerm}) << QString() << ErrorGeneral << SigTerm;
    QTest::newRow("1: wrong password") << m1 << 19 << true << false << false << log({MsChapDenied, ChapFailed})
                                       << QString() << ErrorAuthentication << MsChapDenied;
    // pptp's hang-up reached pppd before it acted on the refusal.
    QTest::newRow("1: wrong password, the hang-up first")
        << m1 << 16 << true << false << false << log({MsChapDenied, ChapFailed, ModemHangup}) << QString()
        << ErrorAuthentication << MsChapDenied;
    // Exit 16 by itself speaks of a hang-up. The CHAP line ahead of it has to win, so that the
    // result matches the next row, where pppd exits with 19.
    QTest::newRow("1: CHAP timed out, the hang-up first")
        << m1 << 16 << true << false << false << log({ChapTimedOut, ModemHangup}) << QString() << ErrorAuthTimeout
        << ChapTimedOut;
    QTest::newRow("1: CHAP timed out") << m1 << 19 << true << false << false << log({ChapTimedOut}) << QString()
                                       << ErrorAuthTimeout << ChapTimedOut;
    QTest::newRow("1: PAP unanswered") << m1 << 19 << true << false << false << log({PapNoResponse}) << QString()
                                       << ErrorAuthTimeout << PapNoResponse;
    // ChapFailed in this log must not turn the ending into a wrong password, since the user's
    // password was not what failed.
    QTest::newRow("1: server failed mutual authentication")
        << m1 << 19 << true << false << false << log({MutualFailed, ChapFailed}) << QString() << ErrorAuthTimeout
        << MutualFailed;
    QTest::newRow("1: peer failed to authenticate itself")
        << m1 << 11 << true << false << false << log({PeerRefused}) << QString() << ErrorAuthTimeout << PeerRefused;
    // The expected detail is the third line from the end. Neither the first line nor the last of
    // the log will do, so the line has to be picked by what it says.
    QTest::newRow("1: nothing on TCP 1723") << m1 << 16 << true << false << false
                                            << log({Refused, NoControl, CallMgrExited, ModemHangup}) << QString()
                                            << ErrorServerUnreachable << NoControl;
    QTest::newRow("1: no host at the address") << m1 << 16 << true << false << false
                                               << log({NoRoute, NoControl, CallMgrExited, ModemHangup}) << QString()
                                               << ErrorServerUnreachable << NoControl;
    // Compare with the hang-up before anything: exit 16 and a link that never came up in both, but
    // the LCP timeout makes this ErrorPortDisconnected instead of ErrorGeneral.
    QTest::newRow("1: GRE blocked") << m1 << 16 << true << false << false << log({LcpTimeout, ModemHangup})
                                    << QString() << ErrorPortDisconnected << LcpTimeout;
    QTest::newRow("1: LCP timeout, pppd's own status")
        << m1 << 10 << true << false << false << log({LcpTimeout}) << QString() << ErrorPortDisconnected << LcpTimeout;
    QTest::newRow("1: negotiation failed otherwise") << m1 << 10 << true << false << false
                                                     << log({u"IPCP: timeout sending Config-Requests"_s})
                                                     << QString() << ErrorGeneral
                                                     << u"IPCP: timeout sending Config-Requests"_s;
    QTest::newRow("1: server hangs up") << m1 << 16 << true << true << false << log({LcpTerminated, ModemHangup})
                                        << QString() << ErrorPortDisconnected << LcpTerminated;
    // Same log and exit as the row above with the link never up. The peer's termination line is
    // enough for ErrorPortDisconnected.
    QTest::newRow("1: server hangs up before the link is up")
        << m1 << 16 << true << false << false << log({LcpTerminated, ModemHangup}) << QString()
        << ErrorPortDisconnected << LcpTerminated;
    QTest::newRow("1: hang-up after the link was up") << m1 << 16 << true << true << false
                                                      << log({Connected, ModemHangup}) << QString()
                                                      << ErrorPortDisconnected << ModemHangup;
    // A bare hang-up tells nothing about the cause. With the link never up it stays ErrorGeneral,
    // while the row above, where the link had been up, gives ErrorPortDisconnected.
    QTest::newRow("1: hang-up before anything") << m1 << 16 << true << false << false << log({ModemHangup})
                                                << QString() << ErrorGeneral << ModemHangup;
    // Exit 0 does not make this a good ending: nobody here asked for the hang-up, so the peer's
    // termination counts as a lost link.
    QTest::newRow("1: terminated by peer, then a clean exit")
        << m1 << 0 << true << true << false << log({LcpTerminated, ConnectionTerminated}) << QString()
        << ErrorPortDisconnected << LcpTerminated;
    QTest::newRow("1: echoes unanswered") << m1 << 15 << true << true << false << log({EchoesLost, LinkGone})
                                          << QString() << ErrorPortDisconnected << LinkGone;
    QTest::newRow("1: looped back") << m1 << 17 << true << false << false << log({LoopedBack}) << QString()
                                    << ErrorPortDisconnected << LoopedBack;
    // The refusal is followed by two more lines and a hang-up exit. It still has to decide both
    // the number and the detail, because a dial with optional encryption is tried again on this
    // error.
    QTest::newRow("1: server refuses MPPE") << m1 << 16 << true << false << false
                                            << log({ChapSucceeded, MppeRefused, ConnectionTerminated, ModemHangup})
                                            << QString() << ErrorEncryptionRefused << MppeRefused;
    // Exit 10 goes with ErrorPortDisconnected in the LCP timeout row and with ErrorGeneral in the
    // IPCP row. The MPPE line overrides both.
    QTest::newRow("1: server fails MPPE negotiation")
        << m1 << 10 << true << false << false << log({ChapSucceeded, MppeNegotiationFailed, ConnectionTerminated})
        << QString() << ErrorEncryptionRefused << MppeNegotiationFailed;
    // The request to hang up outranks the MPPE refusal as well: the result is 0 and the detail is
    // the signal, not the refusal.
    QTest::newRow("1: our hang-up while MPPE was refused")
        << m1 << 5 << true << false << true << log({MppeRefused, SigTerm}) << QString() << 0 << SigTerm;
    QTest::newRow("1: call id still taken") << m1 << 16 << true << false << false
                                            << log({CallIdTaken, ModemHangup}) << QString() << ErrorAlreadyDialing
                                            << CallIdTaken;
    // Built by the same function the program offers for this line, so the row follows its wording.
    // 4711 is merely a process number.
    const QString pidLine = livePidFileLine(u"/run/ppp-vpn1.pid"_s, 4711);
    QTest::newRow("1: live pid file") << m1 << Unknown << false << false << false << log({pidLine}) << QString()
                                      << ErrorAlreadyDialing << pidLine;
    // The log of the row for TCP 1723 without an exit status: the lines alone must lead to the
    // same number and detail.
    QTest::newRow("1: exit unknown, pptp could not connect")
        << m1 << Unknown << true << false << false << log({Refused, NoControl, CallMgrExited, ModemHangup})
        << QString() << ErrorServerUnreachable << NoControl;
    // With both logs empty the detail must be empty too, and the number falls back to
    // ErrorGeneral.
    QTest::newRow("1: nothing known") << m1 << Unknown << true << false << false << QString() << QString()
                                      << ErrorGeneral << QString();

    // Mode 2 (L2TP through the private xl2tpd)
    QTest::newRow("2: our d NAME") << m2 << 16 << true << true << true << log({Connected, SigTerm, ModemHangup})
                                   << log({SendingTerm}) << 0 << SigTerm;
    // Neither the missing exit nor the ModemHangup at the end of the log may hide that the hang-up
    // was asked for.
    QTest::newRow("2: our d NAME, exit unknown")
        << m2 << Unknown << true << true << true << log({Connected, SigTerm, ModemHangup}) << log({SendingTerm}) << 0
        << SigTerm;
    QTest::newRow("2: wrong password") << m2 << 19 << true << false << false << log({MsChapDenied}) << QString()
                                       << ErrorAuthentication << MsChapDenied;
    // The exit is missing, so the authentication lines in pppd's log have to stand in for the 19
    // of the row above.
    QTest::newRow("2: wrong password, exit from pppd's log")
        << m2 << Unknown << true << false << false << log({MsChapDenied, ChapFailed}) << QString()
        << ErrorAuthentication << MsChapDenied;
    // pppd's log is empty here. The 19 comes out of xl2tpd's report of the exit, and that same
    // line becomes the detail.
    QTest::newRow("2: wrong password, exit from xl2tpd")
        << m2 << Unknown << true << false << false << QString() << log({Reaped19}) << ErrorAuthentication
        << Reaped19;
    QTest::newRow("2: no LNS") << m2 << Unknown << false << false << false << QString()
                               << log({Calling, MaxRetries, ClosedTimeout}) << ErrorServerUnreachable << MaxRetries;
    // Without the retries line nothing proves that the server was out of reach, so the result is
    // ErrorGeneral and the detail is the last line xl2tpd wrote.
    QTest::newRow("2: pppd never started, no retries line")
        << m2 << Unknown << false << false << false << QString() << log({Calling, ClosedTimeout}) << ErrorGeneral
        << ClosedTimeout;
    // Reaped19 belongs to a call before this one. As pppd was not started for this dial, reading
    // it would wrongly blame the password.
    QTest::newRow("2: pppd never started, an older call's exit ignored")
        << m2 << Unknown << false << false << false << QString() << log({Reaped19, Calling, MaxRetries})
        << ErrorServerUnreachable << MaxRetries;
    QTest::newRow("2: server hangs up") << m2 << 16 << true << true << false << log({LcpTerminated, ModemHangup})
                                        << QString() << ErrorPortDisconnected << LcpTerminated;
    QTest::newRow("2: server hangs up, exit from pppd's log")
        << m2 << Unknown << true << true << false << log({Connected, LcpTerminated, ModemHangup}) << QString()
        << ErrorPortDisconnected << LcpTerminated;
    // pppd's log is the same as for our own hang-up, SIGTERM included. With no hang-up asked for
    // and a reported exit of 16, it counts as a lost link with ModemHangup as the detail.
    QTest::newRow("2: server closes the call, xl2tpd TERMs pppd")
        << m2 << Unknown << true << true << false << log({Connected, SigTerm, ModemHangup})
        << log({SendingTerm, Reaped16}) << ErrorPortDisconnected << ModemHangup;
    // In mode 1 a log that ends at SigTerm gives ErrorGeneral. Here ModemHangup follows the signal
    // and decides, even with no exit reported by xl2tpd.
    QTest::newRow("2: signal then hang-up: the hang-up sets the exit")
        << m2 << Unknown << true << true << false << log({Connected, SigTerm, ModemHangup}) << QString()
        << ErrorPortDisconnected << ModemHangup;
    QTest::newRow("2: server refuses MPPE") << m2 << 10 << true << false << false
                                            << log({ChapSucceeded, MppeRefused, ConnectionTerminated}) << QString()
                                            << ErrorEncryptionRefused << MppeRefused;
    // xl2tpd reports 16, which elsewhere means a hang-up. The MPPE line in pppd's log still
    // decides.
    QTest::newRow("2: server refuses MPPE, exit unknown")
        << m2 << Unknown << true << false << false << log({ChapSucceeded, MppeRefused, ConnectionTerminated})
        << log({Reaped16}) << ErrorEncryptionRefused << MppeRefused;
    QTest::newRow("2: session already active") << m2 << Unknown << false << false << false << QString()
                                               << log({SessionActive}) << ErrorAlreadyDialing << SessionActive;
    // In mode 1 the NoControl line gives ErrorServerUnreachable. It is pptp's line, so here it is
    // passed over and a bare hang-up remains.
    QTest::newRow("2: control connection line means nothing in mode 2")
        << m2 << 16 << true << false << false << log({NoControl, ModemHangup}) << QString() << ErrorGeneral
        << ModemHangup;
    QTest::newRow("2: nothing known") << m2 << Unknown << true << false << false << QString() << QString()
                                      << ErrorGeneral << QString();
}

// Builds the ending from one row and asks for the number and the detail separately, so both
// answers are held to the same facts.
void TestDialErrors::endings()
{
    QFETCH(Strategy, mode);
    QFETCH(int, exit);
    QFETCH(bool, pppdStarted);
    QFETCH(bool, linkWasUp);
    QFETCH(bool, hangup);
    QFETCH(QString, pppdLog);
    QFETCH(QString, xl2tpdLog);
    QFETCH(int, error);
    QFETCH(QString, detail);

    DialEnding ending;
    ending.mode = mode;
    // pppdExit stays unset for Unknown. Storing -1 would hand the code under test an exit status
    // instead of the absence of one.
    if (exit != Unknown)
        ending.pppdExit = exit;
    ending.pppdStarted = pppdStarted;
    ending.linkWasUp = linkWasUp;
    ending.hangupRequested = hangup;
    ending.pppdLog = pppdLog;
    ending.xl2tpdLog = xl2tpdLog;
    // A failing QCOMPARE returns from the slot, so a row with a wrong number does not go on to
    // report its detail.
    QCOMPARE(dialErrorFor(ending), error);
    QCOMPARE(endingDetail(ending), detail);
}

// Sorts exit codes by number alone. The codes from 0 to 21 that are in neither list, 5, 10, 11,
// 15, 16, 17 and 19, depend on more than the number and have rows in endings_data.
void TestDialErrors::systemFaults_data()
{
    QTest::addColumn<int>("exit");
    QTest::addColumn<int>("error");
    for (const int code : {1, 2, 3, 4, 6, 7, 9, 18})
        QTest::addRow("exit %d", code) << code << ErrorDeviceFault;
    // 0 is here because nothing in the log explains the ending. With the peer's termination
    // logged, endings_data expects ErrorPortDisconnected for the same exit. 99 stands for a code
    // outside the run of the others.
    for (const int code : {0, 8, 12, 13, 14, 20, 21, 99})
        QTest::addRow("exit %d", code) << code << ErrorGeneral;
}

void TestDialErrors::systemFaults()
{
    QFETCH(int, exit);
    QFETCH(int, error);
    // These exits mean the same in both modes, so each of the 16 rows is checked twice.
    for (const Strategy mode : {Strategy::PptpFirst, Strategy::L2tpOnly}) {
        DialEnding ending;
        ending.mode = mode;
        ending.pppdExit = exit;
        // One log for all codes, so a difference between rows can come from the exit code alone.
        // It also gives the detail a line to find.
        ending.pppdLog = log({lines::NoDiscipline});
        QCOMPARE(dialErrorFor(ending), error);
        QCOMPARE(endingDetail(ending), lines::NoDiscipline);
    }
}

// Servers choose the text of an MS-CHAP failure and of an LCP terminate
// request, and pppd logs it after its own words; the line still reads as
// what pppd said.
void TestDialErrors::serverTextCannotPoseAsAnotherLine_data()
{
    QTest::addColumn<int>("exit");
    QTest::addColumn<QString>("pppdLog");
    QTest::addColumn<int>("error");
    // The text after the colon is CallIdTaken word for word. As a line of its own it gives
    // ErrorAlreadyDialing; behind pppd's words it must not.
    QTest::newRow("failure text naming a busy call id")
        << 19 << log({u"MS-CHAP authentication failed: Asked to allocate call id when call open"_s})
        << ErrorAuthentication;
    QTest::newRow("failure text naming a timeout")
        << 19 << log({u"MS-CHAP authentication failed: CHAP authentication timed out"_s}) << ErrorAuthentication;
    // In NoControl these words also stand behind a prefix, pptp's own, so the prefix has to be
    // told from a line of pppd. Otherwise this would read as ErrorServerUnreachable.
    QTest::newRow("terminate reason naming the control connection")
        << 16 << log({u"LCP terminated by peer (Could not open control connection to 1.2.3.4)"_s, lines::ModemHangup})
        << ErrorPortDisconnected;
    // The server required MPPE and we did not offer it: the server's words,
    // not ours, and not the refusal of encryption we required.
    QTest::newRow("terminate reason naming MPPE")
        << 16 << log({u"LCP terminated by peer (MPPE required but peer refused)"_s, lines::ModemHangup})
        << ErrorPortDisconnected;
    QTest::newRow("terminate reason naming a live pid file")
        << 16 << log({u"LCP terminated by peer (pid file /run/ppp-x.pid names live process 1)"_s, lines::ModemHangup})
        << ErrorPortDisconnected;
}

void TestDialErrors::serverTextCannotPoseAsAnotherLine()
{
    QFETCH(int, exit);
    QFETCH(QString, pppdLog);
    QFETCH(int, error);
    // The mode and the flags keep their defaults: the rows are about the exit code and the wording
    // of the log.
    DialEnding ending;
    ending.pppdExit = exit;
    ending.pppdLog = pppdLog;
    QCOMPARE(dialErrorFor(ending), error);
}

void TestDialErrors::xl2tpdReportedExit_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<int>("exit");
    QTest::newRow("one call") << log({lines::Calling, lines::SendingTerm, lines::Reaped16}) << 16;
    // The output holds 19 from an earlier call and then 16. Stopping at the first match would
    // return 19.
    QTest::newRow("the last call counts") << log({lines::Reaped19, lines::Calling, lines::Reaped16}) << 16;
    // The 9 in this line is a signal number. It must not come back as exit code 9, which
    // systemFaults_data lists as a device fault.
    QTest::newRow("killed by a signal")
        << log({u"xl2tpd[4488]: child_handler : pppd terminated for call 54280 by signal 9"_s}) << Unknown;
    QTest::newRow("none") << log({lines::Calling, lines::MaxRetries, lines::ClosedTimeout}) << Unknown;
    QTest::newRow("empty") << QString() << Unknown;
    // The line has the right form, but 4096 does not fit in 0 to 255, so it counts as no report.
    QTest::newRow("not an exit code") << log({u"xl2tpd[1]: child_handler : pppd exited for call 1 with code 4096"_s})
                                      << Unknown;
    // The closing reason holds the whole wording of an exit report. Searching for it anywhere in a
    // line would return 0, a clean exit.
    QTest::newRow("server text in another line")
        << log({u"xl2tpd[1]: Connection 0 closed to 1.2.3.4, port 1701 (pppd exited for call 1 with code 0)"_s})
        << Unknown;
}

void TestDialErrors::xl2tpdReportedExit()
{
    QFETCH(QString, output);
    QFETCH(int, exit);
    // The full name is needed: inside this slot the plain name finds the slot itself and not the
    // function under test.
    const std::optional<int> reported = nivora::dial::xl2tpdReportedExit(output);
    // Turns a missing report into -1, so that the rows can keep one int column for both outcomes.
    QCOMPARE(reported.value_or(Unknown), exit);
}

// Runs without a GUI application, so no display is needed.
QTEST_GUILESS_MAIN(TestDialErrors)
#include "tst_dial_errors.moc"
