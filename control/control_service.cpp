// SPDX-License-Identifier: MIT
#include "control_service.h"

#include "control_interface_xml.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QLoggingCategory>

#include <unistd.h>

// Serves a ControlTarget on one D-Bus object path. Once publish() has registered the object, each
// message goes through Object::handleMessage() to handle(), which decides at once for a caller
// whose user is remembered and holds the calls of others in m_awaitingUid until callerKnown() gets
// the bus's answer. serve() then picks by interface between the standard replies,
// serveProperties() and serveMethod(), which runs the target's commands. In the other direction
// the target's change listener leads to targetChanged(), which signals the difference between a
// new snapshot and m_announced. m_bus is empty until publish(), and empty again if registering
// fails.
Q_LOGGING_CATEGORY(lcControl, "nivora.control")

using namespace Qt::StringLiterals;

namespace nivora::control {

namespace {

const QString PropertiesInterface = u"org.freedesktop.DBus.Properties"_s;
const QString IntrospectableInterface = u"org.freedesktop.DBus.Introspectable"_s;
const QString PeerInterface = u"org.freedesktop.DBus.Peer"_s;
const QString BusService = u"org.freedesktop.DBus"_s;
const QString BusPath = u"/org/freedesktop/DBus"_s;

// Callers whose user is known are remembered; a bus gives every connection
// a name of its own, so the table is cleared now and then rather than grow.
constexpr qsizetype KnownCallersKept = 256;
// Calls of one caller held while its user is asked for.
constexpr qsizetype AwaitingPerCaller = 32;

// Numbers of the bus's RequestName call. With the do-not-queue flag a name held by another is
// answered at once, instead of this connection waiting in line for it.
constexpr uint NameFlagDoNotQueue = 4;
constexpr uint NamePrimaryOwner = 1;
constexpr uint NameAlreadyOwner = 4;

// A fragment without a root element: introspection() puts it inside the root of the interface's
// own XML. It describes what serve() and serveProperties() answer, so the two must change
// together.
const char StandardInterfaces[] = R"xml(  <interface name="org.freedesktop.DBus.Properties">
    <method name="Get">
      <arg name="interface_name" type="s" direction="in"/>
      <arg name="property_name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="GetAll">
      <arg name="interface_name" type="s" direction="in"/>
      <arg name="properties" type="a{sv}" direction="out"/>
    </method>
    <method name="Set">
      <arg name="interface_name" type="s" direction="in"/>
      <arg name="property_name" type="s" direction="in"/>
      <arg name="value" type="v" direction="in"/>
    </method>
    <signal name="PropertiesChanged">
      <arg name="interface_name" type="s"/>
      <arg name="changed_properties" type="a{sv}"/>
      <arg name="invalidated_properties" type="as"/>
    </signal>
  </interface>
  <interface name="org.freedesktop.DBus.Introspectable">
    <method name="Introspect">
      <arg name="xml_data" type="s" direction="out"/>
    </method>
  </interface>
  <interface name="org.freedesktop.DBus.Peer">
    <method name="Ping"/>
    <method name="GetMachineId">
      <arg name="machine_uuid" type="s" direction="out"/>
    </method>
  </interface>
)xml";

// The methods and the arguments each takes.
struct Method
{
    // The name is compared exactly, case included.
    const char16_t *name;
    // The D-Bus signature of all arguments together: "ssu" is two strings and an unsigned 32-bit
    // number, the empty one no arguments.
    const char16_t *signature;
};
// serveMethod() checks a call against this table before it dispatches by name. A new method needs
// a row here and a branch there; with the row alone it would be answered as a success that did
// nothing.
constexpr Method Methods[] = {
    {u"Connect", u"ssu"}, {u"Disconnect", u""},      {u"Rotate", u""},          {u"Lines", u""},
    {u"TestLatency", u""}, {u"StopLatencyTest", u""}, {u"Show", u""},
};

// Logs the refusal and returns only the D-Bus error name, the prefix followed by refusalName().
// The caller sends the text for the person beside it.
QString refused(const QDBusMessage &message, const Refused &why)
{
    qCInfo(lcControl).noquote() << message.member() << "from" << message.service()
                                << "refused:" << refusalName(why.reason) << why.text;
    return ErrorPrefix + refusalName(why.reason);
}

} // namespace

