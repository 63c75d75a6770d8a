// An in-memory network platform for window tests that must not depend on
// the kernel: it records the changes asked of it and refuses none.
#pragma once

#include "net_platform.h"

#include <QList>
#include <QStringList>

class FakeNetPlatform : public nivora::net::NetPlatform
{
public:
    QList<nivora::net::RouteRow> table;
    QList<QList<std::pair<QString, QString>>> machineWrites;
    QStringList calls;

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
        calls << QStringLiteral("createRoutes");
        table += rows;
        return {int(rows.size()), 0, {}};
    }
    nivora::net::BatchResult deleteRoutes(const QList<nivora::net::RouteRow> &rows) override
    {
        calls << QStringLiteral("deleteRoutes");
        return {int(rows.size()), 0, {}};
    }
    std::optional<QList<nivora::net::LocalAddress>> addressTable() override { return QList<nivora::net::LocalAddress>(); }
    std::optional<QList<nivora::net::Neighbour>> neighbourTable() override { return QList<nivora::net::Neighbour>(); }
    std::optional<QList<nivora::net::Adapter>> adapters() override { return QList<nivora::net::Adapter>(); }
    std::optional<nivora::net::AdapterDns> adapterDns(const QString &) override { return std::nullopt; }
    nivora::net::OpResult setAdapterDns(const QString &, const QStringList &) override
    {
        calls << QStringLiteral("setAdapterDns");
        return nivora::net::OpResult::success();
    }
    nivora::net::OpResult restoreAdapterDns(const QString &) override
    {
        calls << QStringLiteral("restoreAdapterDns");
        return nivora::net::OpResult::success();
    }
    nivora::net::OpResult writeMachineSettings(const QList<std::pair<QString, QString>> &values) override
    {
        machineWrites.append(values);
        return nivora::net::OpResult::success();
    }
};
