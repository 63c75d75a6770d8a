// SPDX-License-Identifier: MIT
// Dial-up entries, dials and the tunnel service as the client uses them.
// Implementations: the helper client (the GUI's, every operation goes to
// the root helper) and in-memory fakes for window tests. Failures are
// reported as data; nothing throws and nothing blocks for long.
#pragma once

#include "dial_types.h"
#include "net_types.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace nivora::dial {

struct TunnelService
{
    bool available = false;      // L2TP can be dialled on this machine at all
    bool ipsecProhibited = false; // L2TP runs without IPsec
    QString missing; // when not available and known: what is missing, in the helper's words
};

class DialPlatform
{
public:
    virtual ~DialPlatform() = default;

    virtual net::OpResult putEntry(const QString &name, const EntryProperties &props) = 0;
    virtual net::OpResult putCredentials(const QString &name, const Credentials &credentials) = 0;
    virtual bool hasCredentials(const QString &name) = 0;
    virtual std::optional<EntryProperties> entryProperties(const QString &name) = 0;
    virtual std::optional<QStringList> entryNames() = 0;
    virtual net::OpResult deleteEntry(const QString &name) = 0;

    // Starts a dial and returns its handle (0 with the failure otherwise).
    virtual net::OpResult dial(const QString &name, quint32 *handle) = 0;
    // The dial's state as the helper knows it now; StateUnknown when it
    // cannot be read.
    virtual LinkStatus linkStatus(quint32 handle) = 0;
    // Asks for the hang-up and returns at once.
    virtual net::OpResult hangUp(quint32 handle) = 0;
    virtual QList<LinkStatus> activeLinks() = 0;

    virtual TunnelService tunnelService() = 0;
    virtual net::OpResult prohibitIpsec() = 0;
    // Stops the tunnel service; false when it was not running.
    virtual bool stopTunnelService() = 0;
    virtual net::OpResult startTunnelService() = 0;

    // Called with each change of a dial's state as it happens (on the
    // caller's thread, from its event loop).
    using LinkListener = std::function<void(const LinkStatus &)>;
    virtual void setLinkListener(LinkListener listener) = 0;
};

} // namespace nivora::dial
