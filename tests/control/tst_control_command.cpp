// SPDX-License-Identifier: MIT
// The command line's control commands as a script meets them: the built
// `nivora` run against a fake client on a private session bus, each case
// with its exit status, what it says, and what the client was asked. The
// fake answers as it is told and then changes its state step by step, as a
// dial would. Also the JSON's documented shape.
#include "control_command.h"
#include "control_output.h"
#include "control_service.h"
#include "fake_control_target.h"
#include "private_bus.h"
#include "pumped_process.h"

#include <QDBusConnectionInterface>
#include <QProcess>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <memory>
#include <vector>

using namespace nivora;
using namespace nivora::control;
using namespace nivora::test;
using namespace Qt::StringLiterals;

namespace {

using Step = FakeControlTarget::Step;

// The line a case starts on. The "comes up" script ends on another one, 上海电信2 in mode 2, so a
// command that reports the connected line from the starting state is caught.
const ChosenLine Shanghai{u"华东电信"_s, u"上海电信1"_s, 1};
// The fields run serial, code, text, English text, details; jsonShape reads them back under those
// keys. Both the "fails" script and jsonShape use it.
const FailureNote Refused691{1, 691, u"错误：691 用户名和密码无法验证"_s, u"Error:691 Username or password cannot be verified"_s,
                             u"CHAP authentication failed"_s};

// How the fake client goes on after a started command.
QList<Step> script(const QString &name)
{
    // Shared first step of the dials, so the phase passes through Connecting before it settles.
    const Step connecting = [](ControlSnapshot &s) { s.state = ConnectionPhase::Connecting; };
    // Phase and line change in one step, so no announcement can show Connected with the old line
    // still in place.
    if (name == u"comes up")
        return {connecting, [](ControlSnapshot &s) {
                    s.state = ConnectionPhase::Connected;
                    s.line = {u"华东电信"_s, u"上海电信2"_s, 2};
                }};
    // The error is set while the phase is still Connecting, and the drop to Disconnected follows
    // as a step of its own. The reason is therefore there before the phase that ends the wait.
    if (name == u"fails")
        return {connecting, [](ControlSnapshot &s) { s.lastError = Refused691; },
                [](ControlSnapshot &s) { s.state = ConnectionPhase::Disconnected; }};
    // No step ends the dial, so a waiting command can end by its own time-out and nothing else.
    if (name == u"stays connecting")
        return {connecting};
    if (name == u"goes down")
        return {[](ControlSnapshot &s) { s.state = ConnectionPhase::Disconnecting; },
                [](ControlSnapshot &s) { s.state = ConnectionPhase::Disconnected; }};
    // latencyTest holds running, measured and lines. Running stays true at 2 of 2, so a waiting
    // command has to see the end in the counts and not in the flag.
    if (name == u"measures all")
        return {[](ControlSnapshot &s) { s.latencyTest = {true, 0, 2}; },
                [](ControlSnapshot &s) { s.latencyTest = {true, 1, 2}; },
                [](ControlSnapshot &s) { s.latencyTest = {true, 2, 2}; }};
    // Here the flag drops with 1 of 2 measured: the test is over but incomplete, which the command
    // must report as a failure.
    if (name == u"stops short")
        return {[](ControlSnapshot &s) { s.latencyTest = {true, 0, 2}; },
                [](ControlSnapshot &s) { s.latencyTest = {true, 1, 2}; },
                [](ControlSnapshot &s) { s.latencyTest = {false, 1, 2}; }};
    // The empty name lands here and means that nothing changes after the answer. So does a name
    // that matches none of the above, so a new script needs its own branch.
    return {};
}

} // namespace

// One private bus serves the whole run, while each case builds its own target and service on it.
// The service runs in the test's thread, so waiting for a child process must keep the event loop
// turning or the child gets no answer.
class TestControlCommand : public QObject
{
    Q_OBJECT

    PrivateBus m_bus;
    // Every case's service on one connection: the name one case gives back
    // is free before the next case asks for it.
    QDBusConnection m_serviceBus{QString()};

private slots:
    void initTestCase()
    {
        // An empty string means that the bus is up; anything else is the reason it is not, shown
        // as the failure message.
        const QString error = m_bus.start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // Replaces the unconnected placeholder the member was built with. The connection outlives
        // the cases, and each service is published on it in turn.
        m_serviceBus = m_bus.connect(u"service"_s);
        QVERIFY(m_serviceBus.isConnected());
    }

