// The helper's side of the protocol: checks each request, carries it out on
// the Linux platform with the journal, and answers. Unknown operations and
// malformed arguments get an error answer and change nothing.
#pragma once

#include "route_journal.h"

#include <QJsonObject>

namespace nivora::net {
class LinuxNetPlatform;
}
namespace nivora::dial {
class Dialer;
}

namespace nivora::helper {

class HelperService
{
public:
    // Without a dialer the dial operations are refused.
    HelperService(net::LinuxNetPlatform &platform, RouteJournal &journal, dial::Dialer *dialer = nullptr);

    QJsonObject handle(const QJsonObject &request);

    // Undoes every change still in the journals: routes created are removed,
    // routes deleted are put back, DNS is restored; every dial is ended.
    void undoAll();

private:
    QJsonObject createRoutes(const QList<net::RouteRow> &rows, bool single);
    QJsonObject deleteRoutes(const QList<net::RouteRow> &rows, bool single);
    QJsonObject answerRoutes(const char *verb, const QList<net::RouteRow> &shown, const QList<net::OpResult> &results,
                             bool single);
    QJsonObject adapterDns(const QJsonObject &args, bool restore);
    QJsonObject machineSettings(const QJsonObject &args);
    bool knownAdapter(const QString &name);
    std::optional<QJsonObject> dialOperation(const QString &op, const QJsonObject &args);

    net::LinuxNetPlatform &m_platform;
    RouteJournal &m_journal;
    dial::Dialer *m_dialer = nullptr;
};

} // namespace nivora::helper
