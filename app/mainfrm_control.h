// SPDX-License-Identifier: MIT
// The main window as the control interface's target (org.nivora.Nivora on
// the session bus): what it reports of the window and the connection, and
// its commands, which go through the window's own controls and the
// connection controller's commands with the window's checks, so the window
// shows what a script did. A refused call shows no box: the caller gets the
// window's words, and a script never leaves a box waiting for a click. A
// started command runs as the control's own would, with the boxes that
// path shows (the first mode-2 connect's explanation, for one).
#pragma once

#include "control_service.h"
#include "control_target.h"

#include <QObject>
#include <QSet>

#include <functional>

namespace nivora {

class Tfrmmain;

class MainWindowControl : public QObject, public control::ControlTarget
{
    Q_OBJECT
public:
    explicit MainWindowControl(Tfrmmain &window, QObject *parent = nullptr);

    // Serves the window on `bus` (the session bus) under org.nivora.Nivora.
    void publish(const QDBusConnection &bus);

    control::ControlSnapshot snapshot() const override;
    control::Outcome connectLine(const QString &area, const QString &line, quint32 mode) override;
    control::Outcome disconnectLine() override;
    control::Outcome rotate() override;
    control::Outcome lines(QList<control::LineRecord> &out) const override;
    control::Outcome testLatency() override;
    control::Outcome stopLatencyTest() override;
    void show() override;

private:
    void watchWindow();
    // The login is through and the window's start-up has filled the lines.
    bool ready() const;
    control::Outcome refuseBeforeLogin() const;
    // Refused while a connect is on its way or a tunnel is up, as the
    // window's connect and test buttons are disabled then.
    control::Outcome refuseWhileDialling() const;
    // The command runs once the call is answered.
    void later(std::function<void()> command);
    void select(const control::ChosenLine &line, bool refill);

    Tfrmmain &m_window;
    control::ControlService m_service;
    control::TrafficCount m_traffic;
    quint64 m_onlineSeconds = 0;
    QSet<QString> m_measured; // lines of the view with a batch test result since the test started
    bool m_connectQueued = false;
    bool m_rotating = false; // a rotation asked for here is queued or running
};

} // namespace nivora
