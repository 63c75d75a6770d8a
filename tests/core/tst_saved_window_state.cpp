// SPDX-License-Identifier: MIT
#include "saved_window_state.h"

#include <QTemporaryDir>
#include <QTest>

using namespace nivora;
using namespace Qt::StringLiterals;

// Checks which parts of a saved window state come back from stored settings. Each row is written
// to a settings file in its own temporary directory and read again by restoreWindowState. Game and
// tab are compared separately, because either can be absent without the other.
class TestSavedWindowState : public QObject
{
    Q_OBJECT
private slots:
    void rules_data();
    void rules();
};

// Stored route type, game name, tab; then what comes back (-2: left as it is).
void TestSavedWindowState::rules_data()
{
    QTest::addColumn<QString>("routetype");
    QTest::addColumn<QString>("gamename");
    QTest::addColumn<QString>("apptype");
    QTest::addColumn<int>("routeType");
    QTest::addColumn<int>("tab");
    QTest::newRow("a game within the list") << u"1"_s << u"魔兽"_s << u"1"_s << 1 << 1;
    // The test passes 3 as the second argument of restoreWindowState, so a stored 3 is already one
    // too high.
    QTest::newRow("beyond the list keeps the game, restores the tab") << u"3"_s << u"魔兽"_s << u"1"_s << -2 << 1;
    QTest::newRow("0 with all other games") << u"0"_s << u"其它所有游戏"_s << QString() << 0 << 0;
    // Route type 0 restores the game when the name equals the third argument of
    // restoreWindowState. 魔兽 does not, so only the tab comes back.
    QTest::newRow("0 with another game") << u"0"_s << u"魔兽"_s << u"0"_s << -2 << 0;
    QTest::newRow("route type not a number: nothing") << u"x"_s << u"魔兽"_s << u"1"_s << -2 << -2;
    QTest::newRow("tab not a number: the game only") << u"1"_s << u"魔兽"_s << u"y"_s << 1 << -2;
    QTest::newRow("tab 2 or more: tab 0") << u"1"_s << u"魔兽"_s << u"2"_s << 1 << 0;
    // A missing route type differs from the unreadable "x" above: the tab is still restored, as 0.
    QTest::newRow("nothing stored") << QString() << QString() << QString() << -2 << 0;
}

void TestSavedWindowState::rules()
{
    QFETCH(QString, routetype);
    QFETCH(QString, gamename);
    QFETCH(QString, apptype);
    QFETCH(int, routeType);
    QFETCH(int, tab);
    QTemporaryDir dir;
    MachineSettings machine(dir.filePath(u"machine.ini"_s));
    std::vector<std::pair<QString, QString>> values;
    // A null cell leaves its key out of the file altogether. An empty but non-null string would be
    // written as a value, so rows must use QString() for a missing key.
    if (!routetype.isNull())
        values.push_back({u"routetype"_s, routetype});
    if (!gamename.isNull())
        values.push_back({u"gamenameinfo"_s, gamename});
    if (!apptype.isNull())
        values.push_back({u"apptype"_s, apptype});
    values.push_back({u"gameclassinfo"_s, u"-1"_s});
    machine.writeAll(values);

    const SavedWindowState s = restoreWindowState(machine, 3, u"其它所有游戏"_s);
    QCOMPARE(s.game ? s.game->routeType : -2, routeType);
    QCOMPARE(s.tab ? *s.tab : -2, tab);
    if (s.game) {
        QCOMPARE(s.game->name, gamename);
        QCOMPARE(s.game->klass, QString()); // "-1" reads as an empty label
    }
}

QTEST_GUILESS_MAIN(TestSavedWindowState)
#include "tst_saved_window_state.moc"
