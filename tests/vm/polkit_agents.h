// SPDX-License-Identifier: MIT
// Authentication agents for the unprivileged checks in the test virtual
// machine: the administrator prompt that pkexec asks polkit for, answered
// as a user at a desktop would answer it.
#pragma once

#include <QByteArray>
#include <QDBusVirtualObject>
#include <QObject>
#include <QString>

#include <memory>
#include <sys/types.h>

class QSocketNotifier;

namespace nivora::vmcheck {

// polkit's own text agent (pkttyagent) in a pseudo-terminal, registered for
// one process; every password prompt it shows is counted and answered.
class TtyAgent : public QObject
{
public:
    TtyAgent();
    ~TtyAgent() override;
    // Registers the agent for `subject` and waits until polkit has it.
    bool start(pid_t subject, QString *error);
    void setAnswer(const QByteArray &password) { m_answer = password; }
    int prompts() const { return m_prompts; }
    QByteArray transcript() const { return m_output; }

private:
    void readSome();

    int m_master = -1;
    pid_t m_pid = 0;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QByteArray m_output;
    QByteArray m_answer;
    int m_prompts = 0;
};

// An agent that dismisses every request at once, as the Cancel button of a
// desktop's agent does.
class DismissingAgent : public QDBusVirtualObject
{
public:
    ~DismissingAgent() override;
    bool start(pid_t subject, QString *error);
    int requests() const { return m_requests; }

    QString introspect(const QString &path) const override;
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override;

private:
    bool m_registered = false;
    pid_t m_subject = 0;
    int m_requests = 0;
};

} // namespace nivora::vmcheck
