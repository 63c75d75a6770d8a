// SPDX-License-Identifier: MIT
// The anchor of the start-up and idle benchmarks: a bare Qt WebEngine
// program, one window with a web view for each address given, shown at
// once. It runs until it is ended; with --tally SETTLE SECONDS it prints why
// its UI thread woke in the SECONDS after SETTLE seconds (bench_client_idle).
// With --on-disk the pages share a named profile that keeps its cookies
// and cache on disk, as the client's do; otherwise Qt's default profile.
//   bench_bare_webengine [--tally SETTLE SECONDS] [--on-disk] URL...
#include "event_tally.h"

#include <QApplication>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QWidget>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    int settle = -1, seconds = 0;
    if (args.size() >= 3 && args[0] == u"--tally") {
        settle = args[1].toInt();
        seconds = args[2].toInt();
        args = args.mid(3);
    }
    QWebEngineProfile *profile = nullptr;
    if (!args.isEmpty() && args[0] == u"--on-disk") {
        profile = new QWebEngineProfile(QStringLiteral("bare"), &app);
        args = args.mid(1);
    }
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare webengine"));
    auto *layout = new QVBoxLayout(&window);
    for (const QString &address : std::as_const(args)) {
        auto *view = new QWebEngineView;
        if (profile)
            view->setPage(new QWebEnginePage(profile, view));
        view->setUrl(QUrl(address));
        layout->addWidget(view);
    }
    window.resize(860, 600);
    window.show();

    nivora::bench::EventTally tally;
    if (settle >= 0) {
        QTimer::singleShot(settle * 1000, [&] { tally.start(); });
        QTimer::singleShot((settle + seconds) * 1000, [&] {
            tally.stop();
            std::printf("the bare program's UI thread, %d s:\n", seconds);
            tally.print(seconds);
            std::fflush(stdout);
            QCoreApplication::quit();
        });
    }
    return app.exec();
}