// Adapter between QtDBus and the service: as a nested class it can reach the private handle(). It
// ignores the connection it is given, since the service replies through m_bus.
class ControlService::Object : public QDBusVirtualObject
{
public:
    explicit Object(ControlService &service)
        : m_service(service)
    {
    }
    // Introspection is answered in handleMessage, after the caller's check.
    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &) override
    {
        m_service.handle(message);
        return true; // every message is answered here, errors included
    }

private:
    ControlService &m_service;
};

ControlService::ControlService(ControlTarget &target, QObject *parent)
    : QObject(parent)
    , m_target(target)
    , m_object(std::make_unique<Object>(*this))
{
    // QtDBus can marshal the structures only once they are registered, so this comes before
    // anything is published.
    registerControlTypes();
    // The listener captures `this`, so the destructor has to take it back. It may fire before
    // publish(); targetChanged() then returns early.
    m_target.setChangeListener([this] { targetChanged(); });
}

ControlService::~ControlService()
{
    // The target is only referenced and may live on; a listener left in place would call into a
    // destroyed service. The target itself must still exist here.
    m_target.setChangeListener({});
    if (!m_bus)
        return;
    // Unregistered while m_object is still alive, since members are destroyed only after this body
    // has run.
    m_bus->unregisterObject(ObjectPath);
    // The name goes with the connection anyway; said at once, nothing waited for.
    QDBusMessage release = QDBusMessage::createMethodCall(BusService, BusPath, BusService, u"ReleaseName"_s);
    release << ServiceName;
    release.setAutoStartService(false);
    m_bus->send(release);
}

QString ControlService::introspection()
{
    QString xml = QString::fromUtf8(interfaceXml);
    // The last closing tag is the root's, even if nodes were nested. Without one the XML is
    // returned as it was read.
    const qsizetype end = xml.lastIndexOf(u"</node>"_s);
    if (end >= 0)
        xml.insert(end, QString::fromLatin1(StandardInterfaces));
    return xml;
}

bool ControlService::publish(const QDBusConnection &bus)
{
    // Set before the object is registered, because handle() dereferences m_bus for every call it
    // answers.
    m_bus = bus;
    if (!bus.isConnected() || !m_bus->registerVirtualObject(ObjectPath, m_object.get())) {
        // Back to the unpublished state, in which targetChanged() and the destructor leave the bus
        // alone.
        m_bus.reset();
        return false;
    }
    // The baseline for targetChanged(). Were it left empty, the first change would announce every
    // property.
    m_announced = propertyValues(m_target.snapshot());
    // The name is asked for only after the object is registered, so a client that sees the name
    // appear also finds the object.
    QDBusMessage request = QDBusMessage::createMethodCall(BusService, BusPath, BusService, u"RequestName"_s);
    request << ServiceName << NameFlagDoNotQueue;
    // Asynchronous, so the calling thread does not wait for the bus. The watcher is a child of the
    // service and goes with it, so the lambda cannot run on a destroyed one.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(request), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        const QDBusPendingReply<uint> reply = *watcher;
        if (reply.isError()) {
            // A failed claim undoes nothing here: the object stays registered and can still be
            // reached by the connection's unique name.
            emit nameClaimed(false, reply.error().message());
        } else if (reply.value() == NamePrimaryOwner || reply.value() == NameAlreadyOwner) {
            emit nameClaimed(true, {});
        } else {
            // Another program holds it: the single-instance lock says this
            // is the session's client, so that one is not a Nivora client.
            emit nameClaimed(false, u"another program of this session holds the name"_s);
        }
    });
    return true;
}

