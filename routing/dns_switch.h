// SPDX-License-Identifier: MIT
// Switching the DNS servers of the local adapter (the one carrying the local
// default gateway) and the tunnel adapter while a tunnel is up, and putting
// the local adapter's own setting back afterwards. The adapters' settings
// are read and changed through the network platform; on Linux the platform
// keeps the original setting and restores it exactly.
#pragma once

#include "net_platform.h"

#include <QString>
#include <QStringList>

namespace nivora {

struct SessionFields;

// The text that stands for "put the local adapter's own setting back".
inline constexpr char16_t RestoreMarker[] = u"aa";

class DnsSwitch
{
public:
    // `session` supplies and receives `dnsadapterkey`, `savedlocaldns`,
    // `localdnssource` and `dnsstate`.
    DnsSwitch(net::NetPlatform &platform, SessionFields &session);

    // The first adapter whose first gateway, as a dotted quad, equals `address`.
    QString findadapterbygateway(const QString &address);
    // The first adapter whose address list, written as address/mask entries,
    // contains `address` as a substring, letter case ignored; an empty
    // address matches nothing.
    QString findadapterbyaddr(const QString &address);

    // Captures the local adapter and its servers; `gwipdef` receives the
    // local gateway. With no adapter on the gateway nothing is remembered.
    void getlocaldns(QString &gwipdef);
    // Writes `dnsipgroup` as the local adapter's servers, or with the
    // restore marker puts its own setting back; nothing for an empty text.
    void setlocaldns(const QString &dnsipgroup);
    // The same for the adapter that owns the tunnel's client address.
    void setvpndns(const QString &dnsipgroup, const QString &clientAddress);

    // "8.8.8.8,8.8.4.4" or a blank-separated list, as separate servers.
    static QStringList serverList(const QString &text);

private:
    net::NetPlatform &m_platform;
    SessionFields &m_session;
};

} // namespace nivora
