// SPDX-License-Identifier: MIT
#include "line_value.h"

#include <QTest>

using namespace nivora;
using namespace Qt::StringLiterals;

// Covers the text helpers behind a line's value: splitting it at commas, finding it in a document
// by area and name, reading a decimal number, and the words for mode 2. Each test is table-driven
// and keeps no state between rows.
class TestLineValue : public QObject
{
    Q_OBJECT
private slots:
    void split_data();
    void split();
    void lookup_data();
    void lookup();
    void decimal_data();
    void decimal();
    void mode2Texts_data();
    void mode2Texts();
};

// Each expected list has five entries, one for each member of LineFields; fields the value doesn't
// supply are expected empty.
void TestLineValue::split_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("fields");
    QTest::newRow("four fields") << u"ENC,98%,1,3"_s << QStringList{u"ENC"_s, u"98%"_s, u"1"_s, u"3"_s, {}};
    // An empty piece between commas is skipped and doesn't shift the later fields: 98% is still
    // the second one.
    QTest::newRow("adjacent commas yield no field") << u"ENC,,98%,1,3"_s
                                                    << QStringList{u"ENC"_s, u"98%"_s, u"1"_s, u"3"_s, {}};
    QTest::newRow("trailing comma yields an empty last field") << u"ENC,98%,"_s
                                                               << QStringList{u"ENC"_s, u"98%"_s, {}, {}, {}};
    // The fifth field ends at its comma, so it is "e" and not "e,f"; the rest is dropped.
    QTest::newRow("of six fields five count") << u"a,b,c,d,e,f"_s
                                              << QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s};
    // The comma in front is skipped as well, so the address is still ENC.
    QTest::newRow("leading comma") << u",ENC,98%"_s << QStringList{u"ENC"_s, u"98%"_s, {}, {}, {}};
    QTest::newRow("address only") << u"ENC"_s << QStringList{u"ENC"_s, {}, {}, {}, {}};
    QTest::newRow("empty") << QString() << QStringList{{}, {}, {}, {}, {}};
}

void TestLineValue::split()
{
    QFETCH(QString, value);
    QFETCH(QStringList, fields);
    const LineFields f = LineFields::split(value);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments. QString's comparison treats null and empty as equal, so the test doesn't tell
    // these two apart.
    QCOMPARE((QStringList{f.address, f.onlinerate, f.mode2, f.kind, f.unused}), fields);
}

void TestLineValue::lookup_data()
{
    QTest::addColumn<QString>("area");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("kind");
    QTest::newRow("found") << u"Asia"_s << u"Tokyo 1"_s << u"ENC1"_s << u"3"_s;
    // Both the area and the line name are matched regardless of case.
    QTest::newRow("names match without case") << u"ASIA"_s << u"tokyo 1"_s << u"ENC1"_s << u"3"_s;
    QTest::newRow("missing line") << u"Asia"_s << u"Osaka"_s << QString() << QString();
    QTest::newRow("missing area") << u"Europe"_s << u"Tokyo 1"_s << QString() << QString();
    // The key exists but has no value, which gives the same empty fields as a missing line.
    // Callers can't tell the two apart from these fields.
    QTest::newRow("empty value") << u"Asia"_s << u"Spare"_s << QString() << QString();
    QTest::newRow("no area selected") << QString() << u"Tokyo 1"_s << QString() << QString();
}

void TestLineValue::lookup()
{
    QFETCH(QString, area);
    QFETCH(QString, name);
    QFETCH(QString, address);
    QFETCH(QString, kind);
    // Shared by all rows: one area with a complete line, whose fourth field 3 is the kind, and one
    // line without a value.
    const IniDocument doc = IniDocument::parse(u"[Asia]\nTokyo 1=ENC1,99%,1,3\nSpare=\n"_s);
    const LineFields f = lineLookup(doc, area, name);
    QCOMPARE(f.address, address);
    QCOMPARE(f.kind, kind);
}

void TestLineValue::decimal_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isNumber");
    QTest::addColumn<int>("value");
    QTest::newRow("1") << u"1"_s << true << 1;
    QTest::newRow("0") << u"0"_s << true << 0;
    QTest::newRow("negative") << u"-7"_s << true << -7;
    QTest::newRow("blanks around") << u" 42 "_s << true << 42;
    // The largest 32-bit int. The next number up gives no value at all, rather than a wrapped or
    // clamped one.
    QTest::newRow("largest") << u"2147483647"_s << true << 2147483647;
    QTest::newRow("beyond 32 bits") << u"2147483648"_s << false << 0;
    QTest::newRow("empty") << QString() << false << 0;
    QTest::newRow("NA") << u"NA"_s << false << 0;
    QTest::newRow("failure word") << u"禁ping"_s << false << 0;
    QTest::newRow("fraction") << u"1.5"_s << false << 0;
    QTest::newRow("hexadecimal") << u"0x1"_s << false << 0;
    // Only ASCII digits count, although this character is a digit in Unicode too.
    QTest::newRow("full-width digit") << u"１"_s << false << 0;
}

void TestLineValue::decimal()
{
    QFETCH(QString, text);
    QFETCH(bool, isNumber);
    QFETCH(int, value);
    const std::optional<int> n = decimalInteger(text);
    QCOMPARE(n.has_value(), isNumber);
    // The value column is just a filler where no number is expected, and an empty optional must
    // not be dereferenced.
    if (isNumber)
        QCOMPARE(*n, value);
}

void TestLineValue::mode2Texts_data()
{
    QTest::addColumn<int>("langindex");
    QTest::addColumn<QString>("supported");
    QTest::addColumn<QString>("unsupported");
    QTest::newRow("simplified") << 1 << u"支持"_s << u"不支持"_s;
    QTest::newRow("english") << 2 << u"yes"_s << u"-"_s;
    // Both words are written alike in Traditional characters.
    QTest::newRow("traditional") << 3 << u"支持"_s << u"不支持"_s;
    // Only 2 switches to the English words; 0 stands here for an index outside 1 to 3.
    QTest::newRow("other values behave as simplified") << 0 << u"支持"_s << u"不支持"_s;
}

void TestLineValue::mode2Texts()
{
    QFETCH(int, langindex);
    QFETCH(QString, supported);
    QFETCH(QString, unsupported);
    QCOMPARE(mode2Text(langindex, true), supported);
    QCOMPARE(mode2Text(langindex, false), unsupported);
}

// Needs no GUI application, as only text functions run, so the test works without a display.
QTEST_GUILESS_MAIN(TestLineValue)
#include "tst_line_value.moc"
