// SPDX-License-Identifier: MIT
#include "line_columns.h"
#include "line_compare.h"
#include "line_doc.h"
#include "line_list_model.h"
#include "line_view_setup.h"

#include <QHeaderView>
#include <QRandomGenerator>
#include <QTest>
#include <QTreeView>

using namespace nivora;
using namespace nivora::testing;
using namespace Qt::StringLiterals;

namespace {

// Rows named after their position, with the given delays, online rates and
// mode-2 fields.
struct Row
{
    QString name;
    // Not part of the document entry: fillRows writes it into the model after the fill.
    QString delay;
    QString rate;
    // The raw field of the entry, not the text that gets compared. The "mode 2" row of
    // headerClicks expects "0" and "2" to tie.
    QString mode2;
};

// Loads the rows as one area through the same document path a real list takes. All rows share one
// address and kind, so only name, delay, rate and mode 2 can tell them apart.
void fillRows(LineListModel &model, const QList<Row> &rows)
{
    QStringList lines{u"[Area]"_s};
    for (const Row &r : rows)
        lines.append(lineEntry(r.name, u"10.0.0.1"_s, r.rate, r.mode2, u"1"_s));
    model.fill(documentOf(lines), u"Area"_s, 1);
    // Delays go in by row number, which is right only while the model still has the fill order.
    // Call this with a model that has not been sorted.
    for (int i = 0; i < rows.size(); ++i)
        model.setDelay(i, rows[i].delay);
}

QStringList namesOf(const LineListModel &model)
{
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row)
        names.append(model.record(row).name);
    return names;
}

// Makes a record with just the field of the given column set, so a compare that read another field
// would see two equal values. Any column other than the first three lands in l2tpstatus, including
// the nonexistent column 4.
ps record(const QString &text, int column)
{
    ps r;
    (column == NameColumn ? r.name : column == DelayColumn ? r.delay : column == OnlineRateColumn ? r.onlinerate
                                                                                                  : r.l2tpstatus) = text;
    return r;
}

// Chosen so that every column but the name has ties: b, d and f have no numeric delay, b and d
// share the rate 80%, and a, c and f share mode 2 "1". The names run a to f in fill order, so an
// expected list shows directly which ties kept their places.
const QList<Row> latencies{
    {u"a"_s, u"120"_s, u"90%"_s, u"1"_s},  {u"b"_s, u"NA"_s, u"80%"_s, u"0"_s},
    {u"c"_s, u"35"_s, u"100%"_s, u"1"_s},  {u"d"_s, u"禁ping"_s, u"80%"_s, u"2"_s},
    {u"e"_s, u"300"_s, u"95%"_s, u"0"_s},  {u"f"_s, u"NA"_s, u"70%"_s, u"1"_s},
};

} // namespace

// Checks the ordering of the line list at three levels: the compare of two records, the model's
// sort with its shared column and direction, and the tree view whose header, current row and
// selection have to follow the model.
class TestLineSort : public QObject
{
    Q_OBJECT
private slots:
    void compareNeverEqual_data();
    void compareNeverEqual();
    void headerClicks_data();
    void headerClicks();
    void sortAgreesWithCompareAndIsStable();
    void currentRowFollowsItsLine();
    void viewHeaderShowsSharedDirection();
    void sortByKeyPutsUnknownLast();
};

