// SPDX-License-Identifier: MIT
#include "control_types.h"

#include <QDBusMetaType>

using namespace Qt::StringLiterals;

namespace nivora::control {

namespace {

// A property's value: a registered structure arrives as a QDBusArgument,
// a basic type as itself.
template <class T>
bool readInto(const QVariant &value, T &out)
{
    // The structure is still marshalled here. Its signature is compared with T's before the cast,
    // because reading another shape would fill the fields wrongly. T must have been registered by
    // registerControlTypes() to have a signature.
    if (value.metaType() == QMetaType::fromType<QDBusArgument>()) {
        const QDBusArgument arg = value.value<QDBusArgument>();
        if (arg.currentSignature() != QString::fromLatin1(QDBusMetaType::typeToSignature(QMetaType::fromType<T>())))
            return false;
        out = qdbus_cast<T>(arg);
        return true;
    }
    // The type must match exactly, with no conversion: the string "true" is not taken for a bool.
    // On false, `out` is untouched.
    if (value.metaType() != QMetaType::fromType<T>())
        return false;
    out = value.value<T>();
    return true;
}

} // namespace

// The keys are the D-Bus property names. The service answers Get and GetAll from this map and
// compares two of them to find changes; readProperties() is the reverse, so a new property belongs
// in both.
QVariantMap propertyValues(const ControlSnapshot &s)
{
    return {
        {u"State"_s, phaseName(s.state)},
        {u"Line"_s, QVariant::fromValue(s.line)},
        {u"RoutingMode"_s, QVariant::fromValue(s.routing)},
        {u"LoggedIn"_s, s.loggedIn},
        {u"StopLocal"_s, QVariant::fromValue(s.stopLocal)},
        {u"Traffic"_s, QVariant::fromValue(s.traffic)},
        {u"OnlineSeconds"_s, QVariant::fromValue(qulonglong(s.onlineSeconds))},
        {u"LastError"_s, QVariant::fromValue(s.lastError)},
        {u"LatencyTest"_s, QVariant::fromValue(s.latencyTest)},
    };
}

// Changes only the fields named in the map, so it can take a full set or just the changed ones.
// Unknown names are passed over, and a value of the wrong type leaves its field as it was.
void readProperties(const QVariantMap &values, ControlSnapshot &s)
{
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const QString &name = it.key();
        const QVariant &value = it.value();
        if (name == u"State") {
            // toString() also converts other types, hence the type test beside the lookup.
            const auto phase = phaseFromName(value.toString());
            if (phase && value.metaType() == QMetaType::fromType<QString>())
                s.state = *phase;
        } else if (name == u"Line") {
            readInto(value, s.line);
        } else if (name == u"RoutingMode") {
            readInto(value, s.routing);
        } else if (name == u"LoggedIn") {
            readInto(value, s.loggedIn);
        } else if (name == u"StopLocal") {
            readInto(value, s.stopLocal);
        } else if (name == u"Traffic") {
            readInto(value, s.traffic);
        } else if (name == u"OnlineSeconds") {
            // Read through a local of the exact type that propertyValues() sends, as readInto()
            // accepts no other integer type.
            qulonglong seconds = 0;
            if (readInto(value, seconds))
                s.onlineSeconds = seconds;
        } else if (name == u"LastError") {
            readInto(value, s.lastError);
        } else if (name == u"LatencyTest") {
            readInto(value, s.latencyTest);
        }
    }
}

// Tries each phase against phaseName(), so the spellings live in one place. A phase missing from
// this list would come back as nullopt and its State be ignored.
std::optional<ConnectionPhase> phaseFromName(const QString &name)
{
    for (ConnectionPhase phase : {ConnectionPhase::Disconnected, ConnectionPhase::Connecting,
                                  ConnectionPhase::Connected, ConnectionPhase::Disconnecting})
        if (phaseName(phase) == name)
            return phase;
    return std::nullopt;
}

// Has to run before any of these types is sent or read over D-Bus.
void registerControlTypes()
{
    qDBusRegisterMetaType<ChosenLine>();
    qDBusRegisterMetaType<RoutingChoice>();
    qDBusRegisterMetaType<StopLocalState>();
    qDBusRegisterMetaType<TrafficCount>();
    qDBusRegisterMetaType<LatencyTestState>();
    qDBusRegisterMetaType<LineRecord>();
    // The list is a type of its own, with an array signature built from its element's, so both are
    // registered.
    qDBusRegisterMetaType<QList<LineRecord>>();
    qDBusRegisterMetaType<FailureNote>();
}

