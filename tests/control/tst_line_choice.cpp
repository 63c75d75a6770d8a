// SPDX-License-Identifier: MIT
// Which line a Connect means: the window's choice for what is left empty
// (a new area's first line, as the window selects it), names as the list
// spells them whatever their case, and the refusals that start nothing (an
// unknown area or line, mode 2 on a line without it, no line at all).
#include "language.h"
#include "line_choice.h"
#include "session_state.h"

#include <QTest>

using namespace nivora;
using namespace nivora::control;
using namespace Qt::StringLiterals;

namespace {

// Runs one table of cases through chooseLine against a single parsed list. Each row gives what the
// caller asked for and what the window holds, and expects either a chosen line or a refusal. Both
// results are reduced to text so that one column can hold them, and refused rows also name words
// the message must contain. The list is parsed on first use and then shared read-only by the rows,
// so the expected names and modes depend on its exact entries.
const IniDocument &lineList()
{
    // The third field of a value decides whether mode 2 is accepted: 上海电信1 and HongKong have 1 and
    // take it, while 上海电信2 with 0 and Tokyo with x are refused. Changing that field here changes
    // what the rows below expect.
    static const IniDocument doc = IniDocument::parse(u"[华东电信]\n"
                                                      u"上海电信1 = MTI3LjAuMC4xMQ, 98%, 1, 1\n"
                                                      u"上海电信2 = MTI3LjAuMC4xMg, 95%, 0, 3\n"
                                                      u"空线路 =\n"
                                                      u"[Overseas]\n"
                                                      u"HongKong = MTI3LjAuMC4zMQ, 99%, 1, 9\n"
                                                      u"Tokyo = MTI3LjAuMC4zMg, 80%, x, 2\n"_s);
    return doc;
}

// Holds the second line of its area on purpose: a choice that wrongly fell back to the area's
// first line would give 上海电信1 and fail the first row.
const ChosenLine Window{u"华东电信"_s, u"上海电信2"_s, 1};

} // namespace

class TestLineChoice : public QObject
{
    Q_OBJECT
private slots:
    // The refusal texts are matched against English words such as "No line", so the language has
    // to be set before the first row runs.
    void initTestCase() { SessionState::instance().langindex = LangEnglish; }

    void choose_data()
    {
        QTest::addColumn<QString>("area");
        QTest::addColumn<QString>("line");
        QTest::addColumn<uint>("mode");
        QTest::addColumn<ChosenLine>("window");
        QTest::addColumn<QString>("chosen"); // "area|line|mode", or the refusal's name
        QTest::addColumn<QString>("says");

        // An empty area, an empty line and mode 0 each mean "not given", so all three come from
        // the window.
        QTest::newRow("all the window's") << QString() << QString() << 0u << Window << u"华东电信|上海电信2|1"_s
                                          << QString();
        QTest::newRow("another line of the window's area")
            << QString() << u"上海电信1"_s << 2u << Window << u"华东电信|上海电信1|2"_s << QString();
        QTest::newRow("another area: its first line")
            << u"Overseas"_s << QString() << 0u << Window << u"Overseas|HongKong|1"_s << QString();
        QTest::newRow("names in another case") << u"overseas"_s << u"hongkong"_s << 2u << Window
                                               << u"Overseas|HongKong|2"_s << QString();
        // The window's mode carries over even when the line is named by the caller: 0 becomes 2,
        // which 上海电信1 accepts.
        QTest::newRow("the window's mode 2") << QString() << u"上海电信1"_s << 0u
                                             << ChosenLine{u"华东电信"_s, u"上海电信2"_s, 2}
                                             << u"华东电信|上海电信1|2"_s << QString();
        QTest::newRow("unknown area") << u"火星"_s << QString() << 0u << Window << u"UnknownArea"_s << u"火星"_s;
        QTest::newRow("unknown line") << QString() << u"上海电信9"_s << 0u << Window << u"UnknownLine"_s
                                      << u"上海电信9"_s;
        // The name is in the list but has nothing after its equals sign, and is refused just like
        // a name that isn't there.
        QTest::newRow("a line without a value") << QString() << u"空线路"_s << 0u << Window << u"UnknownLine"_s
                                                << u"空线路"_s;
        QTest::newRow("mode 2 on a mode-1 line") << QString() << u"上海电信2"_s << 2u << Window
                                                 << u"ModeUnsupported"_s << u"上海电信2"_s;
        QTest::newRow("the window's mode 2 on a mode-1 line")
            << QString() << QString() << 0u << ChosenLine{u"华东电信"_s, u"上海电信2"_s, 2} << u"ModeUnsupported"_s
            << u"mode 2"_s;
        QTest::newRow("mode 2 field not a number") << u"Overseas"_s << u"Tokyo"_s << 2u << Window
                                                   << u"ModeUnsupported"_s << u"Tokyo"_s;
        // The first-line rule doesn't apply to the window's own area: with no line selected there
        // the answer is NoLine, not 上海电信1.
        QTest::newRow("nothing chosen in the window") << QString() << QString() << 0u
                                                      << ChosenLine{u"华东电信"_s, QString(), 1} << u"NoLine"_s
                                                      << u"No line"_s;
        // With area and line both empty, the missing area is the one reported, not the missing
        // line.
        QTest::newRow("no area chosen in the window") << QString() << QString() << 0u << ChosenLine{}
                                                      << u"UnknownArea"_s << u"area"_s;
    }

    void choose()
    {
        QFETCH(QString, area);
        QFETCH(QString, line);
        QFETCH(uint, mode);
        QFETCH(ChosenLine, window);
        QFETCH(QString, chosen);
        QFETCH(QString, says);
        ChosenLine got;
        const Outcome outcome = chooseLine(lineList(), area, line, mode, window, got);
        // A set outcome is a refusal; otherwise the choice is in got. A row that ends the wrong
        // way fails in either branch, since a refusal name never equals an "area|line|mode" text.
        if (outcome) {
            QCOMPARE(refusalName(outcome->reason), chosen);
            QVERIFY2(outcome->text.contains(says), qPrintable(outcome->text));
        } else {
            QCOMPARE(got.area + u'|' + got.name + u'|' + QString::number(got.mode), chosen);
        }
    }
};

QTEST_GUILESS_MAIN(TestLineChoice)
#include "tst_line_choice.moc"
