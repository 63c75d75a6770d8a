// SPDX-License-Identifier: MIT
#include "route_journal.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace nivora::net;
using nivora::helper::RouteJournal;
Q_DECLARE_METATYPE(nivora::net::RouteRow)
using namespace Qt::StringLiterals;

namespace {

RouteRow route(quint32 dest, quint32 gateway = 0, int ifindex = 2, quint8 protocol = ProtocolBoot)
{
    RouteRow r;
    r.destination = dest;
    r.mask = dest ? 0xffffffff : 0;
    r.gateway = gateway;
    r.ifindex = ifindex;
    r.protocol = protocol;
    return r;
}

// The journal keeps no order; compare by destination.
QList<RouteRow> sorted(QList<RouteRow> rows)
{
    std::sort(rows.begin(), rows.end(), [](const RouteRow &a, const RouteRow &b) { return a.destination < b.destination; });
    return rows;
}

} // namespace

class TestRouteJournal : public QObject
{
    Q_OBJECT
private slots:
    void createdAndRefused();
    void deletingOwnRouteLeavesJournal();
    void restoringDeletedRouteLeavesJournal();
    void survivesReload();
    void marksSurviveReload_data();
    void marksSurviveReload();
    void logReplaysEveryChange();
    void saysWhetherItsRoutesAreMarked();
    void forgetsRoutesTheKernelDropped();
    void sizeFollowsLiveRoutes();
    void deleteMatchRule_data();
    void deleteMatchRule();
};

void TestRouteJournal::createdAndRefused()
{
    // A row counts as ours only once the kernel made it: one it refused (an
    // identical route someone else has) never reaches the file, so a helper
    // killed at any moment of the batch cannot leave it to be undone. Rows
    // are recorded batch by batch as the kernel answers.
    QTemporaryDir dir;
    const QString path = dir.filePath(u"j"_s);
    RouteJournal j(path);
    const QList<RouteRow> rows{route(1), route(2), route(3)};
    const QList<bool> restorations = j.restorations(rows);
    QCOMPARE(restorations, (QList<bool>{false, false, false}));
    QVERIFY(j.created().isEmpty()); // nothing is ours before the kernel answers
    j.afterCreate(rows, restorations, {true, false, true}, 0, 2);
    {
        RouteJournal afterKill(path); // what a helper killed here leaves
        QVERIFY(afterKill.load());
        QCOMPARE(afterKill.created(), (QList<RouteRow>{route(1)}));
    }
    j.afterCreate(rows, restorations, {true, false, true}, 2, 3);
    QCOMPARE(sorted(j.created()), (QList<RouteRow>{route(1), route(3)}));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray log = file.readAll();
    RouteJournal onlyTwo(dir.filePath(u"k"_s));
    onlyTwo.afterCreate({route(2)}, {false}, {true});
    QFile two(dir.filePath(u"k"_s));
    QVERIFY(two.open(QIODevice::ReadOnly));
    const QByteArray lineOfTwo = two.readAll().trimmed();
    QVERIFY(!lineOfTwo.isEmpty());
    QVERIFY2(!log.contains(lineOfTwo), log.constData());
}

void TestRouteJournal::marksSurviveReload_data()
{
    QTest::addColumn<bool>("filter");
    QTest::newRow("IPv6 blocked") << false;
    QTest::newRow("packet-filter table made") << true;
}

void TestRouteJournal::marksSurviveReload()
{
    // A helper killed with IPv6 blocked, or with its packet-filter table in
    // the kernel, leaves the next one that to undo, beside the routes, also
    // after the file is written afresh.
    QFETCH(bool, filter);
    auto set = [filter](RouteJournal &j, bool on) { return filter ? j.setFilterTable(on) : (j.setIpv6Blocked(on), true); };
    auto get = [filter](const RouteJournal &j) { return filter ? j.filterTable() : j.ipv6Blocked(); };
    QTemporaryDir dir;
    const QString path = dir.filePath(u"j"_s);
    RouteJournal j(path);
    QVERIFY(set(j, true));
    j.afterCreate({route(1)}, {false}, {true});
    {
        RouteJournal next(path);
        QVERIFY(next.load());
        QVERIFY(get(next));
        QVERIFY(next.save());
        RouteJournal compacted(path);
        QVERIFY(compacted.load());
        QVERIFY(get(compacted));
        QCOMPARE(compacted.created(), (QList<RouteRow>{route(1)}));
    }
    QVERIFY(set(j, false));
    RouteJournal after(path);
    QVERIFY(after.load());
    QVERIFY(!get(after));
    j.clear();
    QVERIFY(!QFile::exists(path));
}

