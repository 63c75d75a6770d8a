// SPDX-License-Identifier: MIT
// The largest line list the reference backend serves, 21 areas of 9999
// lines, through the login and the main window's start-up, beside the same
// list parsed and one area filled into the line model alone, in the same run:
//   - login click -> the main window open with its line list filled,
//     against decode + parse + fill (the anchor): whole, less the backend's
//     own time to send the list, and less the same window's time with the
//     demo list (what the list itself costs the window; the start-up timer's
//     fixed 100 ms after the window shows is in both);
//   - the longest the UI thread could not take an event meanwhile (a 5 ms
//     timer's largest gap between two ticks);
//   - resident memory growth from before the click to the window open,
//     against the list's text as it came (GBK bytes), and net of the same
//     window with the demo list (three areas), run the same way.
// The backend reads at most 8 MiB of lines.ini: the names are short.
// Each run is a child process of its own, the large and the demo list in
// turn, offscreen, with the reference backend on loopback, the web panes
// prepared as the program's entry prepares them.
//   build/bin/bench_line_list_large [RUNS]
#include "bench_figures.h"
#include "http.h"
#include "ini_document.h"
#include "line_list_model.h"
#include "modal.h"
#include "pas_frmlogin.h"
#include "pas_mainfrm.h"
#include "refbackend_fixture.h"
#include "session_state.h"
#include "test_desktop.h"
#include "web_pane.h"
#include "window_driver.h"

#include <QApplication>
#include <QLineEdit>
#include <QMap>
#include <QProcess>
#include <QPushButton>
#include <QStringDecoder>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrl>
#include <QTest>

#include <cstdio>
#include <unistd.h>

using namespace nivora;
using namespace nivora::bench;
using namespace Qt::StringLiterals;

namespace {

constexpr int Areas = 21;
constexpr int LinesPerArea = 9999;

QByteArray largeLinesIni()
{
    const char *cities[] = {"上海", "杭州", "南京", "苏州", "宁波", "合肥", "北京", "天津"};
    QByteArray ini;
    ini.reserve(Areas * LinesPerArea * 40);
    int n = 0;
    for (int a = 0; a < Areas; ++a) {
        ini += "[区域" + QByteArray::number(a + 1) + "]\n";
        for (int l = 0; l < LinesPerArea; ++l, ++n) {
            const int host = n + 1;
            ini += QByteArray(cities[l % 8]) + QByteArray::number(l + 1) + "=10." + QByteArray::number(host >> 16)
                + '.' + QByteArray::number((host >> 8) & 255) + '.' + QByteArray::number(host & 255) + ','
                + QByteArray::number(80 + l % 20) + "%," + (l % 2 ? "1" : "0") + ",1\n";
        }
    }
    return ini;
}

// A GET of `url` on a socket of its own, read to the close: milliseconds.
double bareFetchMs(const QUrl &url)
{
    const int64_t start = nowNs();
    QTcpSocket socket;
    socket.connectToHost(url.host(), quint16(url.port(80)));
    if (!socket.waitForConnected(5000))
        return -1;
    socket.write("GET " + url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority) + " HTTP/1.1\r\nHost: "
                 + url.host().toLatin1() + "\r\nConnection: close\r\n\r\n");
    qint64 received = 0;
    while (socket.waitForReadyRead(5000))
        received += socket.readAll().size();
    return received > 0 ? msSince(start) : -1;
}

// --- one run, in a child process

int runChild(bool large)
{
    auto home = test::freshHome();
    RefBackendFixture backend;
    if (!backend.prepare() || (large && !backend.writeDataFile(u"lines.ini"_s, largeLinesIni())) || !backend.start()) {
        std::fprintf(stderr, "reference backend: %s\n", qPrintable(backend.errorString()));
        return 1;
    }
    backend.serveAsAllHosts();
    modal::setHook([](modal::Kind, const QString &) { return true; });

    Tfrmmain main;
    Lateness lateness;
    int64_t clickAt = 0;
    qint64 rssBefore = 0;
    const bool loggedIn = test::createWith(main, home->filePath(u"machine.ini"_s), [&](Tfrmlogin &login) {
        login.edt_user->setText(u"demo"_s);
        login.edt_pass->setText(u"demo123"_s);
        pumpFor(500); // the login window settles (its banner)
        rssBefore = residentBytes();
        lateness.start();
        clickAt = nowNs();
        QTest::mouseClick(login.btn_login, Qt::LeftButton);
    });
    if (!loggedIn) {
        std::fprintf(stderr, "the login failed\n");
        return 1;
    }
    const double loginClosed = msSince(clickAt);
    const double gapInLogin = lateness.largestMs();
    main.show();
    auto &state = SessionState::instance();
    if (!pumpUntil([&] { return state.mainshown == u"1"; }, 120000)) {
        std::fprintf(stderr, "the main window did not finish its start-up\n");
        return 1;
    }
    QApplication::processEvents(); // its first paint with the list
    const double open = msSince(clickAt);
    const double gap = lateness.largestMs();
    const qint64 rssAfter = residentBytes();
    lateness.stop();
    const QString area = main.lineModel()->area();
    const int rows = main.lineModel()->rowCount();

    // The backend's own share of the list's request: the reply read by a
    // bare socket, to its last byte, nothing decoded.
    const QString url = listUrl(state.mainhost, Endpoint::VpnList, state.langindex, state.viewkey, state.loginuser);
    const double backendMs = bareFetchMs(QUrl(url));

    // The anchor: the same reply as sent decoded and parsed, and the same
    // area filled, alone.
    const QString sent = fetchtext(url);
    QStringEncoder gbk("GBK");
    const QByteArray bytes = gbk.encode(sent);
    const int64_t anchorAt = nowNs();
    QStringDecoder decoder("GBK");
    const QString text = decoder.decode(bytes);
    const IniDocument doc = IniDocument::parse(text);
    LineListModel model;
    model.fill(doc, area, state.langindex);
    const double anchor = msSince(anchorAt);

    std::printf("login %.3f\nlogingap %.3f\n", loginClosed, gapInLogin);
    std::printf("rows %d\nopen %.3f\nbackend %.3f\ngap %.3f\nrss %.0f\ntext %lld\nanchor %.3f\n", rows, open,
                backendMs, gap, double(rssAfter - rssBefore), qlonglong(bytes.size()), anchor);
    main.setEndProcessOnClose(false);
    main.close();
    return 0;
}

