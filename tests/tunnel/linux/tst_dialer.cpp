// SPDX-License-Identifier: MIT
// The helper's dialer against the pppd stand-in, inside namespaces of the
// test's own: both modes dial, report the link, count traffic and hang up;
// failures come back as the dial error numbers; nothing is left running.
#include "dial_errors.h"
#include "dial_fixture.h"
#include "dialer.h"
#include "link_report.h"
#include "netns_sandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <csignal>
#include <sys/stat.h>

using namespace nivora;
using namespace nivora::dial;
using namespace Qt::StringLiterals;
using nivora::test::ip;

// Needed for value<LinkStatus>() on what the signal spies record.
Q_DECLARE_METATYPE(nivora::dial::LinkStatus)
Q_DECLARE_METATYPE(nivora::dial::Strategy)

namespace {

DialerPaths testPaths(bool standinAsPppd = true)
{
    DialerPaths paths;
    if (standinAsPppd)
        paths.pppd = test::standinProgram();
    paths.hook = test::hookProgram();
    // Kept in the test's own directory. The setting made by prohibitIpsec outlasts a Dialer, so it
    // carries over to later tests unless the file is removed.
    paths.settingsFile = u"/run/nivora-test/tunnel.ini"_s;
    return paths;
}

// An entry that demands encryption. serverWithoutMppe relaxes this by setting encryptionOptional
// on top and leaves the rest as it is.
EntryProperties entryFor(Strategy mode, const QString &server)
{
    EntryProperties props;
    props.strategy = mode;
    props.deviceType = u"vpn"_s;
    // The server's address travels in the phone number field.
    props.localPhoneNumber = server;
    props.requireDataEncryption = true;
    props.requirePap = props.requireChap = props.requireMsChap = props.requireMsChap2 = true;
    props.requireEncryptedPassword = true;
    return props;
}

// Asks the dialer afresh at each call, which is what lets the QTRY macros wait for a state.
// Returning an int lets it be compared with the state and error numbers alike.
int stateOf(const Dialer &dialer, quint32 handle) { return dialer.status(handle).state; }

// Reads the kernel's own count for the interface, to check the dialer's figures against. The file
// ends in a line break, hence the trim. An interface that is gone gives 0.
quint64 counter(const QString &interfaceName, const char *which)
{
    QFile f(u"/sys/class/net/"_s + interfaceName + u"/statistics/"_s + QLatin1StringView(which));
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toULongLong() : 0;
}

} // namespace

