// SPDX-License-Identifier: MIT
#include "line_columns.h"
#include "line_doc.h"
#include "line_list_model.h"

#include <QSignalSpy>
#include <QTest>

using namespace nivora;
using namespace nivora::testing;
using namespace Qt::StringLiterals;

namespace {

// Tests LineListModel: filling it from one area of a document, filtering, texts by language,
// references to lines, and change signals. Most tests build the catalogue, call fill() and compare
// the returned result with the model's rows. The two differ on purpose: result.keys has every key
// of the area, while rows exist only for lines that have a value and pass the filter. The number
// given to fill() and setLanguage() is the language: 1 simplified Chinese, 2 English, 3
// traditional Chinese.
IniDocument catalogue()
{
    // Several tests depend on details here: the first area's rows have mode-2 fields 1, 0 and 2 in
    // that order, one key has an empty value, one area has no lines, and "Tokyo 1" and "tokyo 2"
    // differ in case.
    return documentOf({
        u"[华东电信]"_s,
        lineEntry(u"上海电信1"_s, u"10.0.0.1"_s, u"98%"_s, u"1"_s, u"1"_s),
        lineEntry(u"上海电信2"_s, u"10.0.0.2"_s, u"95%"_s, u"0"_s, u"3"_s),
        u"备用线路="_s,
        lineEntry(u"杭州电信"_s, u"hz.example.net"_s, u"90%"_s, u"2"_s, u"7"_s),
        u"[空区]"_s,
        u"[Asia]"_s,
        lineEntry(u"Tokyo 1"_s, u"10.1.0.1"_s, u"80%"_s, u"1"_s, u"2"_s),
        lineEntry(u"tokyo 2"_s, u"10.1.0.2"_s, u"81%"_s, u"1"_s, u"2"_s),
        lineEntry(u"Osaka"_s, u"10.1.0.3"_s, u"82%"_s, u"0"_s, u"2"_s),
    });
}

// Reads the names in current row order, so the result reflects both filtering and sorting.
QStringList namesOf(const LineListModel &model)
{
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row)
        names.append(model.record(row).name);
    return names;
}

} // namespace

class TestLineListModel : public QObject
{
    Q_OBJECT
private slots:
    void fillsRecordsInDocumentOrder();
    void mode2TextFollowsLanguage_data();
    void mode2TextFollowsLanguage();
    void areas_data();
    void areas();
    void conversionErrorEndsFill_data();
    void conversionErrorEndsFill();
    void filter_data();
    void filter();
    void captionsAndWidths_data();
    void captionsAndWidths();
    void refsSurviveSortButNotRefill();
    void settersNotifyWholeRow();
};

void TestLineListModel::fillsRecordsInDocumentOrder()
{
    LineListModel model;
    const LineFillResult result = model.fill(catalogue(), u"华东电信"_s, 1);

    QVERIFY(result.areaFound);
    QVERIFY(!result.conversionError);
    // The key with an empty value is a line of the combo but not a row.
    QCOMPARE(result.keys, (QStringList{u"上海电信1"_s, u"上海电信2"_s, u"备用线路"_s, u"杭州电信"_s}));
    QCOMPARE(namesOf(model), (QStringList{u"上海电信1"_s, u"上海电信2"_s, u"杭州电信"_s}));

    // A reference into the model's own records; the next fill frees them, so it must not be used
    // beyond that.
    const ps &first = model.record(0);
    QCOMPARE(first.ip, u"10.0.0.1"_s);
    QCOMPARE(first.delay, u"NA"_s);
    QVERIFY(first.lostpacket.isEmpty());
    QVERIFY(first.sendtimes.isEmpty());
    QCOMPARE(first.losttimes, 0);
    QCOMPARE(first.onlinerate, u"98%"_s);
    QCOMPARE(first.l2tpstatus, u"支持"_s);
    QCOMPARE(first.marknum, u"1"_s);
    // Row 2 is the fourth key of the area, because the key with the empty value before it takes no
    // row.
    QCOMPARE(model.record(2).ip, u"hz.example.net"_s);
    QCOMPARE(model.record(2).marknum, u"7"_s);

    // What each column shows.
    const QStringList shown{model.index(0, 0).data().toString(), model.index(0, 1).data().toString(),
                            model.index(0, 2).data().toString(), model.index(0, 3).data().toString()};
    QCOMPARE(shown, (QStringList{u"上海电信1"_s, u"NA"_s, u"98%"_s, u"支持"_s}));
    QCOMPARE(model.columnCount(), 4);
}

