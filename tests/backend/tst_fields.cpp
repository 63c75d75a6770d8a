// SPDX-License-Identifier: MIT
#include "fields.h"

#include <QTest>

using namespace nivora;
using namespace Qt::StringLiterals;

// Pins down how text is split into a list of fixed length. The result has exactly as many entries
// as the capacity: the non-empty pieces in order, then empty strings as padding. The data function
// holds one case per row, and the slot compares the whole list, so a wrong length fails as well as
// a wrong piece.
class TestFields : public QObject
{
    Q_OBJECT
private slots:
    void splitfields_data();
    void splitfields();
};

void TestFields::splitfields_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<int>("capacity");
    QTest::addColumn<QStringList>("expected");

    const QString sep32 = u"0123456789abcdef0123456789abcdef"_s;
    QTest::newRow("a|b") << u"a|b"_s << u"|"_s << 5 << QStringList{u"a"_s, u"b"_s, {}, {}, {}};
    QTest::newRow("a||b drops the empty piece") << u"a||b"_s << u"|"_s << 5 << QStringList{u"a"_s, u"b"_s, {}, {}, {}};
    QTest::newRow("|a") << u"|a"_s << u"|"_s << 5 << QStringList{u"a"_s, {}, {}, {}, {}};
    // The empty last piece cannot be told from padding: the list is "a" and four empty strings
    // either way.
    QTest::newRow("a| keeps the empty last piece") << u"a|"_s << u"|"_s << 5 << QStringList{u"a"_s, {}, {}, {}, {}};
    QTest::newRow("x alone") << u"x"_s << u"|"_s << 5 << QStringList{u"x"_s, {}, {}, {}, {}};
    // Pieces beyond the capacity are dropped, not joined to the last one: f and g are lost and the
    // fifth entry stays "e".
    QTest::newRow("seven pieces, capacity 5") << u"a|b|c|d|e|f|g"_s << u"|"_s << 5
                                              << QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s};
    QTest::newRow("capacity 10") << u"1|2|3|4|5|6|7|8|9|10|11"_s << u"|"_s << 10
                                 << QStringList{u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s,
                                                u"6"_s, u"7"_s, u"8"_s, u"9"_s, u"10"_s};
    QTest::newRow("long separator absent") << u"whole text"_s << sep32 << 5 << QStringList{u"whole text"_s, {}, {}, {}, {}};
    QTest::newRow("long separator") << (u"user"_s + sep32 + u"pass"_s) << sep32 << 5
                                    << QStringList{u"user"_s, u"pass"_s, {}, {}, {}};
    // The leading separator makes an empty piece, which is dropped, so "name" moves to index 0.
    // Callers cannot rely on a fixed position when a field may be empty.
    QTest::newRow("text starting with long separator") << (sep32 + u"name"_s) << sep32 << 5
                                                       << QStringList{u"name"_s, {}, {}, {}, {}};
    QTest::newRow("empty text") << QString() << u"|"_s << 5 << QStringList{{}, {}, {}, {}, {}};
    QTest::newRow("only separators") << u"|||"_s << u"|"_s << 5 << QStringList{{}, {}, {}, {}, {}};
    // Dropped pieces use up no capacity. The text has six pieces, one of them empty, and the other
    // five just fill the list.
    QTest::newRow("commas of a line value") << u"abc,,99%,1,2,x"_s << u","_s << 5
                                            << QStringList{u"abc"_s, u"99%"_s, u"1"_s, u"2"_s, u"x"_s};
    QTest::newRow("trailing comma") << u"abc,99%,"_s << u","_s << 5 << QStringList{u"abc"_s, u"99%"_s, {}, {}, {}};
    // The separator is matched as a whole; matching one dash at a time would leave a stray "-" in
    // front of the b.
    QTest::newRow("overlapping separator") << u"a--b"_s << u"--"_s << 5 << QStringList{u"a"_s, u"b"_s, {}, {}, {}};
    // With nothing to split on, the text stays whole in the first entry and the second is padding.
    QTest::newRow("empty separator keeps the text") << u"a|b"_s << QString() << 2 << QStringList{u"a|b"_s, {}};
}

void TestFields::splitfields()
{
    QFETCH(QString, text);
    QFETCH(QString, separator);
    QFETCH(int, capacity);
    QFETCH(QStringList, expected);
    // The namespace is needed because the slot of the same name hides the free function inside the
    // class.
    QCOMPARE(nivora::splitfields(text, separator, capacity), expected);
}

QTEST_GUILESS_MAIN(TestFields)
#include "tst_fields.moc"
