// SPDX-License-Identifier: MIT
// Colours the windows ask for, kept readable on light and dark grounds.
#include "readable_colour.h"

#include <QTest>

using namespace nivora;

// Checks the contrast ratio by known figures, then that a wanted colour comes back readable on its
// ground. Each data row runs through one test, which expects the colour untouched if it already
// reads well, else changed in lightness with its hue kept.
class TestReadableColour : public QObject
{
    Q_OBJECT
private slots:
    void ratios()
    {
        // Scaled and rounded to hundredths, so 21:1 compares as the integer 2100.
        QCOMPARE(qRound(contrastRatio(Qt::black, Qt::white) * 100), 2100);
        QCOMPARE(contrastRatio(Qt::white, Qt::black), contrastRatio(Qt::black, Qt::white));
        QCOMPARE(contrastRatio(QColor(0x77, 0x77, 0x77), QColor(0x77, 0x77, 0x77)), 1.0);
        // Blue on white, a figure the guidelines' own tools give.
        QCOMPARE(qRound(contrastRatio(Qt::blue, Qt::white) * 100), 859);
    }

    void readable_data()
    {
        QTest::addColumn<QColor>("wanted");
        QTest::addColumn<QColor>("ground");
        QTest::addColumn<bool>("kept");
        QTest::newRow("link blue on a light window") << QColor(Qt::blue) << QColor(0xef, 0xef, 0xef) << true;
        QTest::newRow("link blue on a dark window") << QColor(Qt::blue) << QColor(0x30, 0x30, 0x30) << false;
        // Blue on black is only about 2.44:1, under the 4.5 asked below, so it must change.
        QTest::newRow("link blue on black") << QColor(Qt::blue) << QColor(Qt::black) << false;
        QTest::newRow("yellow on white") << QColor(Qt::yellow) << QColor(Qt::white) << false;
        QTest::newRow("light blue on a dark window") << QColor(0x8a, 0xb4, 0xf8) << QColor(0x30, 0x30, 0x30) << true;
    }

    void readable()
    {
        QFETCH(QColor, wanted);
        QFETCH(QColor, ground);
        QFETCH(bool, kept);
        const QColor shown = readableOn(wanted, ground);
        QVERIFY2(contrastRatio(shown, ground) >= 4.5, qPrintable(shown.name()));
        // QColor equality also compares the colour spec, so a kept colour must come back in RGB,
        // not as an HSL equivalent.
        QCOMPARE(shown == wanted, kept);
        // The same colour, only lighter or darker.
        if (!kept && wanted.hslHue() >= 0)
            QVERIFY(qAbs(shown.hslHue() - wanted.hslHue()) <= 2);
    }
};

QTEST_GUILESS_MAIN(TestReadableColour)
#include "tst_readable_colour.moc"