void TestLineListModel::mode2TextFollowsLanguage_data()
{
    QTest::addColumn<int>("langindex");
    // Only a field of 1 counts as supported; 2 gives the same text as 0.
    QTest::addColumn<QStringList>("texts"); // for mode-2 fields 1, 0, 2
    QTest::newRow("simplified") << 1 << QStringList{u"支持"_s, u"不支持"_s, u"不支持"_s};
    QTest::newRow("english") << 2 << QStringList{u"yes"_s, u"-"_s, u"-"_s};
    QTest::newRow("traditional") << 3 << QStringList{u"支持"_s, u"不支持"_s, u"不支持"_s};
}

void TestLineListModel::mode2TextFollowsLanguage()
{
    QFETCH(int, langindex);
    QFETCH(QStringList, texts);
    LineListModel model;
    model.fill(catalogue(), u"华东电信"_s, langindex);
    QCOMPARE((QStringList{model.record(0).l2tpstatus, model.record(1).l2tpstatus, model.record(2).l2tpstatus}),
             texts);
}

void TestLineListModel::areas_data()
{
    QTest::addColumn<QString>("area");
    QTest::addColumn<bool>("found");
    QTest::addColumn<int>("keys");
    QTest::addColumn<int>("rows");
    QTest::newRow("area with lines") << u"Asia"_s << true << 3 << 3;
    // Area names are matched without regard to case, unlike the line filter, which filter_data()
    // shows to be case-sensitive.
    QTest::newRow("area named in another case") << u"ASIA"_s << true << 3 << 3;
    // An area that exists but is empty is still found; only the flag tells it from a missing one,
    // as both give no keys and no rows.
    QTest::newRow("area without lines") << u"空区"_s << true << 0 << 0;
    QTest::newRow("missing area") << u"华南电信"_s << false << 0 << 0;
    QTest::newRow("no area") << QString() << false << 0 << 0;
}

void TestLineListModel::areas()
{
    QFETCH(QString, area);
    QFETCH(bool, found);
    QFETCH(int, keys);
    QFETCH(int, rows);
    LineListModel model;
    model.fill(catalogue(), u"华东电信"_s, 1); // earlier rows must go
    const LineFillResult result = model.fill(catalogue(), area, 1);
    QCOMPARE(result.areaFound, found);
    QCOMPARE(result.keys.size(), keys);
    QCOMPARE(model.rowCount(), rows);
    QVERIFY(!result.conversionError);
}

// The bad line stands between two good ones, so the rows show where filling stopped: "good 1"
// alone means it ended at the bad line and kept what came before.
void TestLineListModel::conversionErrorEndsFill_data()
{
    QTest::addColumn<QString>("badValue");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<bool>("error");
    // A properly encoded address, so that only the fields after it can cause the error.
    const QString enc = refbackend::lineaddrencode(u"10.9.9.9");
    const QStringList before{u"good 1"_s};
    QTest::newRow("word") << (enc + u",90%,yes,1"_s) << QString() << before << true;
    QTest::newRow("fraction") << (enc + u",90%,1.0,1"_s) << QString() << before << true;
    QTest::newRow("hexadecimal") << (enc + u",90%,0x1,1"_s) << QString() << before << true;
    // With the mode-2 field absent there is nothing to convert, and that counts as an error rather
    // than as 0.
    QTest::newRow("missing field") << (enc + u",90%"_s) << QString() << before << true;
    QTest::newRow("address only") << enc << QString() << before << true;
    // Any whole number converts, even one that is neither 0 nor 1, so all three lines are listed.
    QTest::newRow("number is fine") << (enc + u",90%,5,1"_s) << QString()
                                    << QStringList{u"good 1"_s, u"bad"_s, u"good 2"_s} << false;
    // Only lines that are listed are read further than their name.
    QTest::newRow("bad line filtered out") << (enc + u",90%,yes,1"_s) << u"good"_s
                                           << QStringList{u"good 1"_s, u"good 2"_s} << false;
    // "ba" leaves out "good 1" and then stops at the bad line, so no row remains.
    QTest::newRow("bad line matches the filter") << (enc + u",90%,yes,1"_s) << u"ba"_s << QStringList() << true;
}