    void exitStatuses_data()
    {
        // The columns must stay in the order in which the row helper streams its values and with
        // the same types, since Qt Test checks both.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("clientRuns");
        QTest::addColumn<QString>("startState"); // "disconnected", "connected", "logged out"
        QTest::addColumn<int>("refusal");        // -1: the command starts
        // Names a list in script(). It is played only if the command is not refused, because the
        // fake skips its steps when its answer is a refusal.
        QTest::addColumn<QString>("then");       // the fake's script afterwards
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("says");       // in standard output, or else in standard error
        QTest::addColumn<QStringList>("asked");

        const QString d = u"disconnected"_s, c = u"connected"_s;
        const int none = -1;
        // Fills one row with typed parameters, so a misplaced argument is mostly caught by the
        // compiler. The exit status goes in as an int to suit its column.
        auto row = [](const char *name, const QStringList &args, bool runs, const QString &start, int refusal,
                      const QString &then, ControlExit status, const QString &says, const QStringList &asked) {
            QTest::newRow(name) << args << runs << start << refusal << then << int(status) << says << asked;
        };
        using E = ControlExit;
        row("status, no client", {u"status"_s}, false, d, none, {}, E::NoClient,
            u"no Nivora client is running in this session"_s, {});
        row("status", {u"status"_s}, true, c, none, {}, E::Done, u"state:        connected"_s, {});
        row("status before the login", {u"status"_s}, true, u"logged out"_s, none, {}, E::Done,
            u"logged in:    no"_s, {});
        // Without --wait the command is done once the dial has started: it says "connecting"
        // although the script goes on to Connected. The three options must arrive unchanged as
        // 华东电信|上海电信2|2.
        row("connect", {u"connect"_s, u"--area"_s, u"华东电信"_s, u"--line"_s, u"上海电信2"_s, u"--mode"_s, u"2"_s},
            true, d, none, u"comes up"_s, E::Done, u"connecting"_s, {u"Connect 华东电信|上海电信2|2"_s});
        // With no options the client is sent empty names and mode 0, hence "Connect ||0". The line
        // printed is the one the script switched to, not Shanghai.
        row("connect --wait, comes up", {u"connect"_s, u"--wait"_s}, true, d, none, u"comes up"_s, E::Done,
            u"connected: 华东电信 / 上海电信2, mode 2"_s, {u"Connect ||0"_s});
        // The complaint joins three fields of the error: its text, its code in brackets and its
        // details after the colon.
        row("connect --wait, the dial fails", {u"connect"_s, u"--wait"_s}, true, d, none, u"fails"_s, E::Failed,
            u"错误：691 用户名和密码无法验证 (error 691): CHAP authentication failed"_s, {u"Connect ||0"_s});
        // The time-out is cut to one second to keep the case short. The message names both the
        // limit and the phase the dial was still in.
        row("connect --wait, never up", {u"connect"_s, u"--wait"_s, u"--timeout"_s, u"1"_s}, true, d, none,
            u"stays connecting"_s, E::TimedOut, u"not connected after 1 s (connecting)"_s, {u"Connect ||0"_s});
        row("connect before the login", {u"connect"_s}, true, u"logged out"_s, int(Refusal::NotLoggedIn), {},
            E::Refused, u"the window's words"_s, {u"Connect ||0"_s});
        row("connect while connecting", {u"connect"_s, u"--wait"_s}, true, d, int(Refusal::Connecting), {},
            E::Refused, u"the window's words"_s, {u"Connect ||0"_s});
        row("connect during the batch test", {u"connect"_s, u"--area"_s, u"海外节点"_s}, true, d,
            int(Refusal::BatchTestRunning), {}, E::Refused, u"the window's words"_s, {u"Connect 海外节点||0"_s});
        // The client is asked and refuses, yet the status is BadInput and not Refused: a name that
        // does not exist is the caller's mistake. The unknown line and the unsupported mode below
        // go the same way.
        row("connect an unknown area", {u"connect"_s, u"--area"_s, u"火星"_s}, true, d, int(Refusal::UnknownArea), {},
            E::BadInput, u"the window's words"_s, {u"Connect 火星||0"_s});
        row("connect an unknown line", {u"connect"_s, u"--line"_s, u"x"_s}, true, d, int(Refusal::UnknownLine), {},
            E::BadInput, u"the window's words"_s, {u"Connect |x|0"_s});
        row("connect mode 2 on a mode-1 line", {u"connect"_s, u"--mode"_s, u"2"_s}, true, d,
            int(Refusal::ModeUnsupported), {}, E::BadInput, u"the window's words"_s, {u"Connect ||2"_s});
        // Caught by the command line itself, so the client hears nothing although it is running.
        // The stray word in the next case is caught in the same way.
        row("connect mode 3", {u"connect"_s, u"--mode"_s, u"3"_s}, true, d, none, {}, E::BadInput,
            u"the mode is 1 (PPTP) or 2 (L2TP), not '3'"_s, {});
        row("connect with a stray word", {u"connect"_s, u"now"_s}, true, d, none, {}, E::BadInput,
            u"unexpected argument 'now'"_s, {});
        row("disconnect --wait", {u"disconnect"_s, u"--wait"_s}, true, c, none, u"goes down"_s, E::Done,
            u"disconnected"_s, {u"Disconnect"_s});
        row("disconnect with nothing up", {u"disconnect"_s}, true, d, int(Refusal::NotConnected), {}, E::Refused,
            u"the window's words"_s, {u"Disconnect"_s});
        // The empty list does not mean that the client was left alone: the fake's lines() answers
        // without recording a call. The tab-separated row ends in 1,2 because that line also takes
        // mode 2.
        row("lines", {u"lines"_s}, true, d, none, {}, E::Done, u"华东电信\t上海电信1\t12.5 ms\t98%\t1,2"_s, {});
        // At 2 of 2 measured the command ends the still running test itself, hence StopLatencyTest
        // as the second call, and it prints the lines.
        row("latency --wait", {u"latency"_s, u"--wait"_s}, true, d, none, u"measures all"_s, E::Done,
            u"华东电信\t上海电信1\t12.5 ms"_s, {u"TestLatency"_s, u"StopLatencyTest"_s});
        // The test has already stopped by itself, so no StopLatencyTest is expected here.
        row("latency --wait, stopped short", {u"latency"_s, u"--wait"_s}, true, d, none, u"stops short"_s, E::Failed,
            u"the latency test stopped with 1 of 2 lines measured"_s, {u"TestLatency"_s});
        row("latency --stop", {u"latency"_s, u"--stop"_s}, true, d, none, {}, E::Done, u"latency test paused"_s,
            {u"StopLatencyTest"_s});
        row("latency while connected", {u"latency"_s}, true, c, int(Refusal::Connected), {}, E::Refused,
            u"the window's words"_s, {u"TestLatency"_s});
        row("rotate", {u"rotate"_s}, true, c, none, {}, E::Done, u"rotating to the next line"_s, {u"Rotate"_s});
        row("rotate too soon", {u"rotate"_s}, true, c, int(Refusal::RotationTooSoon), {}, E::Refused,
            u"the window's words"_s, {u"Rotate"_s});
    }