class TestDialer : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the tests. If a check here fails, Qt Test runs none of them, so a missing
    // helper program shows up here and not as a string of timeouts.
    void initTestCase()
    {
        qRegisterMetaType<nivora::dial::LinkStatus>();
        QVERIFY(QFileInfo(test::standinProgram()).isExecutable());
        QVERIFY(QFileInfo(test::hookProgram()).isExecutable());
        // Mode 2: xl2tpd starts pppd by its fixed path.
        QVERIFY(test::bindStandinOverPppd().isEmpty());
        test::makeLan();
    }

    // Runs before every test and every data row. It restores the rule that lets a dial succeed, so
    // a test that wants another ending writes its rules afterwards.
    void init()
    {
        // Fields are parted by tabs: the user name or * for everyone, what to play, then its
        // arguments. For up these are the client address, the peer address and the name servers,
        // as the first test checks.
        test::writeStandinRules("*\tup\t10.64.0.2 10.64.0.1 10.64.0.53 10.64.0.54\n");
        // Tests compare the full list of recorded calls, so a call left over from the test before
        // would make them fail.
        QFile::remove(u"/run/nivora-standin/calls.log"_s);
    }

    // Runs after a failed test too. It ends the server, then gives dial processes up to 20 seconds
    // to go, so that one left running is blamed on the test that started it.
    void cleanup()
    {
        stopLns();
        QTRY_VERIFY_WITH_TIMEOUT(test::dialProcesses().isEmpty(), 20000);
    }

    void pptpDialUpTrafficAndHangUp()
    {
        Dialer dialer(testPaths());
        QSignalSpy changes(&dialer, &Dialer::linkChanged);
        QVERIFY(dialer.putEntry(u"1215101010123"_s, entryFor(Strategy::PptpFirst, u"127.0.0.2"_s)).ok);
        // The values hold a backslash, quotes, a space and a hash sign, each of which has a
        // meaning of its own in a pppd options file. Written there without quoting, they would
        // arrive changed or cut short.
        QVERIFY(dialer.putCredentials(u"1215101010123"_s, {u"DOMAIN\\alice \"q\""_s, u"pa ss#\\word"_s}).ok);

        // The entry lives in a root-only directory.
        const QString dir = dialer.entryDir(u"1215101010123"_s);
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(dir).constData(), &st), 0);
        // The mask keeps the permission bits and drops the file type. 0700u is unsigned like the
        // left side, as QCOMPARE wants both of one type.
        QCOMPARE(st.st_mode & 0777, 0700u);

        // A good result means that the dial has begun. Whether it succeeds shows later in the
        // state kept under the handle.
        const DialStart start = dialer.dial(u"1215101010123"_s);
        QVERIFY2(start.result.ok, qPrintable(start.result.error));
        QVERIFY(start.handle != 0);
        // Waits with the event loop running. The dialer hears of its processes and reports through
        // that loop, so a plain sleep here would see no progress.
        QTRY_COMPARE_WITH_TIMEOUT(stateOf(dialer, start.handle), StateConnected, 10000);

        const LinkStatus up = dialer.status(start.handle);
        QCOMPARE(up.clientAddress, u"10.64.0.2"_s);
        QCOMPARE(up.peerAddress, u"10.64.0.1"_s);
        QCOMPARE(up.serverAddress, u"127.0.0.2"_s);
        // The third and fourth addresses of the rule, in that order.
        QCOMPARE(up.dnsServers, QStringList({u"10.64.0.53"_s, u"10.64.0.54"_s}));
        QVERIFY(up.interfaceName.startsWith(u"ppp"_s));
        // Connected was announced, after the dialling states.
        QVERIFY(!changes.isEmpty());
        // The last announcement must agree with what status() returns, or a listener would be left
        // with an older state.
        QCOMPARE(changes.last().at(0).value<LinkStatus>().state, StateConnected);
        // The credentials reached pppd exactly, and left the disk once it was up.
        QCOMPARE(test::standinCallField(u"user"_s), QStringList{u"DOMAIN\\alice \"q\""_s});
        // One element, so pppd ran once, and the password is the one given above to the last
        // character.
        QCOMPARE(test::standinCallField(u"password"_s), QStringList{u"pa ss#\\word"_s});
        QVERIFY(!QFile::exists(dir + u"/options"_s));
        QCOMPARE(dialer.activeLinks().size(), 1);

        // Traffic through the link moves the counters the status reports.
        QByteArray out;
        // The -I option ties the pings to the link's interface, so they are counted there and
        // cannot leave by another route.
        QCOMPARE(test::runProgram(u"ping"_s, {u"-c"_s, u"3"_s, u"-i"_s, u"0.2"_s, u"-W"_s, u"2"_s, u"-I"_s,
                                              up.interfaceName, u"10.64.0.1"_s},
                                  &out),
                 0);
        const LinkStatus moved = dialer.status(start.handle);
        // A default ping carries 56 data bytes, 8 of ICMP header and 20 of IP header, which makes
        // 84, so three of them come to 252 bytes. The check is a lower bound because other packets
        // may be counted as well.
        QVERIFY(moved.bytesSent >= 3 * 84);
        QVERIFY(moved.bytesReceived >= 3 * 84);
        QCOMPARE(moved.bytesSent, counter(up.interfaceName, "tx_bytes"));

        QVERIFY(dialer.hangUp(start.handle).ok);
        QTRY_COMPARE_WITH_TIMEOUT(stateOf(dialer, start.handle), StateDisconnected, 10000);
        // Checked without waiting: Disconnected may be announced only once pppd is gone, so a
        // caller can rely on it.
        QVERIFY(test::dialProcesses().isEmpty());
        QVERIFY(!QFile::exists(u"/run/ppp-1215101010123.pid"_s));
        QVERIFY(!QFileInfo::exists(u"/sys/class/net/"_s + up.interfaceName));
        QVERIFY(dialer.activeLinks().isEmpty());

        // Hanging up leaves the entry in place. It takes this call to remove its directory and its
        // name.
        QVERIFY(dialer.deleteEntry(u"1215101010123"_s).ok);
        QVERIFY(!QFileInfo::exists(dir));
        QVERIFY(dialer.entryNames().isEmpty());
    }

    void linkUpIsHeardWithoutPolling()
    {
        // With polling all but off, the hook's report alone brings the link up.
        Dialer dialer(testPaths());
        // One hour, in milliseconds, against a wait of 10 seconds below: a poll cannot be what
        // brings the link up.
        dialer.setPollInterval(3600 * 1000);
        QVERIFY(dialer.putEntry(u"1215101010124"_s, entryFor(Strategy::PptpFirst, u"127.0.0.2"_s)).ok);
        QVERIFY(dialer.putCredentials(u"1215101010124"_s, {u"alice"_s, u"secret"_s}).ok);
        const DialStart start = dialer.dial(u"1215101010124"_s);
        QVERIFY2(start.result.ok, qPrintable(start.result.error));
        QTRY_COMPARE_WITH_TIMEOUT(stateOf(dialer, start.handle), StateConnected, 10000);
        // Polling comes back for the hang-up, since this test is about hearing the link come up.
        // The ending has a test of its own.
        dialer.setPollInterval(200);
        QVERIFY(dialer.hangUp(start.handle).ok);
        QTRY_COMPARE_WITH_TIMEOUT(stateOf(dialer, start.handle), StateDisconnected, 10000);
    }

    // A link that is up is not polled but for a slow safety poll (here
    // none within the test): what ends it is heard as it happens, whichever
    // way it ends, in either mode.
    void linkEndingIsHeardWithoutPolling_data()
    {
        QTest::addColumn<Strategy>("mode");
        QTest::addColumn<QString>("ending");
        QTest::addColumn<int>("expected"); // 0: any ending
        // Two modes with three endings each make six rows. The mode is part of the row name, so
        // that a failure tells which one it was.
        for (const Strategy mode : {Strategy::PptpFirst, Strategy::L2tpOnly}) {
            const char *m = mode == Strategy::PptpFirst ? "mode 1" : "mode 2";
            QTest::addRow("%s, pppd killed", m) << mode << u"kill"_s << 0;
            QTest::addRow("%s, the hook's down report", m) << mode << u"report"_s << ErrorPortDisconnected;
            QTest::addRow("%s, the interface removed", m) << mode << u"interface"_s << ErrorPortDisconnected;
        }
    }

    void linkEndingIsHeardWithoutPolling()
    {
        QFETCH(Strategy, mode);
        QFETCH(QString, ending);
        QFETCH(int, expected);
        const bool l2tp = mode == Strategy::L2tpOnly;
        if (l2tp)
            startLns();
        Dialer dialer(testPaths(!l2tp));
        // Slows the poll of a link that is up. The ordinary poll interval keeps its default, so
        // the dialling itself goes on as usual.
        dialer.setSafetyPollInterval(3600 * 1000);
        // Mode 2's setting goes with the test: the next ones start without it.
        const auto forget = qScopeGuard([] { QFile::remove(u"/run/nivora-test/tunnel.ini"_s); });
        QVERIFY(dialer.prohibitIpsec().ok);
        // Mode 2 dials the L2TP server that startLns has put on loopback.
        QVERIFY(dialer.putEntry(u"e6"_s, entryFor(mode, l2tp ? u"127.0.0.1"_s : u"127.0.0.2"_s)).ok);
        QVERIFY(dialer.putCredentials(u"e6"_s, {u"bob"_s, u"secret"_s}).ok);
        const DialStart start = dialer.dial(u"e6"_s);
        QVERIFY2(start.result.ok, qPrintable(start.result.error));
        QTRY_COMPARE_WITH_TIMEOUT(stateOf(dialer, start.handle), StateConnected, 15000);
        const LinkStatus up = dialer.status(start.handle);
        // Exactly one process is expected in mode 2 too, so its pid is that of pppd and can be
        // killed below.
        const QList<pid_t> pppd = test::dialProcesses();
        QCOMPARE(pppd.size(), 1);

        if (ending == u"kill") {
            // SIGKILL cannot be caught, so pppd gets no chance to log, run its hook or remove its
            // pid file. The dialer has to notice the death of the process itself.
            QCOMPARE(::kill(pppd.first(), SIGKILL), 0); // no ip-down, no word from it
        } else if (ending == u"report") {
            // What the hook leaves at ip-down, while pppd itself goes on.
            LinkReport down;
            // Carries the link's own name and addresses, so that it reads as a report about this
            // link.
            down.interfaceName = up.interfaceName.toStdString();
            down.local = up.clientAddress.toStdString();
            down.remote = up.peerAddress.toStdString();
            const QString report = dialer.entryDir(u"e6"_s) + u"/link"_s;
            // Written beside the real name and renamed over it. A rename within a directory is
            // atomic, so the dialer finds the old report or the whole new one, never half of it.
            QFile file(report + u".new"_s);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray::fromStdString(formatLinkReport(down)));
            file.close();
            QVERIFY(::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(report).constData())
                    == 0);
        } else {
            ip({u"link"_s, u"del"_s, up.interfaceName});
        }
        // Long before the safety poll would have looked.
        QTRY_VERIFY_WITH_TIMEOUT(stateOf(dialer, start.handle) != StateConnected, 10000);
        // Leaving Connected is not enough. Nobody asked for this ending, so it has to be an error
        // and not a plain disconnect.
        const int state = stateOf(dialer, start.handle);
        QVERIFY2(isErrorState(state), qPrintable(QString::number(state)));
        if (expected)
            QCOMPARE(state, expected);
        // After a bare down report pppd is still running, and the dialer has to end it too.
        QTRY_VERIFY_WITH_TIMEOUT(test::dialProcesses().isEmpty(), 10000);
        dialer.shutdown();
    }

    // Each ending the stand-in plays, as pppd ends, maps to its number.
    void pptpFailures_data()
    {
        // The expected numbers are written as digits. A change to the value of a named error would
        // therefore fail here.
        QTest::addColumn<QByteArray>("rule");
        QTest::addColumn<int>("expected");
        // The real pptp against a port where nothing listens.
        QTest::newRow("server not answering") << QByteArray("*\tpty") << 800;
        // For exit, the third field is the status and the fourth holds the log lines, parted by a
        // bar. This rule logs two lines and leaves with 19.
        QTest::newRow("wrong password") << QByteArray("*\texit\t19\tMS-CHAP authentication failed: Access denied|"
                                                      "CHAP authentication failed")
                                        << 691;
        QTest::newRow("server did not authenticate")
            << QByteArray("*\texit\t19\tCHAP authentication timed out") << 930;
        QTest::newRow("GRE blocked") << QByteArray("*\texit\t16\tLCP: timeout sending Config-Requests|Modem hangup")
                                     << 619;
        QTest::newRow("option fault") << QByteArray("*\texit\t2\tIn file x: unrecognized option 'y'") << 633;
        // The link comes up first and is then dropped, so this row goes through Connected, unlike
        // the ones above.
        QTest::newRow("peer hung up after up") << QByteArray("*\tupdrop\t10.64.0.2 10.64.0.1 300") << 619;
    }

    void pptpFailures()
    {
        QFETCH(QByteArray, rule);
        QFETCH(int, expected);
        test::writeStandinRules(rule + '\n');
        Dialer dialer(testPaths());
        QVERIFY(dialer.putEntry(u"e1"_s, entryFor(Strategy::PptpFirst, u"127.0.0.2"_s)).ok);
        QVERIFY(dialer.putCredentials(u"e1"_s, {u"bob"_s, u"secret"_s}).ok);
        const DialStart start = dialer.dial(u"e1"_s);
        QVERIFY(start.result.ok);
        // Waits for an error of whatever kind and compares afterwards. A wrong number then fails
        // at once and shows its value, where waiting for the right one would run into the timeout.
        QTRY_VERIFY_WITH_TIMEOUT(isErrorState(stateOf(dialer, start.handle)), 15000);
        QCOMPARE(stateOf(dialer, start.handle), expected);
        QVERIFY(dialer.activeLinks().isEmpty());
    }

    // A failed dial's log outlives its entry, in memory and in its file,
    // without the dial password, even where pppd showed it (an
    // administrator's "debug show-password" in /etc/ppp/options). A link
    // planted at the file is not written through. The dial that runs shows
    // its log so far.
    void dialLogKeptWithoutSecrets_data()
    {
        QTest::addColumn<bool>("planted");
        QTest::newRow("the file") << false;
        QTest::newRow("a symbolic link at the file") << true;
    }

    void dialLogKeptWithoutSecrets()
    {
        QFETCH(bool, planted);
        // Has to match the text in the rules below, which are plain bytes and do not take it from
        // here.
        const QString password = u"Dial-Pw!7"_s;
        // The password appears twice, once quoted in a protocol trace and once bare in a sentence,
        // so removing just the quoted form would not pass.
        test::writeStandinRules("*\texit\t19\tsent [PAP AuthReq id=0x1 user=\"demo\" password=\"Dial-Pw!7\"]|"
                                "secret Dial-Pw!7 for demo|PAP authentication failed\n");
        const QString dir = u"/run/nivora-test/log"_s;
        // Starts from an empty directory, so that the log read at the end cannot come from the row
        // before.
        QVERIFY(QDir(dir).removeRecursively() && QDir().mkpath(dir));
        const QString victim = u"/run/nivora-test/victim"_s;
        QFile::remove(victim);
        DialerPaths paths = testPaths();
        paths.lastDialLog = dir + u"/last-dial.log"_s;
        if (planted) {
            QFile v(victim);
            QVERIFY(v.open(QIODevice::WriteOnly));
            v.write("precious\n");
            v.close();
            // The link carries the log's name and leads to the victim, whose content shows later
            // whether it was written through.
            QVERIFY(QFile::link(victim, paths.lastDialLog));
        }
        Dialer dialer(paths);
        // Nothing has been dialled yet. In the planted row the path already leads to a file with
        // text in it, and that text must not be taken for a log.
        QCOMPARE(dialer.lastDialLog().text, QString());
        QVERIFY(dialer.putEntry(u"e6"_s, entryFor(Strategy::PptpFirst, u"127.0.0.2"_s)).ok);
        QVERIFY(dialer.putCredentials(u"e6"_s, {u"demo"_s, password}).ok);
        const DialStart start = dialer.dial(u"e6"_s);
        QVERIFY(start.result.ok);
        QTRY_COMPARE_WITH_TIMEOUT(stateOf(dialer, start.handle), 691, 15000);
        // Deleted before the log is read, so the text below cannot come from the entry's own
        // directory.
        QVERIFY(dialer.deleteEntry(u"e6"_s).ok);
        QVERIFY(!QFileInfo::exists(dialer.entryDir(u"e6"_s)));

        const DialLog log = dialer.lastDialLog();
        QCOMPARE(log.entryName, u"e6"_s);
        QVERIFY(!log.live);
        QVERIFY2(log.text.contains(u"PAP authentication failed"_s), qPrintable(log.text));
        QVERIFY2(!log.text.contains(password), qPrintable(log.text));
        QFile kept(paths.lastDialLog);
        if (planted) {
            // The link must still be there as a link: the dialer neither followed it nor put its
            // own file in its place. The log in memory was complete all the same.
            QVERIFY(QFileInfo(paths.lastDialLog).isSymLink());
            QFile v(victim);
            QVERIFY(v.open(QIODevice::ReadOnly));
            QCOMPARE(v.readAll(), QByteArray("precious\n"));
        } else {
            QVERIFY(kept.open(QIODevice::ReadOnly));
            const QByteArray text = kept.readAll();
            QVERIFY(text.contains("PAP authentication failed") && !text.contains(password.toUtf8()));
            // Others may not read the file, and neither they nor the group may write it. Whether
            // the group may read is left open.
            QCOMPARE(kept.permissions() & (QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                     QFile::Permissions());
        }

        // A dial that runs: its log so far.
        test::writeStandinRules("*\tup\t10.64.0.2 10.64.0.1\n");
        // A new entry on the same dialer: its log has to take the place of the failed dial's as
        // the last one.
        QVERIFY(dialer.putEntry(u"e7"_s, entryFor(Strategy::PptpFirst, u"127.0.0.2"_s)).ok);
        QVERIFY(dialer.putCredentials(u"e7"_s, {u"demo"_s, password}).ok);
        const DialStart up = dialer.dial(u"e7"_s);
        QTRY_COMPARE_WITH_TIMEOUT(stateOf(dialer, up.handle), StateConnected, 10000);
        const DialLog live = dialer.lastDialLog();
        QCOMPARE(live.entryName, u"e7"_s);
        QVERIFY(live.live);
        // The two spaces after local are part of the line in the log and have to stay.
        QVERIFY2(live.text.contains(u"local  IP address 10.64.0.2"_s), qPrintable(live.text));
        QVERIFY(dialer.hangUp(up.handle).ok);
        QTRY_COMPARE_WITH_TIMEOUT(stateOf(dialer, up.handle), StateDisconnected, 10000);
    }

    // Outside values never reach pppd's shell or files unchecked.
    void hostileValuesAreRefused_data()
    {
        // The last column tells whether putCredentials takes the values. An odd server is accepted
        // there and has to be refused by dial() instead, so those two rows go one step further.
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("entryAccepted");
        QTest::newRow("command in the server") << u"127.0.0.2;touch /run/pwned"_s << u"bob"_s << u"x"_s << true;
        QTest::newRow("host name as server") << u"$(touch /run/pwned)"_s << u"bob"_s << u"x"_s << true;
        QTest::newRow("newline in the user") << u"127.0.0.2"_s << u"bob\nnoauth"_s << u"x"_s << false;
        QTest::newRow("NUL in the password") << u"127.0.0.2"_s << u"bob"_s << QString(u"a\0b"_s) << false;
        QTest::newRow("256-byte password") << u"127.0.0.2"_s << u"bob"_s << QString(256, u'p') << false;
    }

    // Every row stores its entry first, whatever the server says. The refusal has to come later,
    // but before a process is started.
    void hostileValuesAreRefused()
    {
        QFETCH(QString, server);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(bool, entryAccepted);
        Dialer dialer(testPaths());
        QVERIFY(dialer.putEntry(u"e3"_s, entryFor(Strategy::PptpFirst, server)).ok);
        const bool credentialsTaken = dialer.putCredentials(u"e3"_s, {user, password}).ok;
        // Both directions count: odd credentials must be refused, and the plain ones in the server
        // rows must be taken, or the check on dial() would be skipped unnoticed.
        QCOMPARE(credentialsTaken, entryAccepted);
        if (credentialsTaken)
            QVERIFY(!dialer.dial(u"e3"_s).result.ok);
        QVERIFY(test::dialProcesses().isEmpty());
        // This file would exist if a shell had run the server value.
        QVERIFY(!QFile::exists(u"/run/pwned"_s));
        // An entry's name becomes part of paths such as its directory and /run/ppp-NAME.pid. A
        // step up the tree, a space, 33 letters and an empty name are all refused.
        for (const QString &name : {u"../x"_s, u"a b"_s, QString(33, u'a'), QString()})
            QVERIFY(!dialer.putEntry(name, entryFor(Strategy::PptpFirst, u"127.0.0.2"_s)).ok);
    }

    // A pppd that ignores the hang-up is killed a while later, without
    // anybody waiting for it.
    void stubbornPppdIsKilled()
    {
        test::writeStandinRules("*\tstubborn\n");
        Dialer dialer(testPaths());
        // One second in place of the default, so the kill falls well inside the wait below and
        // well after the check that pppd has survived.
        dialer.setKillAfter(1000);
        QVERIFY(dialer.putEntry(u"e5"_s, entryFor(Strategy::PptpFirst, u"127.0.0.2"_s)).ok);
        QVERIFY(dialer.putCredentials(u"e5"_s, {u"bob"_s, u"secret"_s}).ok);
        const DialStart start = dialer.dial(u"e5"_s);
        QVERIFY(start.result.ok);
        // Settled: its pid file is written and its signals are set up.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(u"/run/ppp-e5.pid"_s), 5000);
        QTest::qWait(200);
        QVERIFY(dialer.hangUp(start.handle).ok);
        // 300 ms is short of the 1000 ms after which pppd is killed, so a process alive at this
        // point has outlived the SIGTERM.
        QTest::qWait(300);
        QVERIFY(!test::dialProcesses().isEmpty()); // SIGTERM did nothing
        // hangUp() returned long before this. The kill comes from the running event loop, and
        // Disconnected follows when the process has died.
        QTRY_COMPARE_WITH_TIMEOUT(stateOf(dialer, start.handle), StateDisconnected, 10000);
        QVERIFY(test::dialProcesses().isEmpty());
    }

    // The helper going away ends its dials and removes the entries.
    void shutdownEndsEverything()
    {
        // This dial does not come up, so shutdown() is tried on one still under way.
        test::writeStandinRules("*\thang\n");
        Dialer dialer(testPaths());
        QVERIFY(dialer.putEntry(u"e4"_s, entryFor(Strategy::PptpFirst, u"127.0.0.2"_s)).ok);
        QVERIFY(dialer.putCredentials(u"e4"_s, {u"bob"_s, u"secret"_s}).ok);
        QVERIFY(dialer.dial(u"e4"_s).result.ok);
        // Without this wait shutdown() could run before pppd exists, and the test would prove
        // nothing.
        QTRY_VERIFY_WITH_TIMEOUT(!test::dialProcesses().isEmpty(), 5000);
        dialer.shutdown();
        // No waiting here: shutdown() has to return with the processes already gone, as the helper
        // may exit right after it.
        QVERIFY(test::dialProcesses().isEmpty());
        QVERIFY(!QFileInfo::exists(u"/run/razuvudivir/entries"_s));
    }

    // A pppd an earlier helper left behind is ended by the next one.
    void recoverEndsLeftovers()
    {
        test::writeStandinRules("*\thang\n");
        // Lays out by hand what a helper that died would leave: the entry's directory, its options
        // file and a pppd still running from it.
        QDir().mkpath(u"/run/razuvudivir/entries/left1"_s);
        QFile options(u"/run/razuvudivir/entries/left1/options"_s);
        QVERIFY(options.open(QIODevice::WriteOnly));
        // The linkname is what gives the pid file its name, /run/ppp-left1.pid, and it matches the
        // name of the directory.
        options.write("user left\nlinkname left1\n");
        options.close();
        QProcess leftover;
        leftover.start(test::standinProgram(), {u"file"_s, u"/run/razuvudivir/entries/left1/options"_s});
        QVERIFY(leftover.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(u"/run/ppp-left1.pid"_s), 5000);
        // This dialer did not start the process and has no handle for it. It can find it just
        // through what is on disk and in the process list.
        Dialer dialer(testPaths());
        dialer.recover();
        QVERIFY(leftover.waitForFinished(5000));
        QVERIFY(!QFileInfo::exists(u"/run/razuvudivir/entries/left1"_s));
    }

    // Mode 2: the private xl2tpd dials a real xl2tpd on loopback; xl2tpd
    // starts /usr/sbin/pppd, which is the stand-in in this mount namespace.
    void l2tpDialUpAndHangUp()
    {
        startLns();
        Dialer dialer(testPaths(false));
        QVERIFY(dialer.tunnelServiceAvailable());
        // Holds because the test of link endings removes the settings file when it is done. Tests
        // run in the order of their declaration, so one placed before this that leaves the setting
        // behind would break it.
        QVERIFY(!dialer.ipsecProhibited());
        QVERIFY(dialer.putEntry(u"l2"_s, entryFor(Strategy::L2tpOnly, u"127.0.0.1"_s)).ok);
        QVERIFY(dialer.putCredentials(u"l2"_s, {u"carol"_s, u"secret"_s}).ok);
        // Not without the setting first.
        QVERIFY(!dialer.dial(u"l2"_s).result.ok);
        // The same dial that was refused a moment ago goes through after this call, with nothing
        // else changed.
        QVERIFY(dialer.prohibitIpsec().ok);
        QVERIFY(dialer.ipsecProhibited());

        const DialStart start = dialer.dial(u"l2"_s);
        QVERIFY2(start.result.ok, qPrintable(start.result.error));
        QTRY_COMPARE_WITH_TIMEOUT(stateOf(dialer, start.handle), StateConnected, 15000);
        QCOMPARE(dialer.status(start.handle).clientAddress, u"10.64.0.2"_s);

        QVERIFY(dialer.hangUp(start.handle).ok);
        QTRY_COMPARE_WITH_TIMEOUT(stateOf(dialer, start.handle), StateDisconnected, 15000);
        // The link's processes go with the hang-up, but the private xl2tpd stays, as the next
        // check shows.
        QTRY_VERIFY_WITH_TIMEOUT(test::dialProcesses().isEmpty(), 10000);

        // Restarting the tunnel service: found by its command line, ended,
        // and started again with its configuration.
        const QList<pid_t> before = test::processesWith("/run/razuvudivir/xl2tpd/xl2tpd.conf");
        // The path of the configuration file tells the private xl2tpd from the server one that
        // this test runs beside it.
        QCOMPARE(before.size(), 1);
        QVERIFY(dialer.stopTunnelService());
        QVERIFY(test::processesWith("/run/razuvudivir/xl2tpd/xl2tpd.conf").isEmpty());
        // Returns false because nothing was left to stop.
        QVERIFY(!dialer.stopTunnelService());
        QVERIFY(dialer.startTunnelService().ok);
        const QList<pid_t> after = test::processesWith("/run/razuvudivir/xl2tpd/xl2tpd.conf");
        QCOMPARE(after.size(), 1);
        // Another pid proves a new process. The count of one alone would also fit a service that
        // had never been stopped.
        QVERIFY(after != before);
        dialer.shutdown();
        QVERIFY(test::processesWith("/run/razuvudivir/xl2tpd/xl2tpd.conf").isEmpty());
    }

    // Encryption the entry only wishes for: the server's refusal of MPPE
    // brings a second attempt without it, inside the same dial; encryption
    // it requires ends the dial with its own error.
    void serverWithoutMppe_data()
    {
        QTest::addColumn<Strategy>("mode");
        QTest::addColumn<bool>("optional");
        QTest::newRow("mode 1, optional") << Strategy::PptpFirst << true;
        QTest::newRow("mode 1, required") << Strategy::PptpFirst << false;
        QTest::newRow("mode 2, optional") << Strategy::L2tpOnly << true;
        QTest::newRow("mode 2, required") << Strategy::L2tpOnly << false;
    }

    void serverWithoutMppe()
    {
        QFETCH(Strategy, mode);
        QFETCH(bool, optional);
        // This rule lets pppd fail while MPPE is required and come up when it is not, so one rule
        // serves both attempts.
        test::writeStandinRules("*\tnomppe\t10.64.0.2 10.64.0.1\n");
        const bool l2tp = mode == Strategy::L2tpOnly;
        if (l2tp)
            startLns();
        Dialer dialer(testPaths(!l2tp));
        // Set up before the dial, so that no change is missed when the whole list is gone through
        // below.
        QSignalSpy changes(&dialer, &Dialer::linkChanged);
        QVERIFY(dialer.prohibitIpsec().ok);
        EntryProperties props = entryFor(mode, u"127.0.0.1"_s);
        // Set on top of requireDataEncryption, which stays true, so the first attempt asks for
        // MPPE in every row.
        props.encryptionOptional = optional;
        QVERIFY(dialer.putEntry(u"m1"_s, props).ok);
        QVERIFY(dialer.putCredentials(u"m1"_s, {u"erin"_s, u"secret"_s}).ok);
        const DialStart start = dialer.dial(u"m1"_s);
        QVERIFY2(start.result.ok, qPrintable(start.result.error));
        // Waits for either outcome, so a row that ends the wrong way fails at once on the
        // comparison below.
        QTRY_VERIFY_WITH_TIMEOUT(stateOf(dialer, start.handle) == StateConnected
                                     || isErrorState(stateOf(dialer, start.handle)),
                                 15000);
        if (optional) {
            QCOMPARE(stateOf(dialer, start.handle), StateConnected);
            // Two runs of pppd, the first with MPPE required and the second without. The user list
            // below shows that the second was given the same credentials.
            QCOMPARE(test::standinCallFlag(u"require_mppe"_s), QList<bool>({true, false}));
            QCOMPARE(test::standinCallField(u"user"_s), QStringList({u"erin"_s, u"erin"_s}));
            // One dial as far as anyone listening can tell: no ending in between.
            for (const QList<QVariant> &change : std::as_const(changes))
                QVERIFY(!isErrorState(change.at(0).value<LinkStatus>().state));
            // The second attempt needs an options file again, and that one must be removed as
            // well.
            QVERIFY(!QFile::exists(dialer.entryDir(u"m1"_s) + u"/options"_s));
            QVERIFY(dialer.hangUp(start.handle).ok);
            QTRY_COMPARE_WITH_TIMEOUT(stateOf(dialer, start.handle), StateDisconnected, 15000);
        } else {
            QCOMPARE(stateOf(dialer, start.handle), ErrorEncryptionRefused);
            // A single run: where encryption is required there must be no second attempt without
            // it.
            QCOMPARE(test::standinCallFlag(u"require_mppe"_s), QList<bool>({true}));
            QCOMPARE(dialer.status(start.handle).detail, u"MPPE required but peer refused"_s);
        }
        QTRY_VERIFY_WITH_TIMEOUT(test::dialProcesses().isEmpty(), 10000);
        dialer.shutdown();
    }

    void l2tpWrongPassword()
    {
        // Names a user instead of *, so it plays for mallory alone. The rules written by init()
        // are gone, as each write replaces them.
        test::writeStandinRules("mallory\texit\t19\tMS-CHAP authentication failed: Access denied\n");
        startLns();
        Dialer dialer(testPaths(false));
        QVERIFY(dialer.prohibitIpsec().ok);
        QVERIFY(dialer.putEntry(u"l3"_s, entryFor(Strategy::L2tpOnly, u"127.0.0.1"_s)).ok);
        QVERIFY(dialer.putCredentials(u"l3"_s, {u"mallory"_s, u"wrong"_s}).ok);
        const DialStart start = dialer.dial(u"l3"_s);
        QVERIFY(start.result.ok);
        QTRY_VERIFY_WITH_TIMEOUT(isErrorState(stateOf(dialer, start.handle)), 15000);
        // The same number as for a wrong password in mode 1, although here pppd was started by
        // xl2tpd and not by the dialer.
        QCOMPARE(stateOf(dialer, start.handle), 691);
        dialer.shutdown();
    }

private:
    // The L2TP server side: a real xl2tpd on UDP 1701.
    QProcess m_lns;

    // Keeps the server in a member, so that cleanup() can end it even when a test has returned
    // early on a failed check.
    void startLns() { QVERIFY(test::startL2tpServer(m_lns)); }

    // Called after every test, also after those that did not start a server.
    void stopLns() { test::stopL2tpServer(m_lns); }
};

NIVORA_NAMESPACE_TEST_MAIN(TestDialer)
#include "tst_dialer.moc"
