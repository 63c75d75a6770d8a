// SPDX-License-Identifier: MIT
// DNS with systemd-resolved: each adapter is a resolved link, changed over
// D-Bus. A replace sets the link's servers and makes it a default route for
// lookups, so names no other link claims go to those servers.
//
// Before a link's first change its DNS servers, domains and default-route
// flag are read and saved to a state file (dns-resolved.json in the state
// directory), with the boot id: resolved forgets per-link settings at
// reboot, so a state from an earlier boot has nothing left to undo. Restore
// pushes the saved servers and flag back; RevertLink would also wipe what
// the link's own manager (NetworkManager, networkd) pushed, so it is used
// only for a link that had neither servers nor domains.
#pragma once

#include "dns_backend.h"
#include "resolved_types.h"

#include <QDBusConnection>

namespace nivora::net {

class ResolvedBackend : public DnsBackend
{
public:
    // `bus` carries org.freedesktop.resolve1 (the system bus, or a private
    // one in tests); `bootIdPath` tells one boot from the next.
    ResolvedBackend(
        QDBusConnection bus, QString stateDir, QString bootIdPath = QStringLiteral("/proc/sys/kernel/random/boot_id"));

    std::optional<AdapterDns> read(const Adapter &adapter) override;
    OpResult replace(const Adapter &adapter, const QStringList &servers) override;
    OpResult restore(const Adapter &adapter) override;
    void restoreAll() override;
    void recover() override;

    QString statePath() const;

    struct LinkValues
    {
        resolved::DnsServers dns;
        resolved::Domains domains;
        bool defaultRoute = false;
    };
    struct SavedLink
    {
        int ifindex = 0;
        QString name;
        LinkValues values;
    };

private:
    struct State
    {
        QString boot;
        QList<SavedLink> links;
    };

    std::optional<LinkValues> readLink(int ifindex, OpResult &failure);
    OpResult call(const QString &method, const QVariantList &args, QDBusMessage *reply = nullptr);
    OpResult putBack(const SavedLink &link);
    OpResult loadState(State &state);
    OpResult saveState(const State &state);
    QString bootId() const;

    QDBusConnection m_bus;
    QString m_stateDir;
    QString m_bootIdPath;
};

// Whether the resolver library reaches resolved through this resolv.conf:
// a link into /run/systemd/resolve/ or to systemd's static stub file, or a
// file naming resolved's stub listener (127.0.0.53 or 127.0.0.54). Any other
// file is one resolved itself reads as a foreign configuration, so the
// resolv.conf backend is the one that takes effect there.
bool resolvConfUsesResolved(const QString &resolvConfPath);

} // namespace nivora::net
