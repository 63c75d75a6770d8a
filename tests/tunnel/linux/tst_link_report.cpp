// SPDX-License-Identifier: MIT
// The report pppd's hook leaves for the dialer: what reads back, and what
// a corrupted or foreign file may not slip through.
#include "link_report.h"

#include <QTest>

using namespace nivora::dial;

namespace {
// Feeds report texts to parseLinkReport() and, for the accepted ones, checks that
// formatLinkReport() gives back the same bytes. A report is six lines: state, interface, two
// addresses and two DNS servers that may be empty. Rows with a NUL go through bytes(), which keeps
// the full length where a C string would stop.
QByteArray bytes(std::string_view text) { return QByteArray(text.data(), qsizetype(text.size())); }
} // namespace

class TestLinkReport : public QObject
{
    Q_OBJECT
private slots:
    void read_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("accepted");
        using namespace std::string_view_literals;
        QTest::newRow("up, two DNS") << QByteArray("up\nppp0\n10.0.0.2\n10.0.0.1\n10.0.0.53\n10.0.0.54\n") << true;
        QTest::newRow("down, no DNS") << QByteArray("down\nppp3\n10.0.0.2\n10.0.0.1\n\n\n") << true;
        // Cut at the NUL, this line would pass as the valid address 10.0.0.2.
        QTest::newRow("NUL inside an address")
            << bytes("up\nppp0\n10.0.0.2\0x\n10.0.0.1\n\n\n"sv) << false;
        QTest::newRow("NUL inside a DNS server")
            << bytes("up\nppp0\n10.0.0.2\n10.0.0.1\n10.0.0.53\0\n\n"sv) << false;
        // Five line ends where six are needed: the empty last line is not closed.
        QTest::newRow("no final newline") << QByteArray("up\nppp0\n10.0.0.2\n10.0.0.1\n\n") << false;
        QTest::newRow("interface with a slash") << QByteArray("up\n../x\n10.0.0.2\n10.0.0.1\n\n\n") << false;
        QTest::newRow("a name, not an address") << QByteArray("up\nppp0\nhost\n10.0.0.1\n\n\n") << false;
        QTest::newRow("a seventh line") << QByteArray("up\nppp0\n10.0.0.2\n10.0.0.1\n\n\nx\n") << false;
    }

    void read()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, accepted);
        LinkReport report;
        // The size is passed along, so the parser sees bytes behind a NUL.
        QCOMPARE(parseLinkReport(std::string_view(text.constData(), size_t(text.size())), &report), accepted);
        if (accepted) // what is accepted reads back as it was written
            QCOMPARE(QByteArray::fromStdString(formatLinkReport(report)), text);
    }
};

QTEST_GUILESS_MAIN(TestLinkReport)
#include "tst_link_report.moc"
