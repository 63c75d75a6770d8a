// SPDX-License-Identifier: MIT
// The control service on a private bus, over a fake target: each property
// in the type its introspection declares and announced alone when it
// changes, the refusals as errors of their own name with the window's
// words, arguments checked before the target hears of them, the name held
// by the first service only, and no caller of another user served, whether
// the bus keeps them out (as a session bus does) or lets them in.
#include "control_client.h"
#include "control_service.h"
#include "fake_control_target.h"
#include "private_bus.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QEventLoop>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QXmlStreamReader>

#include <grp.h>
#include <unistd.h>

using namespace nivora;
using namespace nivora::control;
using namespace nivora::test;
using namespace Qt::StringLiterals;

namespace {

// A call answered while the event loop turns: the service lives in this thread.
QDBusMessage exchange(const QDBusConnection &bus, const QString &interface, const QString &member,
                      const QVariantList &args = {})
{
    // Sent asynchronously, because a blocking call would stop the very thread that has to answer
    // it. After 10 s without a reply the call finishes with an error, so the loop below does end.
    QDBusMessage call = QDBusMessage::createMethodCall(ServiceName, ObjectPath, interface, member);
    call.setArguments(args);
    QDBusPendingCallWatcher watcher(bus.asyncCall(call, 10000));
    QEventLoop loop;
    QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
    if (!watcher.isFinished())
        loop.exec();
    // May be an error message as well as a reply; callers check the type or the error name
    // themselves.
    return watcher.reply();
}

const QString Properties = u"org.freedesktop.DBus.Properties"_s;

// The signature a property's value travels in.
QString signatureOf(const QVariant &value)
{
    // Structures arrive still packed in a QDBusArgument, which knows its own signature. Simple
    // values arrive as Qt types and are looked up by type instead: a QString gives "s".
    if (value.metaType() == QMetaType::fromType<QDBusArgument>())
        return value.value<QDBusArgument>().currentSignature();
    return QString::fromLatin1(QDBusMetaType::typeToSignature(value.metaType()));
}

// What the service's introspection declares: property -> type, method -> in and out arguments.
struct Declared
{
    QHash<QString, QString> properties;
    // Both are keyed by method name and hold the argument types joined in order, so two strings
    // and a uint32 read "ssu".
    QHash<QString, QString> methodsIn, methodsOut;
};

// Reads the declarations out of the service's own XML, so the tests compare its behaviour with
// what it publishes and not with a second list kept here.
Declared declared()
{
    Declared d;
    QXmlStreamReader xml(ControlService::introspection());
    // Only start elements are looked at, so these two remember which interface and method the
    // elements that follow belong to.
    QString interface, method;
    // The reader also counts as at its end after a parse error. Broken XML thus gives an
    // incomplete result, which the counts in the tests then reject, and not an endless loop.
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto a = xml.attributes();
        if (xml.name() == u"interface") {
            interface = a.value(u"name"_s).toString();
        } else if (interface == InterfaceName && xml.name() == u"property") {
            d.properties.insert(a.value(u"name"_s).toString(), a.value(u"type"_s).toString());
        } else if (interface == InterfaceName && xml.name() == u"method") {
            method = a.value(u"name"_s).toString();
            // Indexing a hash inserts an empty entry, so a method without arguments still appears
            // with an empty signature and is counted and called.
            d.methodsIn[method];
            d.methodsOut[method];
        } else if (interface == InterfaceName && xml.name() == u"arg") {
            // An argument without a direction counts as an input, which is the D-Bus default for
            // methods.
            auto &to = a.value(u"direction"_s) == u"out" ? d.methodsOut : d.methodsIn;
            to[method] += a.value(u"type"_s).toString();
        }
    }
    return d;
}

// The properties, each with a change of its own.
struct PropertyChange
{
    const char16_t *name;
    // Applied twice by properties(): to the live target, and to a fresh snapshot that gives the
    // expected value.
    FakeControlTarget::Step change;
};

