// SPDX-License-Identifier: MIT
#include "area_selection.h"
#include "ini_document.h"
#include "settings_store.h"

#include <QTemporaryDir>
#include <QTest>

using namespace nivora;
using namespace Qt::StringLiterals;

namespace {

// Tests how a remembered area and line are restored against a document of areas, and how the area
// bar keeps its entries and highlight. The document has three areas with three, two and no lines,
// and the expected indexes in restore_data() count from it. restore() passes the stored strings
// directly, while restoreFromStore() goes through a settings file; both end in restoreSelection().
// areaBar() walks one bar through a fixed sequence in which each step builds on the one before.
IniDocument areas()
{
    return IniDocument::parse(u"[东区]\na=1\nb=2\nc=3\n[西区]\nd=4\ne=5\n[空区]\n"_s);
}

// These repeat the keys of the first two areas in document order and must change together with
// areas().
const QStringList east{u"a"_s, u"b"_s, u"c"_s};
const QStringList west{u"d"_s, u"e"_s};

} // namespace

using OptionalKeys = std::optional<QStringList>;
// A QTest column accepts only types declared to Qt's meta-type system.
Q_DECLARE_METATYPE(OptionalKeys)

class TestAreaSelection : public QObject
{
    Q_OBJECT
private slots:
    void restore_data();
    void restore();
    void restoreFromStore();
    void areaBar();
};

// In the keys column nullopt and an empty list differ: nullopt means no line list was produced, an
// empty list means one was produced without lines.
void TestAreaSelection::restore_data()
{
    QTest::addColumn<QString>("storedArea");
    QTest::addColumn<QString>("storedLine");
    QTest::addColumn<int>("area");
    QTest::addColumn<OptionalKeys>("keys");
    QTest::addColumn<int>("line");
    QTest::newRow("nothing stored") << QString() << QString() << 0 << OptionalKeys(east) << 0;
    // Stored "-1" acts like nothing stored and gives the first area and line, whereas "-2" below
    // counts as out of range and gives -1.
    QTest::newRow("-1 stored") << u"-1"_s << u"-1"_s << 0 << OptionalKeys(east) << 0;
    QTest::newRow("second area, second line") << u"1"_s << u"1"_s << 1 << OptionalKeys(west) << 1;
    QTest::newRow("line beyond the area") << u"1"_s << u"2"_s << 1 << OptionalKeys(west) << -1;
    QTest::newRow("area without lines") << u"2"_s << u"0"_s << 2 << OptionalKeys(QStringList()) << -1;
    QTest::newRow("area beyond the list") << u"3"_s << u"0"_s << -1 << OptionalKeys(QStringList()) << -1;
    QTest::newRow("negative area") << u"-2"_s << u"0"_s << -1 << OptionalKeys(QStringList()) << -1;
    // Not a number: the restoring ends there, keeping what it had chosen.
    QTest::newRow("area not a number") << u"east"_s << u"0"_s << -1 << OptionalKeys() << -1;
    QTest::newRow("line not a number") << u"1"_s << u"first"_s << 1 << OptionalKeys(west) << -1;
}

void TestAreaSelection::restore()
{
    QFETCH(QString, storedArea);
    QFETCH(QString, storedLine);
    QFETCH(int, area);
    QFETCH(OptionalKeys, keys);
    QFETCH(int, line);
    const RememberedSelection s = restoreSelection(areas(), storedArea, storedLine);
    QCOMPARE(s.areaIndex, area);
    QCOMPARE(s.lineKeys, keys);
    QCOMPARE(s.lineIndex, line);
}

void TestAreaSelection::restoreFromStore()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    MachineSettings store(dir.filePath(u"machine.ini"_s));

    // A store that does not exist yet restores the first area and line.
    RememberedSelection s = restoreSelection(areas(), store);
    QCOMPARE(s.areaIndex, 0);
    QCOMPARE(s.lineIndex, 0);

    store.writeAll({{u"AREACombobox2"_s, u"1"_s}, {u"IPCombobox2"_s, u"1"_s}});
    s = restoreSelection(areas(), store);
    QCOMPARE(s.areaIndex, 1);
    QCOMPARE(s.lineKeys, OptionalKeys(west));
    QCOMPARE(s.lineIndex, 1);
}

void TestAreaSelection::areaBar()
{
    AreaBar bar;
    QCOMPARE(bar.startEntry(), -1);
    QVERIFY(!bar.appendSelected(0));

    bar.rebuild(areas().sections());
    QCOMPARE(bar.count(), 3);
    QCOMPARE(bar.startEntry(), 0);
    QCOMPARE(bar.highlighted(), 0);
    QVERIFY(!bar.highlightShown());

    // The duplicate of the selected area goes last and is what start-up activates.
    QVERIFY(bar.appendSelected(1));
    QCOMPARE(bar.count(), 4);
    QCOMPARE(bar.caption(3), u"西区"_s);
    QCOMPARE(bar.startEntry(), 3);
    QCOMPARE(bar.highlighted(), 3);

    // No selection, or an index beyond the areas (the duplicate is no area):
    // no entry, the caller falls back to the first area.
    QVERIFY(!bar.appendSelected(-1));
    QVERIFY(!bar.appendSelected(3));
    QCOMPARE(bar.count(), 4);
    QCOMPARE(bar.startEntry(), 3);

    // highlighted() reads 0 before and after the reset; what the reset takes back is
    // highlightShown().
    bar.highlight(0);
    QCOMPARE(bar.highlighted(), 0);
    QVERIFY(bar.highlightShown());
    bar.resetHighlight();
    QCOMPARE(bar.highlighted(), 0);
    QVERIFY(!bar.highlightShown());
}

QTEST_GUILESS_MAIN(TestAreaSelection)
#include "tst_area_selection.moc"