void TestRouteJournal::saysWhetherItsRoutesAreMarked()
{
    // A journal written now says its routes carry the helper's realm; one an
    // older helper left (no such line) does not, so its routes are undone
    // without it.
    QTemporaryDir dir;
    const QString path = dir.filePath(u"j"_s);
    {
        RouteJournal j(path);
        j.afterCreate({route(1)}, {false}, {true});
        QVERIFY(j.marked());
    }
    RouteJournal now(path);
    QVERIFY(now.load());
    QVERIFY(now.marked());

    QFile old(dir.filePath(u"old"_s));
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("c 1 4294967295 0 2 1 3 0 254\n");
    old.close();
    RouteJournal legacy(old.fileName());
    QVERIFY(legacy.load());
    QVERIFY(!legacy.marked());
    QCOMPARE(legacy.created(), (QList<RouteRow>{route(1)}));
}

void TestRouteJournal::deletingOwnRouteLeavesJournal()
{
    QTemporaryDir dir;
    RouteJournal j(dir.filePath(u"j"_s));
    const QList<RouteRow> rows{route(1)};
    j.afterCreate(rows, j.restorations(rows), {true});
    RouteRow request = route(1);
    request.protocol = 0; // "any protocol", as the removals send it
    request.type = 0;
    QVERIFY(j.matchesCreated(request));
    j.beforeDelete({request}, {route(1)});
    j.afterDelete({route(1)}, {true});
    QVERIFY(j.isEmpty());
}

void TestRouteJournal::restoringDeletedRouteLeavesJournal()
{
    QTemporaryDir dir;
    RouteJournal j(dir.filePath(u"j"_s));
    const RouteRow original = route(0, 0xC0000201, 2, 16); // default via 192.0.2.1, from DHCP
    RouteRow anyDefault;
    anyDefault.protocol = 0;
    j.beforeDelete({anyDefault}, {original});
    j.afterDelete({original}, {true});
    QCOMPARE(j.deleted(), QList<RouteRow>{original});

    // The client puts a default route back through the same gateway (with its
    // own protocol): that is the restoration, not a new route of ours. The
    // helper then installs the kernel's original row, DHCP's protocol and all.
    RouteRow requested = route(0, 0xC0000201, 2, ProtocolBoot);
    requested.metric = 0;
    QCOMPARE(j.deletedMatch(requested), std::optional<RouteRow>(original));
    QCOMPARE(j.deletedMatch(route(0, 0xC0000202, 2, ProtocolBoot)), std::nullopt); // another gateway
    const QList<RouteRow> back{*j.deletedMatch(requested)};
    const QList<bool> restorations = j.restorations(back);
    QCOMPARE(restorations, QList<bool>{true});
    j.afterCreate(back, restorations, {true});
    QVERIFY(j.isEmpty());
}

void TestRouteJournal::survivesReload()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"run/j"_s);
    {
        RouteJournal j(path);
        const QList<RouteRow> rows{route(7)};
        j.afterCreate(rows, j.restorations(rows), {true});
        j.beforeDelete({route(0, 0xC0000201)}, {route(0, 0xC0000201, 2, 16)});
        // A crash here: the delete was written down ahead and counts as done.
    }
    RouteJournal again(path);
    QVERIFY(again.load());
    QCOMPARE(again.created(), QList<RouteRow>{route(7)});
    QCOMPARE(again.deleted(), QList<RouteRow>{route(0, 0xC0000201, 2, 16)});
    again.clear();
    QVERIFY(!QFile::exists(path));
    QVERIFY(!RouteJournal(path).load());
}

