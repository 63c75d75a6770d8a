// SPDX-License-Identifier: MIT
#include "control_command.h"

#include "control_client.h"
#include "control_output.h"
#include "control_target.h"

#include <cstdio>
#include <optional>

using namespace Qt::StringLiterals;

namespace nivora::control {

namespace {

using Command = ControlRequest::Command;

// Carries out one command against the running client and turns the outcome into an exit code.
// runControlCommand checks the bus, then a Run dispatches the request, prints results to m_out and
// sends failures through complain to m_err. Commands that can wait go through start, which
// subscribes, calls and reads the properties again; they then wait on the snapshot that
// announcements keep current. exitFor sorts errors: names under ErrorPrefix are the client's own
// refusals, split into bad input and the rest, and other names are judged by their D-Bus type.
ControlExit exitFor(const QDBusError &error)
{
    const QString name = error.name();
    if (name.startsWith(ErrorPrefix)) {
        const QString reason = name.mid(ErrorPrefix.size());
        if (reason == refusalName(Refusal::UnknownArea) || reason == refusalName(Refusal::UnknownLine)
            || reason == refusalName(Refusal::ModeUnsupported))
            return ControlExit::BadInput;
        return ControlExit::Refused;
    }
    switch (error.type()) {
    case QDBusError::ServiceUnknown:
    case QDBusError::UnknownObject:
    case QDBusError::Disconnected:
    case QDBusError::NoServer:
        return ControlExit::NoClient;
    case QDBusError::InvalidArgs:
        return ControlExit::BadInput;
    case QDBusError::AccessDenied:
        return ControlExit::Refused;
    case QDBusError::NoReply:
    case QDBusError::Timeout:
    case QDBusError::TimedOut:
        return ControlExit::TimedOut;
    default:
        break;
    }
    // QDBusError has no type for this name, so it lands in the default case and is compared as
    // text.
    return name == u"org.freedesktop.DBus.Error.NameHasNoOwner" ? ControlExit::NoClient : ControlExit::Failed;
}

// One command's execution. The commands share m_client, whose snapshot, read through now(), can
// change whenever an event loop runs, that is during each call and wait.
class Run
{
public:
    Run(const ControlRequest &request, const QDBusConnection &bus, QTextStream &out, QTextStream &err)
        : m_request(request)
        , m_client(bus)
        , m_out(out)
        , m_err(err)
    {
    }

    ControlExit run()
    {
        switch (m_request.command) {
        case Command::Status:
            return status();
        case Command::Connect:
            return connectLine();
        case Command::Disconnect:
            return disconnectLine();
        case Command::Lines:
            return lines({});
        case Command::Latency:
            return latency();
        case Command::Rotate:
            // Rotate does not go through start, so the request's wait flag has no effect on it:
            // the text says only that the call was accepted.
            return simple(u"Rotate"_s, u"rotating to the next line"_s);
        }
        return ControlExit::Failed;
    }

private:
    // Hands back the code it was given, so that a caller can report and return in one statement.
    ControlExit complain(const QString &text, ControlExit code)
    {
        m_err << "nivora: " << text << '\n';
        m_err.flush();
        return code;
    }

    ControlExit failed(const QDBusError &error)
    {
        const ControlExit code = exitFor(error);
        if (code == ControlExit::NoClient)
            return complain(u"no Nivora client is running in this session"_s, code);
        // A message of several lines is put on one, empty lines dropped: "a", "", "b" becomes "a;
        // b".
        return complain(printable(error.message().split(u'\n', Qt::SkipEmptyParts).join(u"; "_s)), code);
    }

    int waitMs() const { return m_request.timeoutSeconds * 1000; }

    // --wait waited its whole time for `what` ("connected", ...).
    ControlExit notReached(const QString &what)
    {
        // The phase in brackets is the last one known, which tells how far the client got before
        // the time ran out.
        return complain(u"not %1 after %2 s (%3)"_s.arg(what).arg(m_request.timeoutSeconds).arg(phaseName(now().state)),
                        ControlExit::TimedOut);
    }
    const ControlSnapshot &now() const { return m_client.latest(); }

    ControlExit simple(const QString &method, const QString &said)
    {
        if (const auto a = m_client.call(method); !a.ok())
            return failed(a.error);
        m_out << said << '\n';
        return ControlExit::Done;
    }

    // Reads the properties afresh, as nothing has filled the snapshot before this command.
    ControlExit status()
    {
        if (const auto a = m_client.refresh(); !a.ok())
            return failed(a.error);
        if (m_request.json)
            m_out << QString::fromUtf8(statusJson(now()));
        else
            m_out << statusText(now());
        return ControlExit::Done;
    }

    ControlExit lines(const QString &area)
    {
        const auto a = m_client.call(u"Lines"_s);
        if (!a.ok())
            return failed(a.error);
        QList<LineRecord> all = qdbus_cast<QList<LineRecord>>(a.values.value(0));
        // An empty area keeps every line, which is what the plain lines command asks for; latency
        // passes the current line's area.
        if (!area.isEmpty())
            all.removeIf([&area](const LineRecord &l) { return l.area != area; });
        if (m_request.json)
            m_out << QString::fromUtf8(linesJson(all));
        else
            m_out << linesText(all);
        return ControlExit::Done;
    }