void TestLineSort::compareNeverEqual_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("order");
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("expected");
    const int asc = Qt::AscendingOrder;
    const int desc = Qt::DescendingOrder;
    QTest::newRow("name asc less") << 0 << asc << u"a"_s << u"b"_s << -1;
    QTest::newRow("name asc greater") << 0 << asc << u"b"_s << u"a"_s << 1;
    // A tie is not reported as 0: it gives -1 ascending and 1 descending, whichever record comes
    // first. A sort therefore has to recognise equality by asking both ways round and getting the
    // same answer.
    QTest::newRow("name asc equal") << 0 << asc << u"a"_s << u"a"_s << -1;
    QTest::newRow("name desc greater") << 0 << desc << u"b"_s << u"a"_s << -1;
    QTest::newRow("name desc less") << 0 << desc << u"a"_s << u"b"_s << 1;
    QTest::newRow("name desc equal") << 0 << desc << u"a"_s << u"a"_s << 1;
    QTest::newRow("name case: upper before lower") << 0 << asc << u"Z"_s << u"a"_s << -1;
    // U+20000 is stored as D840 DC00, which is below U+FF01 as code units
    // though above it as a code point.
    QTest::newRow("name by code units") << 0 << asc << u"\U00020000"_s << u"\uFF01"_s << -1;
    // As text "9" would come after "10", because '9' is above '1'.
    QTest::newRow("delay numeric not textual") << 1 << asc << u"9"_s << u"10"_s << -1;
    QTest::newRow("delay number before NA") << 1 << asc << u"5000"_s << u"NA"_s << -1;
    QTest::newRow("delay NA after number") << 1 << asc << u"NA"_s << u"5000"_s << 1;
    QTest::newRow("delay NA before number desc") << 1 << desc << u"NA"_s << u"5000"_s << -1;
    QTest::newRow("delay NA and failure word equal") << 1 << asc << u"禁ping"_s << u"NA"_s << -1;
    QTest::newRow("delay NA equal desc") << 1 << desc << u"NA"_s << u"Unknown"_s << 1;
    // Text that is no number takes part as a large number rather than as a separate class. It
    // sorts after 5000 but before 37000001, so a delay that large passes it.
    QTest::newRow("delay above the NA value") << 1 << asc << u"37000001"_s << u"NA"_s << 1;
    QTest::newRow("delay negative") << 1 << asc << u"-5"_s << u"0"_s << -1;
    // The opposite of the delay column: '9' is above '1', so "98%" comes after "100%" although the
    // rate is lower.
    QTest::newRow("online rate as text") << 2 << asc << u"98%"_s << u"100%"_s << 1;
    QTest::newRow("mode 2 as text") << 3 << asc << u"不支持"_s << u"支持"_s << -1;
    // The only case that expects 0: a column outside 0 to 3 gives no order at all.
    QTest::newRow("no such column") << 4 << asc << u"a"_s << u"b"_s << 0;
}

void TestLineSort::compareNeverEqual()
{
    QFETCH(int, column);
    QFETCH(int, order);
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, expected);
    QCOMPARE(compareNodes(record(a, column), record(b, column), column, Qt::SortOrder(order)), expected);

    // The model's compare takes column and direction from its sort state instead of arguments, so
    // the state is set first. No rows are needed, and the answer must match the free function's.
    LineListModel model;
    model.setSortState(column, Qt::SortOrder(order));
    QCOMPARE(model.vt1CompareNodes(record(a, column), record(b, column)), expected);
}

void TestLineSort::headerClicks_data()
{
    QTest::addColumn<QList<int>>("clicks");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("order");
    QTest::addColumn<QStringList>("names");
    const int asc = Qt::AscendingOrder;
    const int desc = Qt::DescendingOrder;
    QTest::newRow("no click: fill order") << QList<int>{} << 1 << asc
                                          << QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s, u"f"_s};
    // The direction starts ascending and a click inverts it. Lines without a
    // number come first, in their earlier order.
    QTest::newRow("fresh click on delay sorts descending")
        << QList<int>{1} << 1 << desc << QStringList{u"b"_s, u"d"_s, u"f"_s, u"e"_s, u"a"_s, u"c"_s};
    QTest::newRow("second click: ascending, unmeasured last")
        << QList<int>{1, 1} << 1 << asc << QStringList{u"c"_s, u"a"_s, u"e"_s, u"b"_s, u"d"_s, u"f"_s};
    // One direction is shared by all columns: the click on column 1 makes it descending, and the
    // click on column 0 turns it back to ascending instead of starting afresh.
    QTest::newRow("another column also inverts")
        << QList<int>{1, 0} << 0 << asc << QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s, u"f"_s};
    QTest::newRow("fresh click on name") << QList<int>{0} << 0 << desc
                                         << QStringList{u"f"_s, u"e"_s, u"d"_s, u"c"_s, u"b"_s, u"a"_s};
    // Texts compare by code units: "100%" is the smallest rate.
    QTest::newRow("online rate, ties keep order")
        << QList<int>{2} << 2 << desc << QStringList{u"e"_s, u"a"_s, u"b"_s, u"d"_s, u"f"_s, u"c"_s};
    QTest::newRow("online rate ascending") << QList<int>{2, 2} << 2 << asc
                                           << QStringList{u"c"_s, u"f"_s, u"b"_s, u"d"_s, u"a"_s, u"e"_s};
    // The rows with "1" come first when descending. Behind them b, d and e stay in fill order
    // although d holds "2" and the others "0".
    QTest::newRow("mode 2") << QList<int>{3} << 3 << desc
                            << QStringList{u"a"_s, u"c"_s, u"f"_s, u"b"_s, u"d"_s, u"e"_s};
}

