// SPDX-License-Identifier: MIT
// The network platform of this machine, over rtnetlink. Changes need
// CAP_NET_ADMIN (the root helper, or a test in its own namespace); reads do
// not. Not thread-safe: one instance per thread.
#pragma once

#include "dns_backend.h"
#include "local_networks.h"
#include "net_platform.h"

#include <functional>
#include <memory>

namespace nivora::net {

class NetlinkSocket;

class LinuxNetPlatform : public NetPlatform
{
public:
    // `dns` may be null: the DNS operations then fail with ENOTSUP.
    explicit LinuxNetPlatform(std::unique_ptr<DnsBackend> dns = nullptr,
                              QString machineSettingsFile = QString());
    ~LinuxNetPlatform() override;

    std::optional<QList<RouteRow>> routeTable() override;
    OpResult createRoute(const RouteRow &row) override;
    OpResult deleteRoute(const RouteRow &row) override;
    BatchResult createRoutes(const QList<RouteRow> &rows) override;
    BatchResult deleteRoutes(const QList<RouteRow> &rows) override;

    std::optional<QList<LocalAddress>> addressTable() override;
    std::optional<QList<Neighbour>> neighbourTable() override;
    std::optional<QList<Adapter>> adapters() override;

    std::optional<AdapterDns> adapterDns(const QString &adapter) override;
    OpResult setAdapterDns(const QString &adapter, const QStringList &servers) override;
    OpResult restoreAdapterDns(const QString &adapter) override;

    OpResult writeMachineSettings(const QList<std::pair<QString, QString>> &values) override;

    // IPv6 kept off the Internet (or let back): an unreachable default
    // route and an unreachable route for all global unicast addresses, of
    // a protocol of our own so that taking them away never touches a route
    // of anyone else's. Link-local addresses and the local networks' own
    // routes are more specific and keep working. A machine without IPv6
    // has nothing to block.
    OpResult blockIpv6(bool block);
    static constexpr quint8 Ipv6BlockProtocol = 77;

    // Every address of every interface, with its prefix: of both families
    // (AF_UNSPEC) or of one.
    std::optional<QList<InterfaceAddress>> interfaceAddresses(int family = 0);

    // Per-row results of a batch (the helper journals from them).
    // `onSettled`, when set, hears as the batch goes which rows have their
    // final results: those before `end`, in `results`. Rows flagged in
    // `marked` carry the helper's own realm: made with it, and deleted only
    // where the route has it (a request naming an interface or a gateway
    // then matches no route of anyone else's). `beforeSent`, when set, is
    // asked before the rows [from, to) go to the kernel, part by part in
    // order: false keeps them and every later row from it (each fails with
    // ECANCELED).
    using RowsSettled = std::function<void(qsizetype end, const QList<OpResult> &results)>;
    using RowsGate = std::function<bool(qsizetype from, qsizetype to)>;
    QList<OpResult> changeRoutes(const QList<RouteRow> &rows, bool create, const RowsSettled &onSettled = {},
                                 const QList<bool> &marked = {}, const RowsGate &beforeSent = {});
    // The realm (RTA_FLOW) that marks the routes the helper makes for itself.
    static constexpr quint32 OwnRealm = 0x4e56;

    DnsBackend *dnsBackend() const { return m_dns.get(); }

    // The adapter that carries the first route of the sorted table, as the
    // owner of a machine-wide DNS setting.
    QString localAdapterName();

    // The routing-sound form of a row: a contiguous mask, no host bits,
    // table main. Returns an error text, empty when the row is acceptable.
    static QString checkRow(const RouteRow &row, bool create);

private:
    std::optional<Adapter> findAdapter(const QString &name);

    std::unique_ptr<NetlinkSocket> m_socket;
    std::unique_ptr<DnsBackend> m_dns;
    QString m_machineSettingsFile;
};

// The DNS backend of this machine, with the local adapter taken as it is
// now: the helper and the client call this at start-up, before any change.
std::unique_ptr<DnsBackend> makeDnsBackendForLocalAdapter(const DnsPaths &paths = DnsPaths());

} // namespace nivora::net