void TestLineListModel::conversionErrorEndsFill()
{
    QFETCH(QString, badValue);
    QFETCH(QString, filter);
    QFETCH(QStringList, rows);
    QFETCH(bool, error);
    const IniDocument doc = documentOf({
        u"[Area]"_s,
        lineEntry(u"good 1"_s, u"10.0.0.1"_s, u"99%"_s, u"1"_s, u"1"_s),
        u"bad="_s + badValue,
        lineEntry(u"good 2"_s, u"10.0.0.2"_s, u"99%"_s, u"1"_s, u"1"_s),
    });
    LineListModel model;
    const LineFillResult result = model.fill(doc, u"Area"_s, 1, filter);
    QCOMPARE(namesOf(model), rows);
    QCOMPARE(result.conversionError, error);
    QCOMPARE(result.errorLine, error ? u"bad"_s : QString());
    // The keys are complete in every case, even when an error ended the rows early.
    QCOMPARE(result.keys.size(), 3);
}

void TestLineListModel::filter_data()
{
    QTest::addColumn<QString>("area");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("empty lists the area") << u"华东电信"_s << QString()
                                          << QStringList{u"上海电信1"_s, u"上海电信2"_s, u"杭州电信"_s};
    QTest::newRow("substring") << u"华东电信"_s << u"上海"_s << QStringList{u"上海电信1"_s, u"上海电信2"_s};
    QTest::newRow("inside the name") << u"华东电信"_s << u"电信1"_s << QStringList{u"上海电信1"_s};
    // "Tokyo 1" is left out because of its capital letter.
    QTest::newRow("case-sensitive") << u"Asia"_s << u"tokyo"_s << QStringList{u"tokyo 2"_s};
    QTest::newRow("no match") << u"华东电信"_s << u"北京"_s << QStringList();
    QTest::newRow("a line with an empty value stays out") << u"华东电信"_s << u"备用"_s << QStringList();
}

void TestLineListModel::filter()
{
    QFETCH(QString, area);
    QFETCH(QString, filter);
    QFETCH(QStringList, rows);
    LineListModel model;
    const LineFillResult result = model.fill(catalogue(), area, 1, filter);
    QCOMPARE(namesOf(model), rows);
    // The line combo still gets every line of the area.
    QCOMPARE(result.keys, catalogue().keys(area));
}

void TestLineListModel::captionsAndWidths_data()
{
    QTest::addColumn<int>("langindex");
    QTest::addColumn<QStringList>("captions");
    QTest::newRow("simplified") << 1 << QStringList{u"线路名称"_s, u"延时(ms)"_s, u"在线率"_s, u"模式二"_s};
    QTest::newRow("english") << 2 << QStringList{u"Line name"_s, u"Delay(ms)"_s, u"Online rate"_s, u"Mode2"_s};
    QTest::newRow("traditional") << 3 << QStringList{u"線路名稱"_s, u"延時(ms)"_s, u"在線率"_s, u"模式二"_s};
}