void TestLineSort::headerClicks()
{
    QFETCH(QList<int>, clicks);
    QFETCH(int, column);
    QFETCH(int, order);
    QFETCH(QStringList, names);
    LineListModel model;
    fillRows(model, latencies);
    // The clicks run on one model, so each starts from the order and direction the previous one
    // left.
    for (int c : clicks)
        model.headerClick(c);
    QCOMPARE(model.sortColumn(), column);
    QCOMPARE(int(model.sortOrder()), order);
    QCOMPARE(namesOf(model), names);
}

void TestLineSort::sortAgreesWithCompareAndIsStable()
{
    // Many equal keys in columns 1 to 3, so both halves of the rule matter:
    // different keys in the order of the compare, equal keys in the order
    // the previous sort left them.
    QRandomGenerator rng(20240501);
    // Three of the eight values are not numbers and must tie with each other, while "-1" and "0"
    // check the low end.
    const QStringList delays{u"NA"_s, u"Unknown"_s, u"超时"_s, u"0"_s, u"15"_s, u"200"_s, u"-1"_s, u"1500"_s};
    const QStringList rates{u"99%"_s, u"100%"_s, u"9%"_s, u"0%"_s};
    QList<Row> rows;
    // The running number at the end keeps the names unique even when the random part repeats. The
    // lookup by name below depends on that.
    for (int i = 0; i < 300; ++i)
        rows.append({u"line %1"_s.arg(rng.bounded(100000)) + u'-' + QString::number(i),
                     delays[rng.bounded(delays.size())], rates[rng.bounded(rates.size())],
                     QString::number(rng.bounded(3))});
    LineListModel model;
    fillRows(model, rows);

    // Covers each of the four columns in both directions. Neighbouring entries always differ in
    // column, so each sort starts from rows arranged by another key and its ties have an order to
    // preserve.
    const QList<std::pair<int, Qt::SortOrder>> sorts{
        {1, Qt::AscendingOrder}, {2, Qt::DescendingOrder}, {1, Qt::DescendingOrder}, {3, Qt::AscendingOrder},
        {0, Qt::DescendingOrder}, {2, Qt::AscendingOrder}, {3, Qt::DescendingOrder}, {0, Qt::AscendingOrder},
    };
    for (const auto &[column, order] : sorts) {
        // Taken anew before each sort, since stability is measured against the order just before
        // it, not against the fill.
        QHash<QString, int> before; // names are unique within an area
        for (int row = 0; row < model.rowCount(); ++row)
            before.insert(model.record(row).name, row);
        model.sort(column, order);
        QCOMPARE(model.rowCount(), rows.size());
        for (int row = 0; row + 1 < model.rowCount(); ++row) {
            const ps &a = model.record(row);
            const ps &b = model.record(row + 1);
            const int ab = model.vt1CompareNodes(a, b);
            const int ba = model.vt1CompareNodes(b, a);
            // The compare already takes the direction into account, so -1 means "a goes first" for
            // descending sorts as well.
            if (ab == -1 && ba == 1)
                continue; // strictly before
            // Equal answers both ways mean a tie. What remains is 1 and -1, a pair in the wrong
            // order, and that fails here.
            QVERIFY2(ab == ba, qPrintable(u"out of order at row %1 for column %2"_s.arg(row).arg(column)));
            QVERIFY2(before.value(a.name) < before.value(b.name), "equal keys lost their order");
        }
    }
}

