// SPDX-License-Identifier: MIT
// One line per request on standard output, written before the reply goes
// out, so a client that has its reply also finds its line:
//   HH:MM:SS.mmm PEER METHOD PATH [endpoint] name=value ... -> OUTCOME
// Path and values are percent-encoded, so every part is free of blanks.
// Passwords, card passwords and the digests derived from a password
// (viewstr, checkcode) are shown as ***. OUTCOME is "STATUS NB", or "-" when
// no reply was sent, followed by " (fault: ...)" when a fault was applied.
#pragma once

#include <QList>
#include <QString>

#include <cstdio>
#include <mutex>

namespace nivora::refbackend {

struct LogEntry
{
    QString peer;
    QString method;
    QString path;
    QString endpoint; // "-" for an unknown path
    QList<std::pair<QString, QString>> params;
    int status = -1; // -1: no reply
    qint64 bytes = 0;
    QString fault; // empty: none
};

// True for fields whose values never reach the log.
bool isSecretField(const QString &name);

QString formatLogLine(const LogEntry &entry);

class RequestLog
{
public:
    explicit RequestLog(std::FILE *out = stdout)
        : m_out(out)
    {
    }
    void write(const LogEntry &entry);
    // Any other line (the bound address, notices).
    void writeLine(const QString &line);

private:
    std::mutex m_mutex;
    std::FILE *m_out;
};

} // namespace nivora::refbackend
