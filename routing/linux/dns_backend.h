// SPDX-License-Identifier: MIT
// Per-adapter DNS servers on Linux. With systemd-resolved running, each
// link's DNS is set over its D-Bus API; otherwise /etc/resolv.conf is the
// setting of the local adapter (the one that carried the default route when
// the backend started) and other adapters have no setting of their own.
//
// The first replace of an adapter keeps what it had, on disk as well, so a
// later restore puts it back exactly, even from a new process after a crash.
#pragma once

#include "net_types.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace nivora::net {

struct DnsPaths
{
    QString resolvConf = QStringLiteral("/etc/resolv.conf");
    QString stateDir = QStringLiteral("/var/lib/razuvudivir");
};

class DnsBackend
{
public:
    virtual ~DnsBackend() = default;

    // The adapter's current servers; nullopt when it has no setting here.
    virtual std::optional<AdapterDns> read(const Adapter &adapter) = 0;
    // Makes the adapter use `servers`; the first replace keeps the original.
    virtual OpResult replace(const Adapter &adapter, const QStringList &servers) = 0;
    // Puts back what the adapter had before the first replace; succeeds and
    // does nothing when nothing was replaced.
    virtual OpResult restore(const Adapter &adapter) = 0;
    // Restores every adapter this backend replaced (the helper's undo).
    virtual void restoreAll() = 0;
    // Puts back what a process that died left replaced, from the disk state.
    virtual void recover() = 0;
};

// The backend for this machine: resolved when it runs, else resolv.conf.
// `localAdapter` names the adapter that owns resolv.conf; it is asked once.
std::unique_ptr<DnsBackend> makeDnsBackend(const DnsPaths &paths, std::function<QString()> localAdapter);

} // namespace nivora::net