void TestLineSort::currentRowFollowsItsLine()
{
    LineListModel model;
    fillRows(model, latencies);
    QTreeView view;
    setupLineView(&view, &model);
    view.setCurrentIndex(model.index(4, 0)); // "e", 300 ms
    // Points at "c", in a column other than the current one, to show that a persistent index moves
    // with its row and keeps its column.
    const QPersistentModelIndex kept = model.index(2, 3);
    const LineRef ref = model.refAt(4);

    model.headerClick(1); // descending: b d f e a c
    QCOMPARE(view.currentIndex().row(), 3);
    QCOMPARE(view.currentIndex().data().toString(), u"e"_s);
    QCOMPARE(kept.row(), 5);
    QCOMPARE(kept.column(), 3);
    QCOMPARE(model.rowOf(ref), 3);
    // The selection has to move along with the current index; otherwise the highlighted line and
    // the current one would differ after a sort.
    QCOMPARE(view.selectionModel()->selectedRows().value(0).row(), 3);
}

void TestLineSort::viewHeaderShowsSharedDirection()
{
    LineListModel model;
    fillRows(model, latencies);
    QTreeView view;
    setupLineView(&view, &model);
    // One click must reach headerClick exactly once. A second connection would invert the
    // direction twice, and the first click below would leave it ascending.
    connect(view.header(), &QHeaderView::sectionClicked, &model, &LineListModel::headerClick);
    view.resize(500, 300);
    view.show();
    // The section sizes and the mouse clicks below need a view that has really been laid out.
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    QHeaderView *header = view.header();
    QCOMPARE(header->sortIndicatorSection(), 1);
    QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
    QCOMPARE(header->sectionSize(0), 170);
    QCOMPARE(header->sectionSize(1), 80);
    QCOMPARE(header->sectionSize(2), 70);
    // The last column takes the rest of the view's width.
    QVERIFY(header->sectionSize(3) >= 60);
    QCOMPARE(header->length(), header->viewport()->width());
    QVERIFY(header->height() >= 22);

    // Clicks the middle of a section, away from its edges, where a press could start a resize
    // instead. The position is in viewport coordinates, as mouseClick expects.
    auto click = [&](int section) {
        const QPoint at(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                        header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    };
    click(1);
    QCOMPARE(model.sortOrder(), Qt::DescendingOrder);
    QCOMPARE(namesOf(model).first(), u"b"_s);
    click(2);
    QCOMPARE(model.sortColumn(), 2);
    // Ascending because the click on column 1 had made the shared direction descending.
    QCOMPARE(model.sortOrder(), Qt::AscendingOrder);
    QCOMPARE(header->sortIndicatorSection(), 2);
    QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
    // Sorting from other code (the latency test) moves the indicator too.
    model.setSortState(1, Qt::AscendingOrder);
    QCOMPARE(header->sortIndicatorSection(), 1);
    QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
}

// Sorting by a key of the caller's (the recent median): smallest first,
// lines without a key after them, ties and the keyless in their order; the
// current row follows its line.
void TestLineSort::sortByKeyPutsUnknownLast()
{
    LineListModel model;
    fillRows(model, latencies);
    // a and c tie at 40, so a stays ahead of c as in the fill. b, d and f have no entry and go
    // last, in contrast to a descending delay sort, which puts lines without a number first.
    const QHash<QString, double> median{{u"c"_s, 40}, {u"e"_s, 12}, {u"a"_s, 40}};
    QPersistentModelIndex current = model.index(4, 0); // "e"
    model.sortByKey([&](const ps &line) {
        return median.contains(line.name) ? std::optional<double>(median.value(line.name)) : std::nullopt;
    });
    QCOMPARE(namesOf(model), (QStringList{u"e"_s, u"a"_s, u"c"_s, u"b"_s, u"d"_s, u"f"_s}));
    // "e" has the smallest key, 12, so its index moves from row 4 to row 0.
    QCOMPARE(current.row(), 0);
}

// The tests create a QTreeView, so they need the full application object that QTEST_MAIN sets up.
QTEST_MAIN(TestLineSort)
#include "tst_line_sort.moc"