QDBusArgument &operator<<(QDBusArgument &arg, const ChosenLine &v)
{
    arg.beginStructure();
    // The order and types written here form the structure's wire signature. The reading operator
    // must take them in the same order, and the same holds for each pair below.
    arg << v.area << v.name << v.mode;
    arg.endStructure();
    return arg;
}

const QDBusArgument &operator>>(const QDBusArgument &arg, ChosenLine &v)
{
    arg.beginStructure();
    arg >> v.area >> v.name >> v.mode;
    arg.endStructure();
    return arg;
}

QDBusArgument &operator<<(QDBusArgument &arg, const RoutingChoice &v)
{
    arg.beginStructure();
    // The flag travels as a word, so the structure is three strings rather than a bool and two
    // strings.
    arg << (v.allTraffic ? u"all"_s : u"game"_s) << v.game << v.gameName;
    arg.endStructure();
    return arg;
}

const QDBusArgument &operator>>(const QDBusArgument &arg, RoutingChoice &v)
{
    QString mode;
    arg.beginStructure();
    arg >> mode >> v.game >> v.gameName;
    arg.endStructure();
    // Only the exact word "game" clears the flag; any other word reads as all traffic.
    v.allTraffic = mode != u"game";
    return arg;
}

QDBusArgument &operator<<(QDBusArgument &arg, const StopLocalState &v)
{
    arg.beginStructure();
    // The setting first, then whether it is in force: two bools that would be swapped unnoticed if
    // one side changed their order, since the signature would stay the same.
    arg << v.enabled << v.active;
    arg.endStructure();
    return arg;
}

const QDBusArgument &operator>>(const QDBusArgument &arg, StopLocalState &v)
{
    arg.beginStructure();
    arg >> v.enabled >> v.active;
    arg.endStructure();
    return arg;
}

QDBusArgument &operator<<(QDBusArgument &arg, const TrafficCount &v)
{
    arg.beginStructure();
    // Cast so that the wire type is the unsigned 64-bit one whatever integer type the fields have.
    arg << qulonglong(v.sent) << qulonglong(v.received);
    arg.endStructure();
    return arg;
}

const QDBusArgument &operator>>(const QDBusArgument &arg, TrafficCount &v)
{
    // The stream operator needs variables of exactly the wire type, so the counts are read into
    // locals and then assigned together.
    qulonglong sent = 0, received = 0;
    arg.beginStructure();
    arg >> sent >> received;
    arg.endStructure();
    v = {sent, received};
    return arg;
}

QDBusArgument &operator<<(QDBusArgument &arg, const LatencyTestState &v)
{
    arg.beginStructure();
    // `measured` goes before `lines`; statusText() shows 3 and 40 as "3 of 40 lines measured".
    arg << v.running << v.measured << v.lines;
    arg.endStructure();
    return arg;
}

const QDBusArgument &operator>>(const QDBusArgument &arg, LatencyTestState &v)
{
    arg.beginStructure();
    arg >> v.running >> v.measured >> v.lines;
    arg.endStructure();
    return arg;
}

QDBusArgument &operator<<(QDBusArgument &arg, const LineRecord &v)
{
    arg.beginStructure();
    // A negative latency is sent as it is; turning it into "-" or null is left to the output
    // functions.
    arg << v.area << v.name << v.latencyMs << v.onlineRate << v.mode2;
    arg.endStructure();
    return arg;
}

const QDBusArgument &operator>>(const QDBusArgument &arg, LineRecord &v)
{
    arg.beginStructure();
    arg >> v.area >> v.name >> v.latencyMs >> v.onlineRate >> v.mode2;
    arg.endStructure();
    return arg;
}

} // namespace nivora::control

namespace nivora {

// These two stand in the namespace of FailureNote because QtDBus's templates find stream operators
// by argument-dependent lookup.
QDBusArgument &operator<<(QDBusArgument &arg, const FailureNote &v)
{
    arg.beginStructure();
    // All five fields are sent even when there is no failure, as D-Bus has no null; a serial of 0
    // tells the reader so.
    arg << v.serial << v.code << v.text << v.english << v.details;
    arg.endStructure();
    return arg;
}

const QDBusArgument &operator>>(const QDBusArgument &arg, FailureNote &v)
{
    arg.beginStructure();
    // `text` and `english` are both strings, so a swap would pass the signature check and show
    // only in the output.
    arg >> v.serial >> v.code >> v.text >> v.english >> v.details;
    arg.endStructure();
    return arg;
}

} // namespace nivora