    // Sets the fake up from the row, publishes it if a client is to run, runs the real program and
    // then compares its status, its words and the calls the fake recorded.
    void exitStatuses()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, clientRuns);
        QFETCH(QString, startState);
        QFETCH(int, refusal);
        QFETCH(QString, then);
        QFETCH(int, status);
        QFETCH(QString, says);
        QFETCH(QStringList, asked);

        FakeControlTarget target;
        // A logged-out start is also a disconnected one, since the phase below is Connected for
        // "connected" and nothing else.
        target.state.loggedIn = startState != u"logged out";
        target.state.line = Shanghai;
        target.state.state = startState == u"connected" ? ConnectionPhase::Connected : ConnectionPhase::Disconnected;
        // The second line has a latency of -1, which stands for not measured, and no mode 2, so
        // both forms of each column are on offer.
        target.lineList = {{u"华东电信"_s, u"上海电信1"_s, 12.5, u"98%"_s, true},
                           {u"海外节点"_s, u"香港1"_s, -1, u"99%"_s, false}};
        // Left alone, the answer means that the command started, which is what lets the fake play
        // its script.
        if (refusal >= 0)
            target.answer = Refused{Refusal(refusal), u"the window's words"_s};
        target.script = script(then);
        ControlService service(target);
        if (clientRuns) {
            // The spy is in place before publish() asks for the name, as the outcome arrives later
            // through a signal. Its argument tells whether the name was obtained, so waiting for
            // the signal is not enough.
            QSignalSpy claimed(&service, &ControlService::nameClaimed);
            QVERIFY(service.publish(m_serviceBus));
            QVERIFY(claimed.wait(5000) && claimed.first().first().toBool());
        } else {
            // Asked on the connection that gave it back: the answer comes after the release.
            QVERIFY(!m_serviceBus.interface()->isServiceRegistered(ServiceName).value());
        }

        // The program runs as a separate process and finds the private bus by the address passed
        // here, not the session the test was started in.
        const Finished ran = runNivora(arguments, m_bus.address());
        QCOMPARE(ran.status, status);
        // A successful command is judged by standard output, a failed one by standard error. The
        // failure message below shows both, split by a bar.
        const QString said = status == int(ControlExit::Done) ? ran.out : ran.err;
        QVERIFY2(said.contains(says), qPrintable(ran.out + u"|"_s + ran.err));
        // BadInput found before the client was asked gives two lines, as with "connect mode 3"; an
        // unknown area, refused by the client, gives one like the other failures.
        if (status != int(ControlExit::Done)) // a complaint is one line
            QCOMPARE(ran.err.count(u'\n'), status == int(ControlExit::BadInput) && asked.isEmpty() ? 2 : 1);
        // Compares the whole list in order, so an extra, missing or repeated call fails as well.
        QCOMPARE(target.calls, asked);
    }

    // Many commands at once, each starting its bus connection while the
    // others load the machine: each says its one line and nothing of Qt's
    // own (types registered while the bus thread read a message made Qt
    // complain on standard error now and then).
    void manyAtOnceSayOnlyTheirWords()
    {
        // With a refusal as its answer, each process has exactly one line to say, and any further
        // text on standard error stands out.
        FakeControlTarget target;
        target.answer = Refused{Refusal::NotLoggedIn, u"the window's words"_s};
        ControlService service(target);
        QSignalSpy claimed(&service, &ControlService::nameClaimed);
        QVERIFY(service.publish(m_serviceBus));
        QVERIFY(claimed.wait(5000) && claimed.first().first().toBool());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The children keep the rest of the environment and have just the session bus replaced by
        // the private one.
        environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, m_bus.address());
        // Makes 64 processes in all, at most 16 of them alive together.
        constexpr int Rounds = 4, AtOnce = 16;
        for (int round = 0; round < Rounds; ++round) {
            std::vector<std::unique_ptr<QProcess>> running;
            for (int i = 0; i < AtOnce; ++i) {
                // QProcess cannot be copied or moved, so the vector holds pointers. The reference
                // is used within this turn only, because the next emplace_back may move the
                // vector's elements.
                auto &p = running.emplace_back(std::make_unique<QProcess>());
                p->setProcessEnvironment(environment);
                p->start(QCoreApplication::applicationDirPath() + u"/nivora"_s, {u"lines"_s});
            }
            // The service answers from this thread: the wait turns its loop.
            QTRY_VERIFY_WITH_TIMEOUT(std::all_of(running.cbegin(), running.cend(),
                                                 [](const auto &p) { return p->state() == QProcess::NotRunning; }),
                                     60000);
            for (const auto &p : running) {
                QCOMPARE(p->exitCode(), int(ControlExit::Refused));
                // Compared for equality and not with contains(), since one additional line of any
                // origin is what this case looks for.
                QCOMPARE(QString::fromUtf8(p->readAllStandardError()), u"nivora: the window's words\n"_s);
            }
        }
    }

    // Without any session bus, the same as without a client.
    void noSessionBus()
    {
        // The address names a socket that does not exist, so connecting fails at once. The words
        // are matched by their beginning, which leaves room for more after them.
        const Finished ran = runNivora({u"status"_s}, u"unix:path=/nonexistent/bus"_s);
        QCOMPARE(ran.status, int(ControlExit::NoClient));
        QVERIFY2(ran.err.startsWith(u"nivora: no Nivora client is running in this session"_s), qPrintable(ran.err));
    }

    // Names and words from the client reach a terminal without its escapes,
    // a column's tab or a reversal of the text; JSON keeps them as they are.
    void textIsPrintable()
    {
        const QString hostile = u"香港\x1b]0;owned\x07\u009b31m\t\u202e1"_s;
        // Each of the five characters becomes one U+FFFD, while harmless remains such as
        // "]0;owned" and "31m" stay readable.
        const QString shown = u"香港\ufffd]0;owned\ufffd\ufffd31m\ufffd\ufffd1"_s;
        const QString rows = linesText({{hostile, hostile, -1, hostile, false}});
        QCOMPARE(rows.section(u'\n', 1, 1), shown + u'\t' + shown + u"\t-\t"_s + shown + u"\t1"_s);
        ControlSnapshot s;
        s.line = {hostile, hostile, 1};
        s.routing = {false, u"1023"_s, hostile};
        s.lastError = {1, 0, hostile, hostile, hostile};
        const QString status = statusText(s);
        QVERIFY2(!status.contains(u'\x1b') && !status.contains(u'\t') && !status.contains(QChar(0x202e))
                     && !status.contains(QChar(0x9b)),
                 qPrintable(status));
        // Six fields were given the text and it must come out five times, so printing one field
        // more or fewer needs this number changed.
        QCOMPARE(status.count(shown), 5);
        // JSON does its own escaping, so the name has to survive the round trip exactly.
        const QJsonObject json = QJsonDocument::fromJson(statusJson(s)).object();
        QCOMPARE(json.value(u"line"_s).toObject().value(u"name"_s).toString(), hostile);
    }

    // The JSON's documented keys and their types; a missing error is null.
    void jsonShape()
    {
        ControlSnapshot s;
        s.state = ConnectionPhase::Connected;
        s.loggedIn = true;
        s.line = {u"华东电信"_s, u"上海电信1"_s, 2};
        s.routing = {false, u"1023"_s, u"英雄联盟"_s};
        s.stopLocal = {true, false};
        // 5000000000 is above 4294967295, the largest 32-bit count, so a narrowing on the way to
        // JSON would show.
        s.traffic = {5000000000ULL, 7};
        s.onlineSeconds = 61;
        s.latencyTest = {false, 0, 3};
        const QJsonObject status = QJsonDocument::fromJson(statusJson(s)).object();
        QCOMPARE(status.value(u"state"_s).toString(), u"connected"_s);
        QCOMPARE(status.value(u"loggedIn"_s).toBool(), true);
        // Whole objects are compared here and below, so an added key fails just as a renamed or
        // missing one does.
        QCOMPARE(status.value(u"line"_s).toObject(),
                 (QJsonObject{{u"area"_s, u"华东电信"_s}, {u"name"_s, u"上海电信1"_s}, {u"mode"_s, 2}}));
        QCOMPARE(status.value(u"routing"_s).toObject(),
                 (QJsonObject{{u"allTraffic"_s, false}, {u"game"_s, u"1023"_s}, {u"gameName"_s, u"英雄联盟"_s}}));
        QCOMPARE(status.value(u"stopLocal"_s).toObject(), (QJsonObject{{u"enabled"_s, true}, {u"active"_s, false}}));
        QCOMPARE(status.value(u"traffic"_s).toObject(),
                 (QJsonObject{{u"sentBytes"_s, 5000000000LL}, {u"receivedBytes"_s, 7}}));
        QCOMPARE(status.value(u"onlineSeconds"_s).toInteger(), 61);
        QCOMPARE(status.value(u"latencyTest"_s).toObject(),
                 (QJsonObject{{u"running"_s, false}, {u"measured"_s, 0}, {u"lines"_s, 3}}));
        // A key that is absent reads as undefined, for which isNull() is false. The check
        // therefore demands that the key is present and holds null.
        QVERIFY(status.value(u"lastError"_s).isNull());
        s.lastError = Refused691;
        QCOMPARE(QJsonDocument::fromJson(statusJson(s)).object().value(u"lastError"_s).toObject(),
                 (QJsonObject{{u"serial"_s, 1}, {u"code"_s, 691}, {u"text"_s, Refused691.text},
                              {u"textEnglish"_s, Refused691.english}, {u"details"_s, Refused691.details}}));

        const QJsonArray lines = QJsonDocument::fromJson(linesJson({{u"华东电信"_s, u"上海电信1"_s, 12.5, u"98%"_s, true},
                                                                    {u"海外节点"_s, u"香港1"_s, -1, u"99%"_s, false}}))
                                     .object()
                                     .value(u"lines"_s)
                                     .toArray();
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0].toObject(), (QJsonObject{{u"area"_s, u"华东电信"_s}, {u"name"_s, u"上海电信1"_s},
                                                   {u"latencyMs"_s, 12.5}, {u"onlineRate"_s, u"98%"_s},
                                                   {u"mode2"_s, true}}));
        // The -1 of a line not yet measured must not leak to scripts as a number; as above, the
        // key itself has to be there.
        QVERIFY(lines[1].toObject().value(u"latencyMs"_s).isNull());
    }
};

// No display is needed, but an application object is: it provides the event loop, the directory
// the program is started from and the thread the fake compares against.
QTEST_GUILESS_MAIN(TestControlCommand)
#include "tst_control_command.moc"