void ControlService::handle(const QDBusMessage &message)
{
    if (message.type() != QDBusMessage::MethodCallMessage)
        return;
    // On a received message this is the sender's unique name, filled in by the bus and not given
    // out again while the bus runs, so a remembered user stays right for it.
    const QString caller = message.service();
    if (const auto known = m_callerUids.constFind(caller); known != m_callerUids.cend()) {
        // The table also keeps users other than our own, so a caller once refused is refused again
        // without another question to the bus.
        if (*known == ::getuid())
            serve(message, *m_bus);
        else
            m_bus->send(message.createErrorReply(QDBusError::AccessDenied,
                                                 u"only the user running the client may control it"_s));
        return;
    }
    // The caller's user is asked of the bus; its calls wait for the answer.
    message.setDelayedReply(true);
    // Creates an empty list for a caller not yet waiting; the size tests below rely on that.
    QList<QDBusMessage> &waiting = m_awaitingUid[caller];
    // With 32 calls held, the next one is refused at once; those already held keep their place.
    if (waiting.size() >= AwaitingPerCaller) {
        m_bus->send(message.createErrorReply(QDBusError::LimitsExceeded, u"too many calls at once"_s));
        return;
    }
    waiting.append(message);
    // Only the first held call asks the bus; later ones share its answer.
    if (waiting.size() > 1)
        return;
    QDBusMessage ask = QDBusMessage::createMethodCall(BusService, BusPath, BusService, u"GetConnectionUnixUser"_s);
    ask << caller;
    auto *watcher = new QDBusPendingCallWatcher(m_bus->asyncCall(ask), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, caller] {
        watcher->deleteLater();
        const QDBusPendingReply<uint> reply = *watcher;
        // An error, for instance because the caller has already left the bus, becomes nullopt,
        // which callerKnown() treats as a refusal.
        callerKnown(caller, reply.isError() ? std::nullopt : std::optional<uint>(reply.value()));
    });
}

void ControlService::callerKnown(const QString &caller, std::optional<uint> uid)
{
    // take() also removes the entry. After a failed lookup the caller's next call therefore starts
    // a new one, instead of joining a list nobody will answer.
    const QList<QDBusMessage> waiting = m_awaitingUid.take(caller);
    if (uid) {
        // Emptied before the insert, so the table holds at most 256 entries. A forgotten caller is
        // merely asked about again.
        if (m_callerUids.size() >= KnownCallersKept)
            m_callerUids.clear();
        m_callerUids.insert(caller, *uid);
    }
    // An unknown user is not allowed, and is not remembered either.
    const bool allowed = uid && *uid == ::getuid();
    if (!allowed)
        qCWarning(lcControl).noquote() << "refused" << caller << "running as"
                                       << (uid ? QString::number(*uid) : u"an unknown user"_s);
    // Held calls are answered in the order they came.
    for (const QDBusMessage &message : waiting) {
        if (allowed)
            serve(message, *m_bus);
        else
            m_bus->send(message.createErrorReply(QDBusError::AccessDenied,
                                                 u"only the user running the client may control it"_s));
    }
}

void ControlService::serve(const QDBusMessage &message, const QDBusConnection &bus)
{
    const QString interface = message.interface();
    const QString member = message.member();
    if (interface == PropertiesInterface) {
        serveProperties(message, bus);
    } else if (interface == IntrospectableInterface && member == u"Introspect" && message.signature().isEmpty()) {
        bus.send(message.createReply(introspection()));
    } else if (interface == PeerInterface && member == u"Ping" && message.signature().isEmpty()) {
        bus.send(message.createReply());
    } else if (interface == PeerInterface && member == u"GetMachineId" && message.signature().isEmpty()) {
        bus.send(message.createReply(QString::fromLatin1(QDBusConnection::localMachineId())));
    } else if (interface.isEmpty() || interface == InterfaceName) {
        // D-Bus lets a call leave out its interface; such a call is looked up among this service's
        // own methods only.
        serveMethod(message, bus);
    } else {
        bus.send(message.createErrorReply(QDBusError::UnknownInterface, u"no interface "_s + interface));
    }
}

