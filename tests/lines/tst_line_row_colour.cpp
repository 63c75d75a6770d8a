// SPDX-License-Identifier: MIT
#include "line_columns.h"
#include "line_doc.h"
#include "line_list_model.h"
#include "line_view_setup.h"
#include "row_colour.h"

#include <QTest>
#include <QTreeView>

using namespace nivora;
using namespace nivora::testing;
using namespace Qt::StringLiterals;

// Pins how a delay text and the focus flag become a row background. The table in rule_data()
// drives lineRowPaint() directly. viewPaintsRowColours() then reads pixels from a shown tree view,
// so it also covers the delegate and palette side that the table can't reach.
class TestLineRowColour : public QObject
{
    Q_OBJECT
private slots:
    void rule_data();
    void rule();
    void viewPaintsRowColours();
};

void TestLineRowColour::rule_data()
{
    QTest::addColumn<QString>("delay");
    QTest::addColumn<bool>("focused");
    QTest::addColumn<QColor>("background"); // invalid: nothing painted
    const QColor none;
    const QColor focus(lineFocusColour), grey(lineTimeoutColour), fast(lineFastColour), good(lineGoodColour),
        fair(lineFairColour), slow(lineSlowColour);

    QTest::newRow("NA") << u"NA"_s << false << none;
    // Focus only colours a row whose delay gives no colour of its own. Compare "measured focused
    // row" and "timeout focused" below, where the delay's colour wins.
    QTest::newRow("NA focused keeps the focus colour") << u"NA"_s << true << focus;
    QTest::newRow("0") << u"0"_s << false << fast;
    // The upper edge belongs to its band: 200 is still fast and 201 is good, 250 is good and 251
    // fair, 300 is fair and 301 slow.
    QTest::newRow("200") << u"200"_s << false << fast;
    QTest::newRow("201") << u"201"_s << false << good;
    QTest::newRow("250") << u"250"_s << false << good;
    QTest::newRow("251") << u"251"_s << false << fair;
    QTest::newRow("300") << u"300"_s << false << fair;
    QTest::newRow("301") << u"301"_s << false << slow;
    QTest::newRow("4000") << u"4000"_s << false << slow;
    QTest::newRow("measured focused row shows its band") << u"80"_s << true << fast;
    QTest::newRow("timeout") << u"超时"_s << false << grey;
    QTest::newRow("timeout, Traditional") << u"超時"_s << false << grey;
    QTest::newRow("timeout focused") << u"超时"_s << true << grey;
    // Failure words of the batch test read as 0.
    QTest::newRow("Unknown") << u"Unknown"_s << false << fast;
    QTest::newRow("禁ping") << u"禁ping"_s << false << fast;
    QTest::newRow("na in lower case is no NA") << u"na"_s << false << fast;
    QTest::newRow("empty reads as 0") << QString() << false << fast;
    // A number below zero lies in no band, so the row is painted as an NA row would be: nothing,
    // or the focus colour.
    QTest::newRow("negative") << u"-1"_s << false << none;
    QTest::newRow("negative focused") << u"-1"_s << true << focus;
}

void TestLineRowColour::rule()
{
    QFETCH(QString, delay);
    QFETCH(bool, focused);
    QFETCH(QColor, background);
    const LineRowPaint paint = lineRowPaint(delay, focused);
    QCOMPARE(paint.focus, focused);
    // An empty optional becomes an invalid QColor, which equals the table's none, so one
    // comparison covers painted and unpainted rows alike.
    QCOMPARE(paint.background().value_or(QColor()), background);
}

void TestLineRowColour::viewPaintsRowColours()
{
    // Rows 0 and 5 hold the same text, so only the focus can make their colours differ.
    const QStringList delays{u"NA"_s, u"100"_s, u"260"_s, u"超时"_s, u"-3"_s, u"NA"_s};
    QStringList lines{u"[Area]"_s};
    for (int i = 0; i < delays.size(); ++i)
        lines.append(lineEntry(u"line %1"_s.arg(i), u"10.0.0.1"_s, u"9%"_s, u"1"_s, u"1"_s));
    LineListModel model;
    model.fill(documentOf(lines), u"Area"_s, 1);
    for (int i = 0; i < delays.size(); ++i)
        model.setDelay(i, delays[i]);

    QTreeView view;
    setupLineView(&view, &model);
    view.resize(500, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.setCurrentIndex(model.index(5, 0)); // unmeasured, focused
    view.clearFocus(); // the focused row keeps its colour without keyboard focus

    // visualRect() gives viewport coordinates, so the viewport is grabbed and not the whole view;
    // a header above would shift each sample.
    const QImage image = view.viewport()->grab().toImage();
    // Sample each row right of the short online-rate text, above the grid line.
    auto colourAt = [&](int row) {
        const QRect cell = view.visualRect(model.index(row, OnlineRateColumn));
        return QColor(image.pixel(cell.right() - 6, cell.top() + cell.height() / 2));
    };
    // Rows without a background let the palette's base colour through, which is what rows 0 and 4
    // must show.
    const QColor base = view.palette().color(QPalette::Base);
    QCOMPARE(colourAt(0), base);
    QCOMPARE(colourAt(1), QColor(lineFastColour));
    QCOMPARE(colourAt(2), QColor(lineFairColour));
    QCOMPARE(colourAt(3), QColor(lineTimeoutColour));
    QCOMPARE(colourAt(4), base);
    QCOMPARE(colourAt(5), QColor(lineFocusColour));

    for (int row = 0; row < model.rowCount(); ++row)
        QVERIFY(view.visualRect(model.index(row, 0)).height() >= 20);
}

QTEST_MAIN(TestLineRowColour)
#include "tst_line_row_colour.moc"
