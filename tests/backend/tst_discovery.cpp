// SPDX-License-Identifier: MIT
#include "discovery.h"
#include "session_state.h"

#include <QTest>

using namespace nivora;
using namespace Qt::StringLiterals;

// Tests discovery in two steps: parse() checks how a reply's text is split into fields, and
// hostsByOrigin() checks how the parsed reply is stored in the session state.
class TestDiscovery : public QObject
{
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void hostsByOrigin();
};

// Expected: localip, bypassaddr, newversion, updatemode, routelistflag, host, updateurl, rotationallow
void TestDiscovery::parse_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QStringList>("expected");

    // Fields are split at | and the first two again at -, so "19.0-1-2" fills newversion,
    // updatemode and routelistflag. The parentheses around the update address are removed.
    QTest::newRow("full reply") << u"A-B|19.0-1-2|H:1|(U)|2"_s
                                << QStringList{u"A"_s, u"B"_s, u"19.0"_s, u"1"_s, u"2"_s, u"H:1"_s, u"U"_s, u"2"_s};
    QTest::newRow("bare update address") << u"A-B|18.9-1-1|H:1|http://u/x.exe|1"_s
                                         << QStringList{u"A"_s, u"B"_s, u"18.9"_s, u"1"_s, u"1"_s, u"H:1"_s,
                                                        u"http://u/x.exe"_s, u"1"_s};
    // Text after the closing parenthesis is dropped.
    QTest::newRow("address in parentheses with tail")
        << u"A-B|18.9-1-1|H:1|(http://u/x.exe)junk|1"_s
        << QStringList{u"A"_s, u"B"_s, u"18.9"_s, u"1"_s, u"1"_s, u"H:1"_s, u"http://u/x.exe"_s, u"1"_s};
    // Empty fields are skipped, not kept as blanks, so "H:1" is read as the version and host stays
    // empty.
    QTest::newRow("empty middle field moves the rest up")
        << u"A-B||H:1"_s << QStringList{u"A"_s, u"B"_s, u"H:1"_s, {}, {}, {}, {}, {}};
    QTest::newRow("missing fields stay empty") << u"10.0.0.5"_s
                                               << QStringList{u"10.0.0.5"_s, {}, {}, {}, {}, {}, {}, {}};
    QTest::newRow("empty reply") << QString() << QStringList{{}, {}, {}, {}, {}, {}, {}, {}};
    // The same holds inside a field: "19.0--3" puts 3 into updatemode and leaves routelistflag
    // empty.
    QTest::newRow("sub-field with empty piece") << u"A--B|19.0--3|H:1"_s
                                                << QStringList{u"A"_s, u"B"_s, u"19.0"_s, u"3"_s, {}, u"H:1"_s, {}, {}};
}

void TestDiscovery::parse()
{
    QFETCH(QString, reply);
    QFETCH(QStringList, expected);
    const DiscoveryReply r = parseDiscoveryReply(reply);
    // The order must match the expected lists. The extra parentheses stop the preprocessor from
    // splitting the macro argument at the commas in the braces.
    QCOMPARE((QStringList{r.localip, r.bypassaddr, r.newversion, r.updatemode, r.routelistflag, r.host, r.updateurl,
                          r.rotationallow}),
             expected);
}

// The flag decides which host comes first: true makes the reply's host the main one and the
// fallback the backup, false swaps them.
void TestDiscovery::hostsByOrigin()
{
    SessionState state;
    const DiscoveryReply reply = parseDiscoveryReply(u"A-B|19.0-1-2|H:1|(U)|2");
    applyDiscovery(state, reply, true, u"fallback:2"_s);
    QCOMPARE(state.mainhost, u"H:1"_s);
    QCOMPARE(state.backuphost, u"fallback:2"_s);
    QCOMPARE(state.updateurl, u"U"_s);
    QCOMPARE(state.rotationallow, u"2"_s);

    // Reuses the filled state, so this also shows that a later reply overwrites both hosts.
    applyDiscovery(state, reply, false, u"fallback:2"_s);
    QCOMPARE(state.mainhost, u"fallback:2"_s);
    QCOMPARE(state.backuphost, u"H:1"_s);
}

QTEST_GUILESS_MAIN(TestDiscovery)
#include "tst_discovery.moc"