// --- the runs, and the table

QMap<QString, double> childFigures(const QString &kind)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {u"--child"_s, kind});
    QMap<QString, double> figures;
    if (!child.waitForFinished(300000) || child.exitCode() != 0) {
        std::fprintf(stderr, "the %s run failed\n", qPrintable(kind));
        return figures;
    }
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() == 2)
            figures.insert(QString::fromLatin1(parts[0]), parts[1].toDouble());
    }
    return figures;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc == 3 && qstrcmp(argv[1], "--child") == 0) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        if (::geteuid() == 0) // the web views' sandbox refuses root
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        prepareWebPanes(); // as the program's entry does
        QApplication app(argc, argv);
        return runChild(qstrcmp(argv[2], "large") == 0);
    }
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    Figure open, backend, share, gap, rss, anchor, demoOpen, demoGap, demoRss;
    qint64 text = 0;
    int rows = 0;
    for (int run = 0; run < runs; ++run) {
        const QMap<QString, double> l = childFigures(u"large"_s);
        const QMap<QString, double> d = childFigures(u"demo"_s);
        if (l.isEmpty() || d.isEmpty())
            return 1;
        open.add(l[u"open"_s]);
        backend.add(l[u"backend"_s]);
        share.add(l[u"open"_s] - l[u"backend"_s]);
        gap.add(l[u"gap"_s]);
        rss.add(l[u"rss"_s] / 1048576.0);
        anchor.add(l[u"anchor"_s]);

        text = qint64(l[u"text"_s]);
        rows = int(l[u"rows"_s]);
        demoOpen.add(d[u"open"_s]);
        demoGap.add(d[u"gap"_s]);
        demoRss.add(d[u"rss"_s] / 1048576.0);
        std::fprintf(stderr, "run %d: open %.0f ms (anchor %.0f), gap %.1f ms, +%.1f MiB (demo list +%.1f MiB)\n",
                     run + 1, l[u"open"_s], l[u"anchor"_s], l[u"gap"_s], l[u"rss"_s] / 1048576.0,
                     d[u"rss"_s] / 1048576.0);
    }
    Figure netRss, listCost;
    for (qsizetype i = 0; i < rss.values.size(); ++i) {
        netRss.add(rss.values[i] - demoRss.values[i]);
        listCost.add(share.values[i] - demoOpen.values[i]);
    }
    const double textMiB = double(text) / 1048576.0;
    std::printf("a line list of %d areas x %d lines (%.2f MiB of text as sent), %d runs, median (min-max); %d lines "
                "shown\n",
                Areas, LinesPerArea, textMiB, runs, rows);
    std::printf("  %-52s %s ms\n", "anchor: decode + parse, fill one area, alone", qPrintable(anchor.text()));
    std::printf("  %-52s %s ms   %s the anchor\n", "login click -> main window open with the list",
                qPrintable(open.text()), qPrintable(ratioText(open, anchor)));
    std::printf("  %-52s %s ms\n", "  of which the backend's (the list read by a bare socket)", qPrintable(backend.text()));
    std::printf("  %-52s %s ms   %s the anchor\n", "  the client's share (open less the backend's)",
                qPrintable(share.text()), qPrintable(ratioText(share, anchor)));
    std::printf("  %-52s %s ms\n", "  the same with the demo list", qPrintable(demoOpen.text()));
    std::printf("  %-52s %s ms   %s the anchor\n", "  the list's own cost (the share less the demo list's)",
                qPrintable(listCost.text()), qPrintable(ratioText(listCost, anchor)));
    std::printf("  %-52s %s ms   (demo list %s ms)\n", "largest UI thread gap (5 ms timer)", qPrintable(gap.text()),
                qPrintable(demoGap.text()));
    std::printf("  %-52s %s MiB   (demo list %s MiB)\n", "resident memory growth, click -> open",
                qPrintable(rss.text()), qPrintable(demoRss.text()));
    std::printf("  %-52s %s MiB   %.2fx the list's text\n", "  less the demo list's growth", qPrintable(netRss.text()),
                netRss.median() / textMiB);

    return 0;
}
