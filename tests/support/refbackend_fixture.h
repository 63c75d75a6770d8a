// SPDX-License-Identifier: MIT
// The reference backend as a child process, for every test that talks to a
// backend. It runs the built `refbackend` (beside the test executable) on
// 127.0.0.1 with an ephemeral port and a private copy of the demo data set
// (or files the test writes), and stops it when the fixture goes.
//
//   RefBackendFixture backend;
//   QVERIFY2(backend.start(), qPrintable(backend.errorString()));
//   fetchtext(backend.url(u"/sysadmin/useradmin/netchecknv189.php"_s));
//   backend.setFault(Endpoint::UserCheck, Fault::hang());
//   backend.requests(u"usercheck"_s);
#pragma once

#include "endpoints.h"
#include "faults.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>

// One request as the backend logged it.
struct LoggedRequest
{
    QString peer;
    QString method;
    QString path;
    QString endpoint; // short name ("usercheck"), "-" for an unknown path
    QMap<QString, QString> params; // query and form fields; secret values read "***"
    int status = -1; // -1: no reply was sent
    QString fault; // the fault applied, empty for none
};

class RefBackendFixture
{
public:
    RefBackendFixture();
    ~RefBackendFixture();
    RefBackendFixture(const RefBackendFixture &) = delete;
    RefBackendFixture &operator=(const RefBackendFixture &) = delete;

    // Copies the demo data set into a fresh temporary directory. start() does
    // it when the test has not; call it first to change files before start.
    bool prepare();
    // Writes (replaces or adds) a file below the data directory.
    bool writeDataFile(const QString &relativePath, const QByteArray &content);
    QByteArray readDataFile(const QString &relativePath) const;

    // Starts the server and waits for its address; false (see errorString())
    // when it does not come up, e.g. because the data set is refused.
    bool start();
    void stop();
    // Stops and starts again on the same data directory (files the server
    // wrote are kept); the port changes and the log starts afresh.
    bool restart();
    bool isRunning() const;
    QString errorString() const { return m_error; }

    // Points every built-in host of the client (discovery, fallback, banner,
    // account pages, top-up site) at this server, for this process.
    void serveAsAllHosts() const;

    QString dataDir() const;
    QString hostPort() const { return m_hostPort; }
    quint16 port() const { return m_port; }
    QString url(const QString &pathAndQuery) const;

    // Faults by endpoint short name (see tools/refbackend/endpoint_names.h)
    // or "*" for all; they apply to every language variant of an endpoint.
    bool setFault(const QString &endpoint, const nivora::refbackend::Fault &fault);
    bool setFault(nivora::Endpoint endpoint, const nivora::refbackend::Fault &fault);
    bool clearFaults();

    // Backend requests since the last start, in arrival order; each is logged
    // before its reply is sent, so a request whose reply arrived is listed.
    QList<LoggedRequest> requests() const;
    QList<LoggedRequest> requests(const QString &endpoint) const;
    // The server's standard output since the last start, address line first.
    QStringList logLines() const;

private:
    bool control(const char *path, const QList<std::pair<QByteArray, QByteArray>> &fields);
    QString file(const QString &name) const;

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_process;
    QString m_hostPort;
    quint16 m_port = 0;
    QString m_error;
};

// Parses one request line of the backend's log; nothing for other lines.
std::optional<LoggedRequest> parseLoggedRequest(const QString &line);
