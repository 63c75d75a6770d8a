// SPDX-License-Identifier: MIT
// Reading the game a game page picked from the address its link went to.
#include "game_pick.h"

#include <QTest>

using namespace nivora;
using namespace Qt::StringLiterals;

// Checks how a picked game is read from a page address, and the splitter for delimited text with
// quotes. The addresses rows give an address, whether it counts as a pick, and the values expected
// in order; the delimitedList rows call delimitedItems directly with `#`. The marker alone decides
// whether there is a pick, so a pick may hold fewer than four values and is then not complete.
class TestGamePick : public QObject
{
    Q_OBJECT
private slots:
    void addresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("pick");
        QTest::addColumn<QStringList>("values");
        const QString page = u"http://127.0.0.1:8080/sysadmin/gameapi/pickednv189.php"_s;
        QTest::newRow("a pick") << page + u"#WebGameJqId=1023#name=英雄联盟#area=华东电信#class=艾欧尼亚"_s << true
                                << QStringList{u"1023"_s, u"英雄联盟"_s, u"华东电信"_s, u"艾欧尼亚"_s};
        // The marker matches in any case, and the keys after it do not matter: values are taken by
        // position.
        QTest::newRow("marker in lower case, other keys") << page + u"#webgamejqid=7#a=b#c=d#e=f"_s << true
                                                          << QStringList{u"7"_s, u"b"_s, u"d"_s, u"f"_s};
        QTest::newRow("no marker") << page + u"#id=1023#name=x#area=y#class=z"_s << false << QStringList();
        QTest::newRow("a plain page") << page << false << QStringList();
        QTest::newRow("percent-encoded values stay as they are")
            << page + u"#WebGameJqId=1023#name=%E8%8B%B1%20X#area=a#class=c"_s << true
            << QStringList{u"1023"_s, u"%E8%8B%B1%20X"_s, u"a"_s, u"c"_s};
        QTest::newRow("parts after the fifth ignored") << page + u"#WebGameJqId=1#name=n#area=a#class=c#more=x"_s
                                                       << true << QStringList{u"1"_s, u"n"_s, u"a"_s, u"c"_s};
        QTest::newRow("a value ends at the next =") << page + u"#WebGameJqId=1=2#name=n#area=a#class=c"_s << true
                                                    << QStringList{u"1"_s, u"n"_s, u"a"_s, u"c"_s};
        // The blank makes "words" a part of its own. It has no `=`, so reading stops there with
        // "1" and "two", and area and class are never reached.
        QTest::newRow("a blank splits a part") << page + u"#WebGameJqId=1#name=two words#area=a#class=c"_s << true
                                               << QStringList{u"1"_s, u"two"_s};
        // Quotes keep the part whole, so area and class stay in place, yet the value itself still
        // ends at the blank.
        QTest::newRow("a quoted part is one part") << page + u"#WebGameJqId=1#\"name=two words\"#area=a#class=c"_s
                                                   << true << QStringList{u"1"_s, u"two"_s, u"a"_s, u"c"_s};
        QTest::newRow("too few parts") << page + u"#WebGameJqId=1#name=n"_s << true
                                       << QStringList{u"1"_s, u"n"_s};
        // Reading stops at the first part without `=` instead of skipping it, so the later area
        // and class are not taken.
        QTest::newRow("a part without a value") << page + u"#WebGameJqId=1#name#area=a#class=c"_s << true
                                                << QStringList{u"1"_s};
        QTest::newRow("only the marker") << u"webgamejqid"_s << true << QStringList();
    }

    void addresses()
    {
        QFETCH(QString, address);
        QFETCH(bool, pick);
        QFETCH(QStringList, values);
        const auto read = readGamePick(address);
        QCOMPARE(read.has_value(), pick);
        if (read) {
            QCOMPARE(read->values, values);
            // Holds for every pick in the table: four values are complete, and the rows with none,
            // one or two are not.
            QCOMPARE(read->complete(), values.size() == 4);
        }
    }

    void delimitedList_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("items");
        QTest::newRow("plain") << u"a#b#c"_s << QStringList{u"a"_s, u"b"_s, u"c"_s};
        // The blank before `#` adds no empty item, whereas two delimiters in a row do in the next
        // case.
        QTest::newRow("blanks split and are skipped") << u"  a b #c"_s << QStringList{u"a"_s, u"b"_s, u"c"_s};
        QTest::newRow("empty items kept") << u"a##b"_s << QStringList{u"a"_s, QString(), u"b"_s};
        QTest::newRow("delimiter at the end") << u"a#"_s << QStringList{u"a"_s, QString()};
        // Inside quotes a doubled quote stands for one, so the three at the end are a literal
        // quote followed by the closing one.
        QTest::newRow("quotes, a doubled one inside") << u"\"x \"\"y\"\"\"#z"_s
                                                      << QStringList{u"x \"y\""_s, u"z"_s};
        QTest::newRow("empty") << QString() << QStringList();
    }

    void delimitedList()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, items);
        QCOMPARE(delimitedItems(text, u'#'), items);
    }
};

QTEST_GUILESS_MAIN(TestGamePick)
#include "tst_game_pick.moc"