// One entry for each declared property; properties() compares the counts. A change has to differ
// from a default snapshot, or there is nothing to announce and the wait runs out.
const QList<PropertyChange> &changes()
{
    static const QList<PropertyChange> all{
        {u"State", [](ControlSnapshot &s) { s.state = ConnectionPhase::Disconnecting; }},
        {u"Line", [](ControlSnapshot &s) { s.line = {u"华东电信"_s, u"上海电信1"_s, 2}; }},
        {u"RoutingMode", [](ControlSnapshot &s) { s.routing = {false, u"1023"_s, u"英雄联盟"_s}; }},
        {u"LoggedIn", [](ControlSnapshot &s) { s.loggedIn = true; }},
        {u"StopLocal", [](ControlSnapshot &s) { s.stopLocal = {true, true}; }},
        {u"Traffic", [](ControlSnapshot &s) { s.traffic = {123456789012ULL, 42}; }},
        {u"OnlineSeconds", [](ControlSnapshot &s) { s.onlineSeconds = 3725; }},
        {u"LastError",
         [](ControlSnapshot &s) {
             s.lastError = {3, 691, u"错误：691 用户名和密码无法验证"_s,
                            u"Error:691 Username or password cannot be verified"_s, u"CHAP authentication failed"_s};
         }},
        {u"LatencyTest", [](ControlSnapshot &s) { s.latencyTest = {true, 3, 5}; }},
    };
    return all;
}

// Runs dbus-send as `uid`, against the service on `address`.
struct Sent
{
    // The program's exit status, or -1 if it did not finish in time. 126 is kept for a child that
    // could not change its user.
    int status;
    QString output;
};

Sent dbusSendAs(uid_t uid, const QString &address, const QStringList &call)
{
    QProcess p;
    p.setProgram(u"dbus-send"_s);
    // The options and the destination come first, then the object path, then the member with its
    // typed arguments, as dbus-send expects them.
    p.setArguments(QStringList{u"--bus="_s + address, u"--print-reply"_s, u"--dest="_s + ServiceName, ObjectPath}
                   + call);
    // dbus-send reports a D-Bus error on standard error; merging the channels puts the error's
    // name into the output the caller searches.
    p.setProcessChannelMode(QProcess::MergedChannels);
    // Runs in the child between fork and exec. The groups go first and the user last, because once
    // the user is no longer root the other two would be denied. If a step fails the child exits
    // and never calls with the wrong identity.
    p.setChildProcessModifier([uid] {
        if (uid != ::getuid()
            && (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0))
            ::_exit(126);
    });
    QSignalSpy finished(&p, &QProcess::finished);
    p.start();
    // Waiting through the spy turns the event loop, so the service in this thread can answer the
    // child. A blocking wait would leave both sides stuck until the time-out.
    if (!finished.wait(20000))
        return {-1, u"dbus-send did not finish"_s};
    return {p.exitCode(), QString::fromLocal8Bit(p.readAll())};
}

// Serves as user and group id alike. The system calls take plain numbers, so no account of that
// name has to exist.
constexpr uid_t Nobody = 65534;

// Serves `target` on `bus`, once the bus has given it the name.
bool published(ControlService &service, const QDBusConnection &bus)
{
    QSignalSpy claimed(&service, &ControlService::nameClaimed);
    // True only if the request was made, its outcome arrived within 5 s and the outcome was that
    // the name is ours.
    return service.publish(bus) && claimed.wait(5000) && claimed.first().first().toBool();
}

} // namespace

// The target, the service and the caller share one thread here, so the calls go through
// exchange(), a spy or the client, all of which leave the event loop free to answer.
class TestControlService : public QObject
{
    Q_OBJECT