void ControlService::serveMethod(const QDBusMessage &message, const QDBusConnection &bus)
{
    const QString member = message.member();
    const Method *method = nullptr;
    for (const Method &m : Methods)
        if (member == QStringView(m.name))
            method = &m;
    if (!method) {
        bus.send(message.createErrorReply(QDBusError::UnknownMethod, u"no method "_s + member));
        return;
    }
    // The exact match is what makes the args.at() calls below valid: a Connect that passes has
    // three arguments of the expected types.
    if (message.signature() != QStringView(method->signature)) {
        bus.send(message.createErrorReply(
            QDBusError::InvalidArgs, member + u" takes ("_s + QString::fromUtf16(method->signature) + u')'));
        return;
    }
    qCInfo(lcControl).noquote() << member << "from" << message.service();
    Outcome outcome;
    QVariantList out;
    if (member == u"Connect") {
        const QVariantList args = message.arguments();
        const quint32 mode = args.at(2).toUInt();
        // Keeps the target's precondition: it is handed 0, 1 or 2, while 3 ends here as
        // InvalidArgs.
        if (mode > 2) {
            bus.send(message.createErrorReply(QDBusError::InvalidArgs,
                                              u"the mode is 0 (the window's), 1 (PPTP) or 2 (L2TP)"_s));
            return;
        }
        outcome = m_target.connectLine(args.at(0).toString(), args.at(1).toString(), mode);
    } else if (member == u"Disconnect") {
        outcome = m_target.disconnectLine();
    } else if (member == u"Rotate") {
        outcome = m_target.rotate();
    } else if (member == u"Lines") {
        QList<LineRecord> lines;
        outcome = m_target.lines(lines);
        // Filled in even when the target refuses; the error reply below then leaves it out.
        out << QVariant::fromValue(lines);
    } else if (member == u"TestLatency") {
        outcome = m_target.testLatency();
    } else if (member == u"StopLatencyTest") {
        outcome = m_target.stopLatencyTest();
    } else if (member == u"Show") {
        // show() has no outcome, so `outcome` stays empty and the caller gets a plain success.
        m_target.show();
    }
    // An empty outcome means started, not finished: the reply to Connect says nothing of how the
    // dial ends. That shows later in the State property.
    if (outcome)
        bus.send(message.createErrorReply(refused(message, *outcome), outcome->text));
    else
        bus.send(message.createReply(out));
}

void ControlService::serveProperties(const QDBusMessage &message, const QDBusConnection &bus)
{
    const QString member = message.member();
    const QVariantList args = message.arguments();
    const QString signature = message.signature();
    // An empty interface name is accepted as ours. The isEmpty() test comes first because a call
    // without arguments also gets here.
    const bool ours = !args.isEmpty() && (args.at(0).toString() == InterfaceName || args.at(0).toString().isEmpty());
    const QVariantMap values = propertyValues(m_target.snapshot());
    if (member == u"GetAll" && signature == u"s") {
        if (ours)
            bus.send(message.createReply(values));
        else
            bus.send(
                message.createErrorReply(QDBusError::UnknownInterface, u"no interface "_s + args.at(0).toString()));
        return;
    }
    // The signature is checked before args.at(1) is read, so the second argument exists and is a
    // string.
    if ((member == u"Get" && signature == u"ss") || (member == u"Set" && signature == u"ssv")) {
        const QString name = args.at(1).toString();
        // An unknown name is reported as such for Set too; only an existing property is called
        // read-only. No branch changes a value.
        if (!ours || !values.contains(name))
            bus.send(message.createErrorReply(QDBusError::UnknownProperty, u"no property "_s + name));
        else if (member == u"Set")
            bus.send(message.createErrorReply(QDBusError::PropertyReadOnly, name + u" is read-only"_s));
        else
            bus.send(message.createReply(QVariant::fromValue(QDBusVariant(values.value(name)))));
        return;
    }
    bus.send(message.createErrorReply(QDBusError::UnknownMethod, u"no method "_s + member + u'(' + signature + u')'));
}

void ControlService::targetChanged()
{
    if (!m_bus)
        return;
    const QVariantMap now = propertyValues(m_target.snapshot());
    QVariantMap changed;
    // Walking the new keys is enough, since propertyValues() gives the same set each time. When
    // only the byte counts moved, `changed` holds Traffic alone.
    for (auto it = now.cbegin(); it != now.cend(); ++it)
        if (m_announced.value(it.key()) != it.value())
            changed.insert(it.key(), it.value());
    if (changed.isEmpty())
        return;
    // Kept whole, so the next comparison starts from what listeners have been told.
    m_announced = now;
    QDBusMessage signal = QDBusMessage::createSignal(ObjectPath, PropertiesInterface, u"PropertiesChanged"_s);
    // The last argument would name properties changed without a value; it is empty because the new
    // values are sent along.
    signal << InterfaceName << changed << QStringList();
    m_bus->send(signal);
}

} // namespace nivora::control
