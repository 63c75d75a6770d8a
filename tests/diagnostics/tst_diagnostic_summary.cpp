// SPDX-License-Identifier: MIT
// The diagnostic summary's text: its sections in order whatever is missing,
// no secret in any of them, and the facts as a person reads them.
#include "diagnostic_facts.h"
#include "diagnostic_summary.h"
#include "log_scrubber.h"
#include "session_state.h"

#include <QTest>

using namespace nivora;
using namespace Qt::StringLiterals;

namespace {

const QString Password = u"demo123"_s;
const QString Digest = u"5f4dcc3b5aa765d61d8327deb882cf99"_s;
const QString DialPassword = u"Dial-13pw"_s;

DiagnosticFacts someFacts()
{
    DiagnosticFacts f;
    f.made = QDateTime::currentDateTime();
    f.version = u"18.9"_s;
    f.qtVersion = u"6.4.2"_s;
    f.system = u"Debian GNU/Linux 12 (bookworm) (64)"_s;
    f.session = u"x11 (WAYLAND_DISPLAY unset, DISPLAY=:0), desktop GNOME, Qt platform xcb"_s;
    f.mode = modeDescription(2);
    f.area = u"华东电信"_s;
    f.line = u"上海电信1"_s;
    f.state = u"connected: 连接成功"_s;
    f.routes = {u"0.0.0.0/1 via 10.64.0.1 dev ppp0 proto 4 metric 0"_s};
    f.dns = {u"resolv.conf: 10.64.0.53"_s};
    f.clientLog = {u"2026-01-01T00:00:00.000Z info nivora.connect: connected"_s};
    f.helperLog = {u"2026-01-01T00:00:00.000Z info nivora.helper: serving the client"_s};
    f.dialLog = {u"0101153012"_s, u"Using interface ppp0\nlocal  IP address 10.64.0.2"_s, false};
    return f;
}

} // namespace

