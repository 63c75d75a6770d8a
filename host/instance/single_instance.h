// SPDX-License-Identifier: MIT
// One client per user session. Two clients would share the settings and
// the machine's single helper; a second start instead asks the running
// client to show its window and leaves.
//
// The first client holds a lock file in the user's runtime directory and
// listens on a local socket beside it; a second one, finding the lock
// held, connects and asks the first to come forward. A lock left by a
// client that died is taken over.
#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

namespace nivora {

class SingleInstance : public QObject
{
    Q_OBJECT
public:
    // `dir`: where the lock and the socket live; by default the user's
    // runtime directory (XDG_RUNTIME_DIR), else the temporary one.
    explicit SingleInstance(const QString &dir = {}, QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when this is the first client: it then listens for later ones.
    bool claim();
    // For a later client: asks the first one to show its window. True when
    // it answered.
    bool askRunningToShow(int timeoutMs = 3000);

signals:
    // A later client asked this one to show its window.
    void showRequested();

private:
    QString m_dir;
    QLockFile m_lock;
    std::unique_ptr<QLocalServer> m_server;
};

} // namespace nivora