    // Starts the command `method`; without --wait says `started` and is
    // done. With --wait, the state once the command has started is read
    // (announcements, heard from before the call, follow it): nothing, to
    // go on waiting.
    std::optional<ControlExit> start(const QString &method, const QVariantList &arguments, const char *started)
    {
        m_client.watch();
        if (const auto a = m_client.call(method, arguments); !a.ok())
            return failed(a.error);
        if (!m_request.wait) {
            m_out << started << '\n';
            return ControlExit::Done;
        }
        // The command has started by the time this is answered.
        if (const auto a = m_client.refresh(); !a.ok())
            return failed(a.error);
        return std::nullopt;
    }

    ControlExit connectLine()
    {
        m_client.watch();
        if (const auto a = m_client.refresh(); !a.ok())
            return failed(a.error);
        // The snapshot can still hold an earlier failure, so the connect is judged by a change of
        // serial: with 2 before the call, 3 afterwards means that a new failure was recorded.
        const quint32 failuresBefore = now().lastError.serial;
        // The mode is cast because D-Bus arguments are typed: it has to travel as an unsigned
        // 32-bit number.
        if (const auto end = start(u"Connect"_s, {m_request.area, m_request.line, quint32(m_request.mode)}, "connecting"))
            return *end;
        // Disconnected can count as an end only because start has read the state again after the
        // call; the state from before it would end the wait at once.
        const auto ended = [&] {
            return now().state == ConnectionPhase::Connected || now().state == ConnectionPhase::Disconnected
                || now().lastError.serial != failuresBefore;
        };
        if (!m_client.waitFor(ended, waitMs()))
            return notReached(u"connected"_s);
        // Tested before the state, because a failed connect may also be back at Disconnected, and
        // the failure's own line says more than the general message below.
        if (now().lastError.serial != failuresBefore)
            return complain(failureLine(now().lastError), ControlExit::Failed);
        // What remains here is a return to Disconnected with no new failure recorded.
        if (now().state != ConnectionPhase::Connected)
            return complain(u"the connect did not start"_s, ControlExit::Failed);
        m_out << "connected: " << lineSummary(now().line) << '\n';
        return ControlExit::Done;
    }

    ControlExit disconnectLine()
    {
        if (const auto end = start(u"Disconnect"_s, {}, "disconnecting"))
            return *end;
        // waitFor tests the state before waiting, so a client that is already disconnected
        // finishes at once.
        if (!m_client.waitFor([this] { return now().state == ConnectionPhase::Disconnected; }, waitMs()))
            return notReached(u"disconnected"_s);
        m_out << "disconnected\n";
        return ControlExit::Done;
    }

    // Starts a test, waits until each line has been measured once, pauses the test and prints the
    // lines. With the stop option it only pauses a test.
    ControlExit latency()
    {
        if (m_request.stop)
            return simple(u"StopLatencyTest"_s, u"latency test paused"_s);
        if (const auto end = start(u"TestLatency"_s, {}, "latency test started"))
            return *end;
        // Without the lines > 0 test, counts of 0 of 0 would pass as a complete test.
        const auto complete = [this] {
            const LatencyTestState &t = now().latencyTest;
            return t.lines > 0 && t.measured >= t.lines;
        };
        // The wait also ends when the test is no longer running, so one paused from elsewhere does
        // not hold the command until its time-out.
        const bool done = m_client.waitFor([&] { return complete() || !now().latencyTest.running; }, waitMs());
        const LatencyTestState test = now().latencyTest;
        if (!done)
            return complain(u"%1 of %2 lines measured after %3 s"_s.arg(test.measured).arg(test.lines)
                                .arg(m_request.timeoutSeconds),
                            ControlExit::TimedOut);
        // Asked again because the wait ends for either cause: a test that stopped with 40 of 40
        // measured is a success, one with 12 of 40 is not.
        if (!complete())
            return complain(u"the latency test stopped with %1 of %2 lines measured"_s.arg(test.measured)
                                .arg(test.lines),
                            ControlExit::Failed);
        // Measured once: the test pauses, as its button pauses it.
        if (const auto a = m_client.call(u"StopLatencyTest"_s); !a.ok())
            return failed(a.error);
        // The records are fetched by a new call, after the measuring, and limited to the area of
        // the current line.
        return lines(now().line.area);
    }

    // Held by reference, like the two streams, so all three must outlive the Run; in
    // runControlCommand it is a temporary that ends before they do.
    const ControlRequest &m_request;
    ControlClient m_client;
    QTextStream &m_out;
    QTextStream &m_err;
};

} // namespace

ControlExit runControlCommand(const ControlRequest &request, const QDBusConnection &bus, QTextStream &out,
                              QTextStream &err)
{
    // Without a session bus no client can be reached, so the exit code is the same as for a client
    // that is not running.
    if (!bus.isConnected()) {
        err << "nivora: no Nivora client is running in this session (no session bus: " << bus.lastError().message()
            << ")\n";
        err.flush();
        return ControlExit::NoClient;
    }
    const ControlExit code = Run(request, bus, out, err).run();
    // The stream belongs to the caller and may live on, so buffered output is written out before
    // the code is returned.
    out.flush();
    return code;
}

ControlExit runControlCommand(const ControlRequest &request)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    // The types first, while no bus connection's thread can be reading a
    // message: registered while that thread decodes one, a type may be
    // looked up before it is complete (and Qt says so on standard error).
    registerControlTypes();
    return runControlCommand(request, QDBusConnection::sessionBus(), out, err);
}

} // namespace nivora::control