void TestRouteJournal::logReplaysEveryChange()
{
    // Every kind of change, each written as lines appended to the file: a
    // fresh journal loaded from it must hold what memory holds.
    QTemporaryDir dir;
    const QString path = dir.filePath(u"j"_s);
    RouteJournal j(path);
    const QList<RouteRow> rows{route(1), route(2), route(3), route(4)};
    j.afterCreate(rows, j.restorations(rows), {true, false, true, true}); // 2 refused
    RouteRow own = route(3);
    own.protocol = 0;
    j.beforeDelete({own}, {route(3)});
    j.afterDelete({route(3)}, {true}); // ours again deleted
    const RouteRow dhcp = route(0, 0xC0000201, 2, 16);
    j.beforeDelete({route(0, 0xC0000201)}, {dhcp});
    j.afterDelete({dhcp}, {true}); // someone else's, deleted
    const RouteRow other = route(9, 0, 2, ProtocolStatic);
    j.beforeDelete({route(9)}, {other});
    j.afterDelete({other}, {false}); // a delete that failed leaves nothing
    // Made again after the kernel dropped it: kept once.
    j.afterCreate({route(1)}, j.restorations({route(1)}), {true});

    QCOMPARE(sorted(j.created()), (QList<RouteRow>{route(1), route(4)}));
    QCOMPARE(j.deleted(), QList<RouteRow>{dhcp});
    RouteJournal again(path);
    QVERIFY(again.load());
    QCOMPARE(sorted(again.created()), sorted(j.created()));
    QCOMPARE(again.deleted(), j.deleted());

    // Put back: the restoration drops the entry, on disk too.
    j.afterCreate({dhcp}, j.restorations({dhcp}), {true});
    RouteJournal third(path);
    third.load();
    QVERIFY(third.deleted().isEmpty());
    QCOMPARE(sorted(third.created()), (QList<RouteRow>{route(1), route(4)}));
}

void TestRouteJournal::forgetsRoutesTheKernelDropped()
{
    QTemporaryDir dir;
    RouteJournal j(dir.filePath(u"j"_s));
    const RouteRow onLink = route(1, 0, 5);           // through an interface that went away
    const RouteRow viaGateway = route(2, 0x0A000001, 0); // interface left to the kernel
    const RouteRow kept = route(3, 0, 6);
    j.afterCreate({onLink, viaGateway, kept}, j.restorations({onLink, viaGateway, kept}), {true, true, true});
    RouteRow inTable = viaGateway;
    inTable.ifindex = 7; // the kernel names the interface it chose
    QCOMPARE(j.forgetGone({inTable, kept, route(4)}), 1);
    QCOMPARE(sorted(j.created()), (QList<RouteRow>{viaGateway, kept}));
    RouteJournal again(dir.filePath(u"j"_s));
    again.load();
    QCOMPARE(sorted(again.created()), (QList<RouteRow>{viaGateway, kept}));
    QCOMPARE(j.forgetGone({}), 2);
    QVERIFY(!QFile::exists(dir.filePath(u"j"_s)));
}

void TestRouteJournal::sizeFollowsLiveRoutes()
{
    // A session's routes made and dropped with their link, many times over,
    // beside one route that stays: the file stays as small as after one.
    QTemporaryDir dir;
    const QString path = dir.filePath(u"j"_s);
    RouteJournal j(path);
    const RouteRow stays = route(0x0B000001);
    j.afterCreate({stays}, j.restorations({stays}), {true});
    QList<RouteRow> game;
    for (quint32 i = 0; i < 3000; ++i)
        game.append(route(0x0A000000 + (i << 8), 0x0A0000FE, 0));
    const QList<bool> ok(game.size(), true);
    qint64 afterOne = 0;
    for (int cycle = 0; cycle < 20; ++cycle) {
        j.afterCreate(game, j.restorations(game), ok);
        QCOMPARE(j.created().size(), game.size() + 1);
        j.forgetGone({stays});
        if (cycle == 0)
            afterOne = QFileInfo(path).size();
        QVERIFY2(QFileInfo(path).size() <= afterOne, qPrintable(QString::number(QFileInfo(path).size())));
    }
    RouteJournal again(path);
    QVERIFY(again.load());
    QCOMPARE(again.created(), QList<RouteRow>{stays});
}

void TestRouteJournal::deleteMatchRule_data()
{
    QTest::addColumn<RouteRow>("request");
    QTest::addColumn<bool>("matches");
    const RouteRow any = [] {
        RouteRow r = route(5, 0, 0, 0);
        r.type = 0;
        return r;
    }();
    QTest::newRow("destination only") << any << true;
    QTest::newRow("same gateway") << route(5, 9, 0, 0) << true;
    QTest::newRow("other gateway") << route(5, 8, 0, 0) << false;
    QTest::newRow("other interface") << route(5, 0, 3, 0) << false;
    QTest::newRow("other protocol") << route(5, 0, 0, ProtocolStatic) << false;
    QTest::newRow("other destination") << route(6, 0, 0, 0) << false;
}

void TestRouteJournal::deleteMatchRule()
{
    QFETCH(RouteRow, request);
    QFETCH(bool, matches);
    QCOMPARE(RouteJournal::deleteMatches(request, route(5, 9, 2, ProtocolBoot)), matches);
}

QTEST_GUILESS_MAIN(TestRouteJournal)
#include "tst_route_journal.moc"