    PrivateBus m_bus;
    // The caller and the service have separate connections, so messages really pass through the
    // bus and are packed and unpacked on the way.
    QDBusConnection m_client{QString()};
    QDBusConnection m_serviceBus{QString()};

private slots:
    void initTestCase()
    {
        // Comes before the first message, since Qt can neither pack nor unpack the service's
        // structures until their types are registered.
        registerControlTypes();
        const QString error = m_bus.start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        m_client = m_bus.connect(u"client"_s);
        m_serviceBus = m_bus.connect(u"service"_s);
        QVERIFY(m_client.isConnected() && m_serviceBus.isConnected());
    }

    // Every property the introspection declares is there in that type, and
    // a change of one is announced with that one alone; the announcement
    // read back gives the target's state.
    void properties_data()
    {
        // A row carries just an index, because the change itself is a function and is looked up
        // again in changes().
        QTest::addColumn<int>("index");
        for (int i = 0; i < changes().size(); ++i)
            QTest::newRow(QString::fromUtf16(changes()[i].name).toUtf8().constData()) << i;
    }

    // Follows one property all the way: announced to a watching client, fetched with Get, compared
    // with its declared type and turned back into a snapshot.
    void properties()
    {
        QFETCH(int, index);
        const QString name = QString::fromUtf16(changes()[index].name);
        FakeControlTarget target;
        ControlService service(target);
        QVERIFY(published(service, m_serviceBus));
        ControlClient client(m_client);
        // The client watches before it reads the state, so a change between the two steps cannot
        // be missed.
        QVERIFY(client.watch());
        QVERIFY(client.refresh().ok());
        QCOMPARE(client.latest(), target.state);

        const Declared d = declared();
        // A property added to the introspection without an entry in changes() stops here and does
        // not go untested.
        QCOMPARE(d.properties.size(), changes().size());
        QSignalSpy announced(&client, &ControlClient::announced);
        target.change(changes()[index].change);
        QVERIFY(announced.wait(5000));
        // takeFirst() also empties the spy, so the next announcement is again the first. The list
        // must hold this one name and no other.
        QCOMPARE(announced.takeFirst().first().toStringList(), QStringList{name});
        QCOMPARE(client.latest(), target.state);

        const QDBusMessage got = exchange(m_client, Properties, u"Get"_s, {InterfaceName, name});
        QCOMPARE(got.type(), QDBusMessage::ReplyMessage);
        // The reply to Get wraps its value in a D-Bus variant, which is taken off before the type
        // is compared.
        const QVariant value = got.arguments().value(0).value<QDBusVariant>().variant();
        QCOMPARE(signatureOf(value), d.properties.value(name));
        // Both snapshots start from the defaults, so equality shows that reading the property set
        // its own field and touched no other.
        ControlSnapshot read;
        readProperties({{name, value}}, read);
        ControlSnapshot expected;
        changes()[index].change(expected);
        QCOMPARE(read, expected);

        // A change that changes nothing is not announced: the next
        // announcement names only what changed after it.
        target.change([](ControlSnapshot &) {});
        // Takes the next property and wraps at the end: with nine entries, index 8 goes on to 0.
        // Its change has not been applied to this target yet, so it is sure to be a real one.
        const int other = (index + 1) % int(changes().size());
        target.change(changes()[other].change);
        QVERIFY(announced.wait(5000));
        QCOMPARE(announced.takeFirst().first().toStringList(), QStringList{QString::fromUtf16(changes()[other].name)});
    }