void TestLineListModel::captionsAndWidths()
{
    QFETCH(int, langindex);
    QFETCH(QStringList, captions);
    LineListModel model;
    // Sets a known starting language, so that the next call is a real change for 1 and 3 and a
    // repetition for 2.
    model.setLanguage(2);
    QSignalSpy changed(&model, &QAbstractItemModel::headerDataChanged);
    model.setLanguage(langindex);
    // A change announces all captions with a single signal; setting the same language again must
    // send none.
    QCOMPARE(changed.size(), langindex == 2 ? 0 : 1);
    QStringList shown;
    for (int column = 0; column < model.columnCount(); ++column)
        shown.append(model.headerData(column, Qt::Horizontal).toString());
    QCOMPARE(shown, captions);
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    QCOMPARE((QList<int>{lineColumnWidth(0), lineColumnWidth(1), lineColumnWidth(2), lineColumnWidth(3)}),
             (QList<int>{170, 80, 70, 60}));
}

// A LineRef holds a line's name and the generation of the fill it came from, not a row number.
// rowOf() looks up the current row, and gives -1 once another fill or clear() has made the
// generation stale. Code that holds on to a line across such changes has to check for -1.
void TestLineListModel::refsSurviveSortButNotRefill()
{
    LineListModel model;
    QCOMPARE(model.rowOf(LineRef{}), -1);
    model.fill(catalogue(), u"华东电信"_s, 1);
    const std::uint64_t firstGeneration = model.generation();

    const LineRef hangzhou = model.refAt(2);
    QCOMPARE(hangzhou.name, u"杭州电信"_s);
    QCOMPARE(hangzhou.generation, firstGeneration);
    // The area has three rows, so 3 and -1 lie just outside on either side; both give a null ref.
    QVERIFY(model.refAt(3).isNull());
    QVERIFY(model.refAt(-1).isNull());
    QCOMPARE(model.rowOf(hangzhou), 2);

    // Sorting moves the line; the ref follows it.
    model.sort(NameColumn, Qt::DescendingOrder);
    // By code point 杭 (U+676D) comes after 上 (U+4E0A), so descending order puts this line first.
    // Sorting by pinyin would put it last.
    QCOMPARE(model.rowOf(hangzhou), 0);
    QCOMPARE(model.rowOf(model.refAt(2)), 2);

    // A refill of the very same area frees every record: old refs resolve to
    // nothing, new ones to the new rows.
    model.fill(catalogue(), u"华东电信"_s, 1);
    QVERIFY(model.generation() > firstGeneration);
    // The new fill has a line of the same name, yet the old ref must not find it: the generation
    // counts as well as the name.
    QCOMPARE(model.rowOf(hangzhou), -1);
    const LineRef again = model.refAt(2);
    QCOMPARE(again.name, u"杭州电信"_s);
    QCOMPARE(model.rowOf(again), 2);

    // An area that is missing still counts as a fill, and so does clear().
    model.fill(catalogue(), u"华南电信"_s, 1);
    QCOMPARE(model.rowOf(again), -1);
    model.fill(catalogue(), u"华东电信"_s, 1);
    const LineRef last = model.refAt(0);
    model.clear();
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.rowOf(last), -1);
}

void TestLineListModel::settersNotifyWholeRow()
{
    LineListModel model;
    model.fill(catalogue(), u"华东电信"_s, 1);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    model.setDelay(1, u"123"_s);
    QCOMPARE(model.index(1, DelayColumn).data().toString(), u"123"_s);
    model.addLostTime(1);
    model.addLostTime(1);
    QCOMPARE(model.record(1).losttimes, 2);
    // One signal per setter call: one from setDelay() and two from addLostTime().
    QCOMPARE(changed.size(), 3);
    for (const QList<QVariant> &args : std::as_const(changed)) {
        // Each signal runs from the first column to the last, even though setDelay() alters a
        // single cell.
        QCOMPARE(args.at(0).toModelIndex(), model.index(1, 0));
        QCOMPARE(args.at(1).toModelIndex(), model.index(1, LineColumnCount - 1));
    }

    // Rows that do not exist (a stale row number) are ignored.
    model.setDelay(3, u"1"_s);
    model.addLostTime(-1);
    // Still the three signals from above: row 3 is one past the end and -1 lies before the start,
    // and neither call may announce a change.
    QCOMPARE(changed.size(), 3);
}

QTEST_GUILESS_MAIN(TestLineListModel)
#include "tst_line_list_model.moc"
