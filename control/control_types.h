// SPDX-License-Identifier: MIT
// What the control interface org.nivora.Nivora carries: the names it is
// reached by, the state of the running client as one snapshot (the
// properties), the lines it offers, and their D-Bus forms. The service and
// the command line share these, so both read the interface the same way.
#pragma once

#include "connection_phase.h"
#include "failure_report.h"

#include <QDBusArgument>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantMap>

namespace nivora::control {

inline const QString ServiceName = QStringLiteral("org.nivora.Nivora");
inline const QString ObjectPath = QStringLiteral("/org/nivora/Nivora");
inline const QString InterfaceName = QStringLiteral("org.nivora.Nivora");
// The refusals' error names start with this.
inline const QString ErrorPrefix = QStringLiteral("org.nivora.Nivora.Error.");

// The line the window has chosen, which is the one dialled while a
// connect runs: (ssu).
struct ChosenLine
{
    QString area;
    QString name;
    quint32 mode = 1; // 1 PPTP, 2 L2TP

    bool operator==(const ChosenLine &) const = default;
};

// All traffic through the tunnel, or one game's ranges: (sss) with the
// mode "all" or "game", the game's id and its name.
struct RoutingChoice
{
    bool allTraffic = true;
    QString game;
    QString gameName;

    bool operator==(const RoutingChoice &) const = default;
};

// Stop-local chosen in the settings, and its block in force: (bb).
struct StopLocalState
{
    bool enabled = false;
    bool active = false;

    bool operator==(const StopLocalState &) const = default;
};

// The tunnel's bytes as the window last showed them: (tt).
struct TrafficCount
{
    quint64 sent = 0;
    quint64 received = 0;

    bool operator==(const TrafficCount &) const = default;
};

// The batch latency test: running, the lines of the area shown measured
// since it started, and the lines the area shows: (buu).
struct LatencyTestState
{
    bool running = false;
    quint32 measured = 0;
    quint32 lines = 0;

    bool operator==(const LatencyTestState &) const = default;
};

// One line of the line list: (ssdsb). The latency is the recent median of
// the line's replies in milliseconds, negative when none is known.
struct LineRecord
{
    QString area;
    QString name;
    double latencyMs = -1;
    QString onlineRate;
    bool mode2 = false;

    bool operator==(const LineRecord &) const = default;
};

// Everything the properties say, at one moment.
struct ControlSnapshot
{
    ConnectionPhase state = ConnectionPhase::Disconnected;
    ChosenLine line;
    RoutingChoice routing;
    bool loggedIn = false;
    StopLocalState stopLocal;
    TrafficCount traffic;
    quint64 onlineSeconds = 0;
    FailureNote lastError; // serial 0: none yet
    LatencyTestState latencyTest;

    bool operator==(const ControlSnapshot &) const = default;
};

// The properties by name, each in the type the interface declares.
QVariantMap propertyValues(const ControlSnapshot &snapshot);
// Reads properties (of GetAll or PropertiesChanged) into `snapshot`;
// names it does not know, and values of another type, are left alone.
void readProperties(const QVariantMap &values, ControlSnapshot &snapshot);
// The phase a State value names; nullopt for a name it does not know.
std::optional<ConnectionPhase> phaseFromName(const QString &name);

// Makes the types above known to QtDBus; safe to call more than once.
void registerControlTypes();

QDBusArgument &operator<<(QDBusArgument &arg, const ChosenLine &v);
const QDBusArgument &operator>>(const QDBusArgument &arg, ChosenLine &v);
QDBusArgument &operator<<(QDBusArgument &arg, const RoutingChoice &v);
const QDBusArgument &operator>>(const QDBusArgument &arg, RoutingChoice &v);
QDBusArgument &operator<<(QDBusArgument &arg, const StopLocalState &v);
const QDBusArgument &operator>>(const QDBusArgument &arg, StopLocalState &v);
QDBusArgument &operator<<(QDBusArgument &arg, const TrafficCount &v);
const QDBusArgument &operator>>(const QDBusArgument &arg, TrafficCount &v);
QDBusArgument &operator<<(QDBusArgument &arg, const LatencyTestState &v);
const QDBusArgument &operator>>(const QDBusArgument &arg, LatencyTestState &v);
QDBusArgument &operator<<(QDBusArgument &arg, const LineRecord &v);
const QDBusArgument &operator>>(const QDBusArgument &arg, LineRecord &v);

} // namespace nivora::control

namespace nivora {
// A failure as LastError carries it: (uisss).
QDBusArgument &operator<<(QDBusArgument &arg, const FailureNote &v);
const QDBusArgument &operator>>(const QDBusArgument &arg, FailureNote &v);
} // namespace nivora

Q_DECLARE_METATYPE(nivora::control::ChosenLine)
Q_DECLARE_METATYPE(nivora::control::RoutingChoice)
Q_DECLARE_METATYPE(nivora::control::StopLocalState)
Q_DECLARE_METATYPE(nivora::control::TrafficCount)
Q_DECLARE_METATYPE(nivora::control::LatencyTestState)
Q_DECLARE_METATYPE(nivora::control::LineRecord)
Q_DECLARE_METATYPE(nivora::FailureNote)