    // The methods take and give what the introspection declares; the lines
    // arrive as the target gave them.
    void methodsAsDeclared()
    {
        // The fake starts without a refusal and without a script, so the commands succeed and the
        // state stays as it is.
        FakeControlTarget target;
        target.lineList = {{u"华东电信"_s, u"上海电信1"_s, 12.5, u"98%"_s, true},
                           {u"海外节点"_s, u"香港1"_s, -1, u"99%"_s, false}};
        ControlService service(target);
        QVERIFY(published(service, m_serviceBus));
        const Declared d = declared();
        // The loop below calls whatever is declared. This count makes a new method fail until its
        // arguments and its recorded call have been thought of here.
        QCOMPARE(d.methodsIn.keys().size(), 7);
        for (auto it = d.methodsIn.cbegin(); it != d.methodsIn.cend(); ++it) {
            QVariantList args;
            // Connect alone takes arguments. The mode is written 1u because it travels as an
            // unsigned integer, and another type is refused, as badCalls shows.
            if (it.key() == u"Connect")
                args = {u"华东电信"_s, u"上海电信1"_s, 1u};
            const QDBusMessage reply = exchange(m_client, InterfaceName, it.key(), args);
            QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(it.key() + u": "_s + reply.errorMessage()));
            // Compares the type of the actual reply; a method that returns nothing has an empty
            // signature on both sides.
            QCOMPARE(reply.signature(), d.methodsOut.value(it.key()));
        }
        const QDBusMessage lines = exchange(m_client, InterfaceName, u"Lines"_s);
        // The list arrives packed and is unpacked into records, so the -1 latency and the missing
        // mode 2 of the second line are checked across the bus too.
        QCOMPARE(qdbus_cast<QList<LineRecord>>(lines.arguments().value(0)), target.lineList);
        // A hash has no fixed order, so the calls came in any order and are sorted before the
        // comparison. Lines is absent from the list because the fake does not record it.
        target.calls.sort();
        QCOMPARE(target.calls, (QStringList{u"Connect 华东电信|上海电信1|1"_s, u"Disconnect"_s, u"Rotate"_s, u"Show"_s,
                                            u"StopLatencyTest"_s, u"TestLatency"_s}));
        const QDBusMessage xml = exchange(m_client, u"org.freedesktop.DBus.Introspectable"_s, u"Introspect"_s);
        QCOMPARE(xml.arguments().value(0).toString(), ControlService::introspection());
        // The window behind the target lives on the application's thread only.
        QVERIFY(!target.offThread);
    }

    // A refusal is an error named for its reason with the target's words.
    void refusals_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<int>("reason");
        QTest::addColumn<QString>("error");
        // Keeps the reason typed in the rows and stores it as an int, from which refusals() makes
        // the enum again.
        auto row = [](const char *name, const QString &method, Refusal reason, const QString &error) {
            QTest::newRow(name) << method << int(reason) << error;
        };
        // Each error name is this prefix and the name of the reason. The names are spelled out in
        // the rows, so renaming a reason in the code cannot quietly change what callers see.
        const QString e = u"org.nivora.Nivora.Error."_s;
        row("connect before the login", u"Connect"_s, Refusal::NotLoggedIn, e + u"NotLoggedIn"_s);
        row("connect while connecting", u"Connect"_s, Refusal::Connecting, e + u"Connecting"_s);
        row("connect while connected", u"Connect"_s, Refusal::Connected, e + u"Connected"_s);
        row("connect during the batch test", u"Connect"_s, Refusal::BatchTestRunning, e + u"BatchTestRunning"_s);
        row("connect an unknown area", u"Connect"_s, Refusal::UnknownArea, e + u"UnknownArea"_s);
        row("connect an unknown line", u"Connect"_s, Refusal::UnknownLine, e + u"UnknownLine"_s);
        row("connect mode 2 on a mode-1 line", u"Connect"_s, Refusal::ModeUnsupported, e + u"ModeUnsupported"_s);
        row("connect with no line chosen", u"Connect"_s, Refusal::NoLine, e + u"NoLine"_s);
        row("disconnect with nothing up", u"Disconnect"_s, Refusal::NotConnected, e + u"NotConnected"_s);
        row("rotate too soon", u"Rotate"_s, Refusal::RotationTooSoon, e + u"RotationTooSoon"_s);
        row("rotate with the hotkey off", u"Rotate"_s, Refusal::RotationOff, e + u"RotationOff"_s);
        // Lines gives its result through an output argument and not through the command path, so
        // its refusal is tried separately.
        row("lines before the login", u"Lines"_s, Refusal::NotLoggedIn, e + u"NotLoggedIn"_s);
        row("latency test while connected", u"TestLatency"_s, Refusal::Connected, e + u"Connected"_s);
    }

    void refusals()
    {
        QFETCH(QString, method);
        QFETCH(int, reason);
        QFETCH(QString, error);
        FakeControlTarget target;
        const QString words = u"你更换IP太频繁了，别累坏了，请稍等一下即可"_s;
        // The fake gives this answer to whichever command is called, so a row tests how a reason
        // is passed on, not when the client would give it.
        target.answer = Refused{Refusal(reason), words};
        ControlService service(target);
        QVERIFY(published(service, m_serviceBus));
        // Connect needs arguments that pass the service's own check: empty names and mode 0 do.
        // Otherwise the caller would get InvalidArgs and the target's refusal would never be seen.
        const QVariantList args = method == u"Connect" ? QVariantList{QString(), QString(), 0u} : QVariantList();
        const QDBusMessage reply = exchange(m_client, InterfaceName, method, args);
        QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
        QCOMPARE(reply.errorName(), error);
        // The words must arrive unchanged, Chinese included.
        QCOMPARE(reply.errorMessage(), words);
    }

    // What is wrong with a call itself is answered before the target hears of it.
    void badCalls_data()
    {
        QTest::addColumn<QString>("interface");
        QTest::addColumn<QString>("member");
        QTest::addColumn<QVariantList>("args");
        QTest::addColumn<QString>("error");
        // The types are right here and the value is not, while the next row has an acceptable
        // value in the wrong type. Both must end in the same error.
        QTest::newRow("mode 3") << InterfaceName << u"Connect"_s << QVariantList{u"a"_s, u"b"_s, 3u}
                                << u"org.freedesktop.DBus.Error.InvalidArgs"_s;
        QTest::newRow("mode as a string") << InterfaceName << u"Connect"_s
                                          << QVariantList{u"a"_s, u"b"_s, u"2"_s}
                                          << u"org.freedesktop.DBus.Error.InvalidArgs"_s;
        QTest::newRow("arguments to Disconnect") << InterfaceName << u"Disconnect"_s << QVariantList{u"now"_s}
                                                 << u"org.freedesktop.DBus.Error.InvalidArgs"_s;
        QTest::newRow("no such method") << InterfaceName << u"Quit"_s << QVariantList()
                                        << u"org.freedesktop.DBus.Error.UnknownMethod"_s;
        // The value is wrapped as Set demands, so the call is well formed and fails because the
        // property is read-only.
        QTest::newRow("set a property") << Properties << u"Set"_s
                                        << QVariantList{InterfaceName, u"State"_s,
                                                        QVariant::fromValue(QDBusVariant(u"connected"_s))}
                                        << u"org.freedesktop.DBus.Error.PropertyReadOnly"_s;
        QTest::newRow("no such property") << Properties << u"Get"_s << QVariantList{InterfaceName, u"Password"_s}
                                          << u"org.freedesktop.DBus.Error.UnknownProperty"_s;
        // A property call names its interface in the arguments, so it can reach this object and
        // still ask for an interface the object does not have.
        QTest::newRow("another interface's properties")
            << Properties << u"GetAll"_s << QVariantList{u"org.example.Other"_s}
            << u"org.freedesktop.DBus.Error.UnknownInterface"_s;
    }

    void badCalls()
    {
        QFETCH(QString, interface);
        QFETCH(QString, member);
        QFETCH(QVariantList, args);
        QFETCH(QString, error);
        FakeControlTarget target;
        ControlService service(target);
        QVERIFY(published(service, m_serviceBus));
        const QDBusMessage reply = exchange(m_client, interface, member, args);
        QCOMPARE(reply.errorName(), error);
        // No command got through. A mere reading of the state would not show, as the fake's
        // snapshot() records no call.
        QVERIFY(target.calls.isEmpty());
    }

    // The first service has the name; a second one is told it cannot.
    void oneOwner()
    {
        FakeControlTarget first, second;
        ControlService a(first);
        QVERIFY(published(a, m_serviceBus));
        // A bus name belongs to a connection, so the rival needs a connection of its own to
        // compete for it.
        QDBusConnection other = m_bus.connect(u"second-client"_s);
        ControlService b(second);
        QSignalSpy bClaimed(&b, &ControlService::nameClaimed);
        // publish() succeeds although the name is taken: it only makes the request, and the
        // refusal arrives afterwards as nameClaimed(false). Treating its result as ownership would
        // be wrong.
        QVERIFY(b.publish(other));
        QVERIFY(bClaimed.wait(5000));
        QCOMPARE(bClaimed.first().first().toBool(), false);
        // Show is sent to the name and not to a particular connection, so the target that records
        // it shows who owns the name.
        exchange(m_client, InterfaceName, u"Show"_s);
        QCOMPARE(first.calls, QStringList{u"Show"_s});
        QVERIFY(second.calls.isEmpty());
    }

    // Another user's process never reaches the target. A bus that admits
    // only its own user (as every session bus) does not let it connect;
    // one that admits everyone lets it call, and the service refuses it.
    // The same call as this user goes through both.
    void otherUsersRefused_data()
    {
        QTest::addColumn<bool>("busAdmitsAnyone");
        // Empty where the bus itself turns the caller away; the test then asks just that the call
        // fails, as the service has no part in it.
        QTest::addColumn<QString>("refusal");
        QTest::newRow("session-bus policy") << false << QString();
        QTest::newRow("bus admits everyone") << true << u"org.freedesktop.DBus.Error.AccessDenied"_s;
    }

    void otherUsersRefused()
    {
        QFETCH(bool, busAdmitsAnyone);
        QFETCH(QString, refusal);
        // Without root the child could not become another user. The case then fails outright and
        // is not skipped, so a run without it cannot pass unnoticed.
        QVERIFY2(::getuid() == 0, "runs as root, to call as another user");
        // Each row has a bus of its own, because the policy under test is chosen when the bus
        // starts.
        PrivateBus bus;
        const QString error =
            bus.start(busAdmitsAnyone ? PrivateBus::Admits::Anyone : PrivateBus::Admits::OwnUserOnly, true);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        FakeControlTarget target;
        ControlService service(target);
        // The row's name goes into the connection's name, so the two rows do not share one.
        QVERIFY(published(service, bus.connect(u"other-user-test-"_s + QString::fromLatin1(QTest::currentDataTag()))));

        // dbus-send takes arguments as type:value, so "string:" is an empty string. The call is
        // the same "Connect ||0" that the command line makes without options.
        const QStringList connect{u"org.nivora.Nivora.Connect"_s, u"string:"_s, u"string:"_s, u"uint32:0"_s};
        const QStringList getAll{u"org.freedesktop.DBus.Properties.GetAll"_s, u"string:org.nivora.Nivora"_s};
        // One command and one reading of the properties: another user must be kept from the state
        // as well as from the controls.
        for (const QStringList &call : {connect, getAll}) {
            const Sent other = dbusSendAs(Nobody, bus.address(), call);
            // A status of 126 means that the child never became the other user, so no call was
            // made. Counting that as a refusal would let the test pass for nothing.
            QVERIFY2(other.status != 0 && other.status != 126, qPrintable(other.output));
            if (!refusal.isEmpty())
                QVERIFY2(other.output.contains(refusal), qPrintable(other.output));
        }
        QVERIFY(target.calls.isEmpty());

        // The counterpart of the loop above: the same call from the test's own user succeeds, so
        // it was the user and not the call that failed before.
        const Sent own = dbusSendAs(::getuid(), bus.address(), connect);
        QVERIFY2(own.status == 0, qPrintable(own.output));
        // Exactly one call is recorded, so neither attempt by the other user arrived late.
        QCOMPARE(target.calls, QStringList{u"Connect ||0"_s});
    }
};

QTEST_GUILESS_MAIN(TestControlService)
#include "tst_control_service.moc"
