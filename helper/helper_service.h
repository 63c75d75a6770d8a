// The helper's side of the protocol: checks each request, carries it out on
// the Linux platform with the journal, and answers. Unknown operations and
// malformed arguments get an error answer and change nothing.
#pragma once

#include "route_journal.h"

#include <QJsonObject>

namespace nivora::net {
class LinuxNetPlatform;
}

namespace nivora::helper {

class HelperService
{
public:
    HelperService(net::LinuxNetPlatform &platform, RouteJournal &journal);

    QJsonObject handle(const QJsonObject &request);

    // Undoes every change still in the journals: routes created are removed,
    // routes deleted are put back, DNS is restored.
    void undoAll();

private:
    QJsonObject createRoutes(const QList<net::RouteRow> &rows, bool single);
    QJsonObject deleteRoutes(const QList<net::RouteRow> &rows, bool single);
    QJsonObject answerRoutes(const char *verb, const QList<net::RouteRow> &shown, const QList<net::OpResult> &results,
                             bool single);
    QJsonObject adapterDns(const QJsonObject &args, bool restore);
    QJsonObject machineSettings(const QJsonObject &args);
    bool knownAdapter(const QString &name);

    net::LinuxNetPlatform &m_platform;
    RouteJournal &m_journal;
};

} // namespace nivora::helper
