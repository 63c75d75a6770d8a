// SPDX-License-Identifier: MIT
// The dialer's own xl2tpd: started with a configuration, control pipe and
// pid file of its own under the runtime directory, never the system's
// daemon. Its output is kept, because the exit codes of the pppd processes
// it starts only show there.
#pragma once

#include "net_types.h"

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QString>

#include <memory>

namespace nivora::dial {

class Xl2tpdInstance : public QObject
{
    Q_OBJECT
public:
    Xl2tpdInstance(QString program, QString dir, QObject *parent = nullptr);
    ~Xl2tpdInstance() override;

    QString configPath() const { return m_dir + QStringLiteral("/xl2tpd.conf"); }
    QString controlFifo() const { return m_dir + QStringLiteral("/l2tp-control"); }
    QString pidFile() const { return m_dir + QStringLiteral("/xl2tpd.pid"); }
    // A new name for each command's answer pipe: xl2tpd removes the pipe
    // after answering, late enough to take a reused name's new pipe with it.
    QString resultFifo();
    bool isInstalled() const;

    // Writes the configuration and starts the daemon; returns once its
    // control pipe exists. Starting a running instance changes nothing.
    net::OpResult start(int waitMs = 5000);
    bool isRunning() const;
    // Asks the daemon to close its tunnels and leave, then kills it.
    void stop(int waitMs = 2000);

    // Sends one control command (built by lacAddCommand/lacCommand with a
    // name from resultFifo()) and returns the daemon's answer ("00 OK ...").
    net::OpResult command(const QByteArray &line, QString *answer = nullptr, int timeoutMs = 3000);

    // Everything the daemon has written so far (the tail of it), and its size
    // so a caller can read only what came after a moment.
    qint64 outputSize() const { return m_outputOffset + m_output.size(); }
    QString outputSince(qint64 offset) const;

private:
    void collectOutput();

    QString m_program;
    QString m_dir;
    std::unique_ptr<QProcess> m_process;
    QByteArray m_output;       // the kept tail
    qint64 m_outputOffset = 0; // bytes dropped before the tail
    quint64 m_commands = 0;
};

} // namespace nivora::dial
