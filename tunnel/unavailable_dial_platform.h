// SPDX-License-Identifier: MIT
// The dial platform when there is none (the helper could not be started):
// every change is refused at once with the reason, nothing is known.
#pragma once

#include "dial_platform.h"

#include <cerrno>

namespace nivora::dial {

// Lets callers run unchanged without a helper: changes fail through one shared refusal, queries
// give empty or default values, and no state is kept. Hanging up is the exception and reports
// success.
class UnavailableDialPlatform : public DialPlatform
{
public:
    net::OpResult putEntry(const QString &, const EntryProperties &) override { return refused(); }
    net::OpResult putCredentials(const QString &, const Credentials &) override { return refused(); }
    bool hasCredentials(const QString &) override { return false; }
    std::optional<EntryProperties> entryProperties(const QString &) override { return std::nullopt; }
    // No value means the names are unknown, which an empty list would not tell apart from having
    // no entries.
    std::optional<QStringList> entryNames() override { return std::nullopt; }
    net::OpResult deleteEntry(const QString &) override { return refused(); }
    net::OpResult dial(const QString &, quint32 *handle) override
    {
        // The pointer may be null; otherwise it is zeroed so that no old handle survives the
        // refusal.
        if (handle)
            *handle = 0;
        return refused();
    }
    LinkStatus linkStatus(quint32 handle) override
    {
        LinkStatus s;
        s.handle = handle;
        return s;
    }
    // No dial can have started here, so there is nothing to end.
    net::OpResult hangUp(quint32) override { return net::OpResult::success(); }
    QList<LinkStatus> activeLinks() override { return {}; }
    TunnelService tunnelService() override { return {}; }
    net::OpResult prohibitIpsec() override { return refused(); }
    // False makes restartrasservices return before its start requests and waits.
    bool stopTunnelService() override { return false; }
    net::OpResult startTunnelService() override { return refused(); }
    void setLinkListener(LinkListener) override {}

private:
    static net::OpResult refused()
    {
        return net::OpResult::failure(EPERM, QStringLiteral("dialling needs the helper, which is not running"));
    }
};

} // namespace nivora::dial
