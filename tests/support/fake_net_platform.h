// SPDX-License-Identifier: MIT
// An in-memory network platform for window tests that must not depend on
// the kernel: it records the changes asked of it and refuses none.
#pragma once

#include "net_platform.h"

#include <QHash>
#include <QList>
#include <QStringList>

// Answers route, address, neighbour, adapter and DNS queries from public fields that a test fills
// in beforehand, and turns change requests into text in `calls` or entries in `machineWrites`.
// Creating routes also appends them to `table`, so a later routeTable() shows them, while deleting
// routes and setting or restoring DNS leave the stored state as it was. A change reports success
// unless the test has set `machineStoreAway` or `blockRefusal` first.
class FakeNetPlatform : public nivora::net::NetPlatform
{
public:
    QList<nivora::net::RouteRow> table;
    QList<nivora::net::Adapter> adapterList;
    QHash<QString, nivora::net::AdapterDns> dns;
    // One entry per writeMachineSettings() call that succeeded, in order; these writes do not show
    // in `calls`.
    QList<QList<std::pair<QString, QString>>> machineWrites;
    QStringList calls; // changes asked for, with their arguments

    std::optional<QList<nivora::net::RouteRow>> routeTable() override { return table; }
    nivora::net::OpResult createRoute(const nivora::net::RouteRow &row) override
    {
        calls << QStringLiteral("createRoute");
        table.append(row);
        return nivora::net::OpResult::success();
    }
    nivora::net::OpResult deleteRoute(const nivora::net::RouteRow &) override
    {
        calls << QStringLiteral("deleteRoute");
        return nivora::net::OpResult::success();
    }
    nivora::net::BatchResult createRoutes(const QList<nivora::net::RouteRow> &rows) override
    {
        calls << QStringLiteral("createRoutes %1").arg(rows.size());
        table += rows;
        return {int(rows.size()), 0, {}};
    }
    nivora::net::BatchResult deleteRoutes(const QList<nivora::net::RouteRow> &rows) override
    {
        // Keeps the count but not the rows: three rows read "deleteRoutes 3", an empty list
        // "deleteRoutes 0".
        calls << QStringLiteral("deleteRoutes %1").arg(rows.size());
        return {int(rows.size()), 0, {}};
    }
    std::optional<QList<nivora::net::LocalAddress>> addressTable() override { return QList<nivora::net::LocalAddress>(); }
    std::optional<QList<nivora::net::Neighbour>> neighbourTable() override { return QList<nivora::net::Neighbour>(); }
    std::optional<QList<nivora::net::Adapter>> adapters() override { return adapterList; }
    std::optional<nivora::net::AdapterDns> adapterDns(const QString &adapter) override
    {
        // value() alone would return a default AdapterDns for an unknown adapter, which a caller
        // could not tell from one stored empty.
        if (!dns.contains(adapter))
            return std::nullopt;
        return dns.value(adapter);
    }
    nivora::net::OpResult setAdapterDns(const QString &adapter, const QStringList &servers) override
    {
        // An empty server list leaves a trailing space after the adapter's name, which a test
        // comparing the text must expect.
        calls << QStringLiteral("setAdapterDns ") + adapter + u' ' + servers.join(u',');
        return nivora::net::OpResult::success();
    }
    nivora::net::OpResult restoreAdapterDns(const QString &adapter) override
    {
        calls << QStringLiteral("restoreAdapterDns ") + adapter;
        return nivora::net::OpResult::success();
    }
    // Set: the machine store cannot be written now (no helper runs).
    bool machineStoreAway = false;
    nivora::net::OpResult writeMachineSettings(const QList<std::pair<QString, QString>> &values) override
    {
        // Returns before the append, so a refused write leaves no entry in `machineWrites`.
        if (machineStoreAway)
            return nivora::net::OpResult::failure(11, QStringLiteral("the helper is not running")); // EAGAIN
        machineWrites.append(values);
        return nivora::net::OpResult::success();
    }
    // Recorded as "block on A,B" or "block off"; `blockRefusal` set makes it
    // fail with `blockErrnum`.
    QString blockRefusal;
    int blockErrnum = 95; // EOPNOTSUPP
    nivora::net::OpResult setLocalBlock(bool on, const QList<quint32> &allowedHosts) override
    {
        QStringList hosts;
        for (quint32 a : allowedHosts)
            hosts << nivora::net::dottedQuad(a);
        // Recorded before the refusal check, so a refused request still appears in `calls`.
        calls << (on ? QStringLiteral("block on ") + hosts.join(u',') : QStringLiteral("block off"));
        if (!blockRefusal.isEmpty())
            return nivora::net::OpResult::failure(blockErrnum, blockRefusal);
        return nivora::net::OpResult::success();
    }
};
