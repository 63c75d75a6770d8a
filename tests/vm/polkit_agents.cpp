// SPDX-License-Identifier: MIT
#include "polkit_agents.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QVariantMap>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Two agents that answer polkit's authentication requests for one subject process. TtyAgent runs
// pkttyagent on a pseudo-terminal and types its answer when the event loop reports output;
// DismissingAgent exports a D-Bus object, registers it with the authority and answers requests
// with a cancel error. In both, start() must succeed first and the caller's event loop must then
// run for prompts to be served. The destructors undo what start() set up.
const QString AgentPath = u"/org/nivora/VmCheck/Agent"_s;

// polkit's subject: a kind and its details, (sa{sv}) on the bus.
struct Subject
{
    QString kind;
    QVariantMap details;
};

} // namespace

Q_DECLARE_METATYPE(Subject)

namespace {

// The structure makes kind and details travel as one (sa{sv}) argument instead of two; the order
// must match the reader below.
QDBusArgument &operator<<(QDBusArgument &a, const Subject &s)
{
    a.beginStructure();
    a << s.kind << s.details;
    a.endStructure();
    return a;
}

const QDBusArgument &operator>>(const QDBusArgument &a, Subject &s)
{
    a.beginStructure();
    a >> s.kind >> s.details;
    a.endStructure();
    return a;
}

QDBusMessage authorityCall(const QString &method)
{
    return QDBusMessage::createMethodCall(u"org.freedesktop.PolicyKit1"_s, u"/org/freedesktop/PolicyKit1/Authority"_s,
                                          u"org.freedesktop.PolicyKit1.Authority"_s, method);
}

// Registering and unregistering both build the subject here, so polkit sees the same one each
// time. The casts fix the D-Bus integer widths: 32 bits for pid, 64 for start-time.
QVariant processSubject(pid_t pid)
{
    // QtDBus can't marshal a Subject held in a QVariant until its type is registered; repeating
    // this is harmless.
    qDBusRegisterMetaType<Subject>();
    // A start time of 0 lets polkit look it up, as pkexec's own subject does.
    return QVariant::fromValue(
        Subject {u"unix-process"_s, {{u"pid"_s, quint32(pid)}, {u"start-time"_s, quint64(0)}}});
}

} // namespace

namespace nivora::vmcheck {

TtyAgent::TtyAgent() = default;

TtyAgent::~TtyAgent()
{
    // Goes before the descriptor is closed, so the notifier never watches a closed or reused
    // number.
    m_notifier.reset();
    if (m_master >= 0)
        ::close(m_master); // its terminal hangs up
    // Also guards kill(): 0 would signal the whole process group, and -1, left by a failed fork,
    // every process it may signal.
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    QElapsedTimer clock;
    clock.start();
    // Zero means the child still runs. It gets about two seconds to obey SIGTERM before SIGKILL
    // and a blocking wait, which leaves no zombie.
    while (::waitpid(m_pid, nullptr, WNOHANG) == 0) {
        if (clock.elapsed() > 2000) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
            return;
        }
        ::usleep(10000);
    }
}

bool TtyAgent::start(pid_t subject, QString *error)
{
    int ready[2];
    // Close-on-exec keeps the pipe's original descriptors out of pkttyagent.
    if (::pipe2(ready, O_CLOEXEC) != 0) {
        *error = u"pipe: %1"_s.arg(errno);
        return false;
    }
    // Made before the fork, so the child has nothing to allocate before exec.
    const QByteArray pid = QByteArray::number(subject);
    m_pid = ::forkpty(&m_master, nullptr, nullptr, nullptr);
    if (m_pid == 0) {
        // The agent closes descriptor 3 once polkit has registered it.
        ::dup2(ready[1], 3);
        ::execlp("pkttyagent", "pkttyagent", "--process", pid.constData(), "--notify-fd", "3", nullptr);
        ::_exit(127);
    }
    ::close(ready[1]);
    if (m_pid < 0) {
        ::close(ready[0]);
        *error = u"forkpty: %1"_s.arg(errno);
        return false;
    }
    // Fires only from the event loop, so output arriving during the wait below stays in the
    // terminal until readSome() runs.
    m_notifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { readSome(); });
    pollfd p {ready[0], POLLIN, 0};
    // The awaited event is the hangup when the last write end closes, which is why the parent
    // closed its own first.
    const bool registered = ::poll(&p, 1, 30000) == 1;
    ::close(ready[0]);
    // A failed exec also closes the pipe as the child exits with 127, so the child must still be
    // running too.
    if (!registered || ::waitpid(m_pid, nullptr, WNOHANG) != 0) {
        readSome();
        *error = u"pkttyagent did not register: "_s + QString::fromLocal8Bit(m_output);
        return false;
    }
    return true;
}