class TestDiagnosticSummary : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        logScrubber().forgetSecrets();
        for (const QString &s : {Password, Digest, DialPassword})
            addLogSecret(s);
    }

    // Every section is there, in order, also when nothing is known; one
    // without content says why.
    void sectionsInOrder_data()
    {
        QTest::addColumn<bool>("empty");
        QTest::newRow("everything known") << false;
        QTest::newRow("nothing known") << true;
    }
    void sectionsInOrder()
    {
        QFETCH(bool, empty);
        DiagnosticFacts f = empty ? DiagnosticFacts() : someFacts();
        if (empty) {
            f.made = QDateTime::currentDateTime();
            f.helperLogNote = u"no helper in this run"_s;
            f.dialLogNote = u"no dial in this session"_s;
        }
        const QString text = diagnosticSummary(f);
        qsizetype at = 0;
        for (const QString &title : diagnosticSections()) {
            const qsizetype found = text.indexOf(u"\n== "_s + title, at);
            QVERIFY2(found > at, qPrintable(title + u" in\n"_s + text));
            at = found;
        }
        if (empty) {
            QVERIFY(text.contains(u"== Helper log ==\n(no helper in this run)"_s));
            QVERIFY(text.contains(u"== Last dial ==\n(no dial in this session)"_s));
        } else {
            QVERIFY(text.contains(u"== Last dial (entry 0101153012, ended) ==\nUsing interface ppp0"_s));
            QVERIFY(text.contains(u"Mode: 2 (L2TP)"_s));
            QVERIFY(text.contains(u"serving the client"_s));
        }
    }

    // A secret anywhere a fact could bring it never reaches the text.
    void noSecretInAnySection_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::newRow("the client's log, the password") << u"client"_s << u"typed %1 here"_s.arg(Password);
        QTest::newRow("the client's log, a digest in a URL")
            << u"client"_s << u"GET http://h/vpnlist.asp?viewstr=%1&&viewuser=demo"_s.arg(Digest);
        QTest::newRow("the helper's log, a JSON request")
            << u"helper"_s << u"{\"op\":\"putCredentials\",\"password\":\"%1\"}"_s.arg(DialPassword);
        QTest::newRow("pppd's log, the password shown")
            << u"dial"_s << u"sent [PAP AuthReq id=0x1 user=\"nv\" password=\"%1\"]\nsecret %1 again"_s.arg(DialPassword);
        QTest::newRow("pppd's log, options echoed") << u"dial"_s << u"user \"nv\"\npassword \"other-pw\""_s;
        QTest::newRow("the status line") << u"state"_s << u"failed for %1"_s.arg(Password.toUpper());
        QTest::newRow("a note") << u"note"_s << u"refused: Upassword=%1"_s.arg(Password);
    }
    void noSecretInAnySection()
    {
        QFETCH(QString, field);
        QFETCH(QString, value);
        DiagnosticFacts f = someFacts();
        if (field == u"client")
            f.clientLog << value;
        else if (field == u"helper")
            f.helperLog << value;
        else if (field == u"dial")
            f.dialLog.text += u'\n' + value;
        else if (field == u"state")
            f.state = value;
        else {
            f.helperLog.clear();
            f.helperLogNote = value;
        }
        const QString text = diagnosticSummary(f);
        for (const QString &secret : {Password, Digest, DialPassword, u"other-pw"_s})
            QVERIFY2(!text.contains(secret, Qt::CaseInsensitive), qPrintable(text));
        QVERIFY(text.contains(ScrubbedMark));
    }

    // The defaults and the tunnel's routes come first; a long list is cut
    // and counted by interface.
    void routes()
    {
        QList<net::RouteRow> rows;
        for (int i = 0; i < 100; ++i)
            rows.append({0x0a000000u + quint32(i << 8), 0xffffff00u, 0, 2});
        rows.append({0, 0x80000000u, 0x0a400001u, 7});
        rows.append({0, 0, 0xc0a80001u, 2, 1, 16, 100});
        const QStringList text = describeRoutes(rows, [](int ifindex) { return ifindex == 7 ? u"ppp0"_s : u"lan0"_s; },
                                                10);
        QCOMPARE(text.size(), 12);
        QCOMPARE(text[0], u"0.0.0.0/1 via 10.64.0.1 dev ppp0 proto 3 metric 0"_s);
        QCOMPARE(text[1], u"0.0.0.0/0 via 192.168.0.1 dev lan0 proto 16 metric 100"_s);
        QCOMPARE(text[2], u"10.0.0.0/24 dev lan0 proto 3 metric 0"_s);
        QCOMPARE(text[10], u"... 92 more"_s);
        QCOMPARE(text[11], u"Routes by interface: lan0 101, ppp0 1"_s);
    }

    void session_data()
    {
        QTest::addColumn<QStringList>("env");
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("expected");
        QTest::newRow("X11") << QStringList{u"XDG_SESSION_TYPE=x11"_s, u"DISPLAY=:0"_s, u"XDG_CURRENT_DESKTOP=XFCE"_s}
                             << u"xcb"_s << u"x11 (WAYLAND_DISPLAY unset, DISPLAY=:0), desktop XFCE, Qt platform xcb"_s;
        QTest::newRow("XWayland") << QStringList{u"XDG_SESSION_TYPE=wayland"_s, u"WAYLAND_DISPLAY=wayland-0"_s,
                                                 u"DISPLAY=:1"_s, u"XDG_CURRENT_DESKTOP=GNOME"_s}
                                  << u"xcb"_s
                                  << u"wayland (WAYLAND_DISPLAY=wayland-0, DISPLAY=:1), desktop GNOME, Qt platform xcb"_s;
        QTest::newRow("nothing") << QStringList{} << QString()
                                 << u"unknown (WAYLAND_DISPLAY unset, DISPLAY unset), desktop unknown, Qt platform none"_s;
    }
    void session()
    {
        QFETCH(QStringList, env);
        QFETCH(QString, platform);
        QFETCH(QString, expected);
        QProcessEnvironment e;
        for (const QString &pair : std::as_const(env))
            e.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
        QCOMPARE(sessionDescription(e, platform), expected);
    }

    void dns()
    {
        SessionState s;
        s.dnsindex = u"2"_s;
        s.dnsvalue = u"8.8.8.8,8.8.4.4"_s;
        s.dnsstate = u"2"_s;
        s.savedlocaldns = u"10.200.0.53"_s;
        s.dnsadapterkey = u"lan0"_s;
        s.localdnssource = u"3"_s;
        const QStringList facts = dnsFacts(s, "# comment\nnameserver 8.8.8.8\n  nameserver   8.8.4.4\nsearch x\n");
        QCOMPARE(facts, (QStringList{u"Chosen: option 2, servers 8.8.8.8,8.8.4.4"_s, u"Switched now: yes"_s,
                                     u"The adapter's own: 10.200.0.53 on lan0 (from DHCP)"_s,
                                     u"resolv.conf: 8.8.8.8, 8.8.4.4"_s}));
    }
};

QTEST_GUILESS_MAIN(TestDiagnosticSummary)
#include "tst_diagnostic_summary.moc"
