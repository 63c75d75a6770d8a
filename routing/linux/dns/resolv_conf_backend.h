// SPDX-License-Identifier: MIT
// DNS without systemd-resolved: /etc/resolv.conf is the setting of the local
// adapter, and no other adapter has one.
//
// Before the first change the file's exact bytes, or the link it was, are
// saved to a state file (dns-resolv.conf.json in the state directory). A
// regular file is then rewritten in place; a link (a file kept by
// NetworkManager, resolvconf or the like) is replaced by a regular file
// rather than written through, so the other program's file is never touched
// and its later updates are not lost: restoring puts the link back and the
// resolver sees that program's current servers again. A missing file is
// created, and removed again on restore.
//
// The state file is the only record: a new process (after a crash) finds it
// and restores from it, and a replace never overwrites a state that is there.
#pragma once

#include "dns_backend.h"

namespace nivora::net {

class ResolvConfBackend : public DnsBackend
{
public:
    ResolvConfBackend(DnsPaths paths, std::function<QString()> localAdapter);

    std::optional<AdapterDns> read(const Adapter &adapter) override;
    OpResult replace(const Adapter &adapter, const QStringList &servers) override;
    OpResult restore(const Adapter &adapter) override;
    void restoreAll() override;
    void recover() override;

    QString statePath() const;

private:
    bool ownsFile(const Adapter &adapter);
    OpResult restoreSaved();

    DnsPaths m_paths;
    std::function<QString()> m_localAdapter;
    std::optional<QString> m_local;
};

} // namespace nivora::net