// Drains what the terminal holds, then answers prompts not yet answered.
void TtyAgent::readSome()
{
    char buf[4096];
    for (;;) {
        // A zero timeout keeps read() on the blocking descriptor from stalling the event loop.
        pollfd p {m_master, POLLIN, 0};
        if (::poll(&p, 1, 0) != 1 || !(p.revents & POLLIN))
            return;
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n <= 0) {
            if (m_notifier)
                m_notifier->setEnabled(false);
            return;
        }
        // Prompts are counted over the whole transcript, so one split between two reads is still
        // found. With two in the text and m_prompts at 1, one more answer is typed.
        m_output.append(buf, n);
        // Answered as the user types: the password and Enter.
        while (m_output.count("Password:") > m_prompts) {
            ++m_prompts;
            const QByteArray line = m_answer + '\n';
            if (::write(m_master, line.constData(), size_t(line.size())) != line.size())
                return;
        }
    }
}

DismissingAgent::~DismissingAgent()
{
    // m_registered records the export and m_subject polkit's acceptance, so after a refused
    // registration only the export is undone.
    if (!m_registered)
        return;
    QDBusConnection bus = QDBusConnection::systemBus();
    // polkit keeps an agent for its subject until told otherwise or until
    // the agent's connection goes, and this process's connection stays.
    if (m_subject > 0) {
        QDBusMessage call = authorityCall(u"UnregisterAuthenticationAgent"_s);
        call << processSubject(m_subject) << AgentPath;
        bus.call(call, QDBus::Block, 10000);
    }
    bus.unregisterObject(AgentPath);
}

bool DismissingAgent::start(pid_t subject, QString *error)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    // Exported before registering, so the object exists by the time polkit can call it.
    if (!bus.registerVirtualObject(AgentPath, this)) {
        *error = u"cannot export the agent: "_s + bus.lastError().message();
        return false;
    }
    m_registered = true;
    QDBusMessage call = authorityCall(u"RegisterAuthenticationAgent"_s);
    call << processSubject(subject) << u"en_US.UTF-8"_s << AgentPath;
    const QDBusMessage reply = bus.call(call, QDBus::Block, 30000);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        *error = u"polkit refused the agent: "_s + reply.errorMessage();
        return false;
    }
    // Set only after acceptance; the destructor unregisters on the strength of it.
    m_subject = subject;
    return true;
}

QString DismissingAgent::introspect(const QString &) const
{
    return u"<interface name=\"org.freedesktop.PolicyKit1.AuthenticationAgent\">"
           "<method name=\"BeginAuthentication\">"
           "<arg type=\"s\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
           "<arg type=\"a{ss}\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
           "<arg type=\"a(sa{sv})\" direction=\"in\"/></method>"
           "<method name=\"CancelAuthentication\"><arg type=\"s\" direction=\"in\"/></method>"
           "</interface>"_s;
}

bool DismissingAgent::handleMessage(const QDBusMessage &message, const QDBusConnection &connection)
{
    if (message.member() == u"BeginAuthentication"_s) {
        ++m_requests;
        connection.send(message.createErrorReply(u"org.freedesktop.PolicyKit1.Error.Cancelled"_s,
                                                 u"The user dismissed the prompt"_s));
        return true;
    }
    // Nothing is pending here, since BeginAuthentication was already answered; an empty reply
    // suffices.
    if (message.member() == u"CancelAuthentication"_s) {
        connection.send(message.createReply());
        return true;
    }
    return false;
}

} // namespace nivora::vmcheck
