// SPDX-License-Identifier: MIT
// A ControlTarget whose state the test sets and whose commands answer as
// told: refused with a reason, or started, after which the steps of
// `script` change the state one by one on later turns of the event loop,
// as the client's own dial would.
#pragma once

#include "control_target.h"

#include <QCoreApplication>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <functional>

namespace nivora::test {

class FakeControlTarget : public control::ControlTarget
{
public:
    using Step = std::function<void(control::ControlSnapshot &)>;

    control::ControlSnapshot state;
    control::Outcome answer;              // what every command answers
    QList<Step> script;                   // played after a started command
    QList<control::LineRecord> lineList;  // what Lines() gives
    QStringList calls;                    // "Connect 华东电信|上海电信1|2", "Disconnect", ...
    mutable bool offThread = false;       // a call came on a thread other than the application's

    void change(const Step &step)
    {
        step(state);
        changed();
    }

    control::ControlSnapshot snapshot() const override
    {
        noteThread();
        return state;
    }
    control::Outcome connectLine(const QString &area, const QString &line, quint32 mode) override
    {
        return command(QStringLiteral("Connect %1|%2|%3").arg(area, line).arg(mode));
    }
    control::Outcome disconnectLine() override { return command(QStringLiteral("Disconnect")); }
    control::Outcome rotate() override { return command(QStringLiteral("Rotate")); }
    control::Outcome lines(QList<control::LineRecord> &out) const override
    {
        out = lineList;
        return answer;
    }
    control::Outcome testLatency() override { return command(QStringLiteral("TestLatency")); }
    control::Outcome stopLatencyTest() override { return command(QStringLiteral("StopLatencyTest")); }
    void show() override { calls << QStringLiteral("Show"); }

private:
    void noteThread() const
    {
        offThread = offThread || QThread::currentThread() != QCoreApplication::instance()->thread();
    }

    control::Outcome command(const QString &call)
    {
        noteThread();
        calls << call;
        if (!answer) {
            // The first step once the call is answered, as the window's own
            // command runs; each further one a few milliseconds later.
            for (qsizetype i = 0; i < script.size(); ++i) {
                auto play = [this, step = script[i]] { change(step); };
                if (i == 0)
                    QMetaObject::invokeMethod(&m_steps, play, Qt::QueuedConnection);
                else
                    QTimer::singleShot(int(5 * i), &m_steps, play);
            }
        }
        return answer;
    }

    QObject m_steps; // the steps still to come go with the fake
};

} // namespace nivora::test
