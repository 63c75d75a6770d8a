// SPDX-License-Identifier: MIT
// What the running client offers the control interface: its state as one
// snapshot, and the window's commands. A command returns at once: either it
// was started (the window's own steps run right after, on the event loop,
// so a caller never waits for a dial) or the reason the window would not
// do it now, with nothing started. The main window implements it; tests
// implement it with a fake.
#pragma once

#include "control_types.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace nivora::control {

// Why a command is refused; each is an error org.nivora.Nivora.Error.<name>.
enum class Refusal {
    NotLoggedIn,
    Connecting,
    Connected,
    NotConnected,
    BatchTestRunning,
    RotationTooSoon,
    RotationOff,
    UnknownArea,
    UnknownLine,
    ModeUnsupported,
    NoLine,
};

// "NotLoggedIn", ...: the last part of the error's name.
QString refusalName(Refusal reason);

struct Refused
{
    Refusal reason;
    QString text; // the window's own words, in the interface language

    bool operator==(const Refused &) const = default;
};

// Nothing: the command was started.
using Outcome = std::optional<Refused>;

class ControlTarget
{
public:
    virtual ~ControlTarget() = default;

    virtual ControlSnapshot snapshot() const = 0;

    // `mode`: 0 the window's choice, 1 PPTP, 2 L2TP (the service refuses
    // any other value before asking).
    virtual Outcome connectLine(const QString &area, const QString &line, quint32 mode) = 0;
    virtual Outcome disconnectLine() = 0;
    virtual Outcome rotate() = 0;
    virtual Outcome lines(QList<LineRecord> &out) const = 0;
    virtual Outcome testLatency() = 0;
    virtual Outcome stopLatencyTest() = 0;
    virtual void show() = 0;

    // The service hears of every change of the snapshot through this.
    void setChangeListener(std::function<void()> listener) { m_changed = std::move(listener); }

protected:
    // The snapshot may differ from what it was: the service compares.
    void changed() const
    {
        if (m_changed)
            m_changed();
    }

private:
    std::function<void()> m_changed;
};

} // namespace nivora::control
