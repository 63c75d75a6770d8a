// SPDX-License-Identifier: MIT
#include "dns_backend.h"

#include "resolv_conf_backend.h"
#include "resolv_conf_file.h"
#include "resolv_conf_text.h"
#include "resolved_backend.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

// Picks the DNS backend when one is made. The systemd-resolved backend is chosen when that service
// is on the system bus and the resolver file leads to it; otherwise the file backend is used.
Q_LOGGING_CATEGORY(lcDnsChoice, "nivora.dns")

namespace nivora::net {

// Judges by the link target first, then by the nameserver lines. A missing file or a dangling link
// elsewhere has no servers and gives false.
bool resolvConfUsesResolved(const QString &resolvConfPath)
{
    resolvconf::FileState file;
    if (!resolvconf::inspect(resolvConfPath, file).ok)
        return false;
    if (file.kind == resolvconf::FileState::Symlink) {
        const QString target = QFile::decodeName(file.target);
        // For /etc/resolv.conf, the target "../run/systemd/resolve/stub-resolv.conf" becomes
        // "/run/systemd/resolve/stub-resolv.conf", which the prefix test can match.
        const QString absolute = QDir::cleanPath(
            QDir::isAbsolutePath(target) ? target : QFileInfo(resolvConfPath).absolutePath() + u'/' + target);
        if (absolute.startsWith(u"/run/systemd/resolve/") || absolute == u"/usr/lib/systemd/resolv.conf"
            || absolute == u"/lib/systemd/resolv.conf")
            return true;
    }
    const QStringList servers = resolvconf::nameservers(file.content);
    return servers.contains(u"127.0.0.53") || servers.contains(u"127.0.0.54");
}

std::unique_ptr<DnsBackend> makeDnsBackend(const DnsPaths &paths, std::function<QString()> localAdapter)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    // The order matters: interface() is null on an unconnected bus. A failed query yields false,
    // which selects the file backend.
    const bool resolvedRuns = bus.isConnected() && bus.interface()
        && bus.interface()->isServiceRegistered(QLatin1StringView(resolved::Service)).value();
    if (resolvedRuns) {
        if (resolvConfUsesResolved(paths.resolvConf)) {
            qCInfo(lcDnsChoice) << "DNS is set per link through systemd-resolved";
            return std::make_unique<ResolvedBackend>(bus, paths.stateDir);
        }
        qCInfo(lcDnsChoice).noquote() << "systemd-resolved runs, but" << paths.resolvConf
                                      << "does not lead to it; DNS is set in that file";
    }
    return std::make_unique<ResolvConfBackend>(paths, std::move(localAdapter));
}

} // namespace nivora::net
