// SPDX-License-Identifier: MIT
// Connect and disconnect through the main window, as root in namespaces of
// its own, against the reference backend, the real root helper and the pppd
// stand-in (which brings its link up at once): the time from the connect
// button to the "Connected" status, how much of it the dial itself takes,
// and the time from the disconnect button to routes and DNS restored.
// Single-game mode with DNS switching, so routes and DNS are part of both.
#include "bench_window.h"
#include "connection_controller.h"
#include "dial_fixture.h"
#include "helper_client.h"
#include "hosts.h"
#include "modal.h"
#include "netns_sandbox.h"
#include "pas_mainfrm.h"
#include "ras_connection.h"
#include "refbackend_fixture.h"
#include "session_state.h"
#include "window_machine.h"
#include "window_driver.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeView>

#include <algorithm>
#include <cstdio>

using namespace nivora;
using namespace Qt::StringLiterals;

namespace {

// Prepares the namespaces, the backend, the helper and a logged-in window, then runs the same
// connect and disconnect several times and prints the spread of each time. The benchmark has no
// thread of its own: it polls the session state and the status label between short turns of the
// event loop, so the window works as it would for a user. The routes and the resolver file as they
// were before the first connect are the reference after every disconnect, and any difference ends
// the run with an error.
constexpr int Runs = 10;
const QByteArray LocalResolvConf = "nameserver 10.200.0.53\n";

QByteArray routes()
{
    QByteArray out;
    test::runProgram(u"ip"_s, {u"-4"_s, u"route"_s, u"show"_s, u"table"_s, u"main"_s}, &out);
    return out;
}

// A file that cannot be opened reads as empty, which counts as not restored because it differs
// from LocalResolvConf.
QByteArray resolvConf()
{
    QFile f(u"/etc/resolv.conf"_s);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}



// Sorts its own copy of the values. The list must not be empty; with 10 runs the median shown is
// the sixth value, the upper of the two middle ones.
void report(const char *what, QList<double> v)
{
    std::sort(v.begin(), v.end());
    std::printf("%-44s min %7.1f  median %7.1f  max %7.1f ms\n", what, v.first(), v[v.size() / 2], v.last());
}

} // namespace

int main(int argc, char *argv[])
{
    if (!test::entered(test::enterWindowNamespaces))
        return 1;
    QApplication app(argc, argv);
    bench::LoggedInWindow window;
    if (!window.open(LocalResolvConf))
        return 1;
    Tfrmmain &main = *window.main;
    auto &state = SessionState::instance();
    state.dnsvalue = u"10.64.0.53"_s;
    main.sPageControl1->setCurrentWidget(main.sTabSheet1);
    main.routetype->setCurrentIndex(main.routetype->findText(u"1023"_s));
    main.vt1->setCurrentIndex(main.lineModel()->index(0, 0));
    main.vt1Click();
    const QByteArray routesBefore = routes();

    QList<double> toConnected, toDialUp, toRestored;
    for (int i = 0; i < Runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        main.connection()->btn_connClick();
        double dialUp = -1;
        const bool up = bench::waitFor(
            [&] {
                if (dialUp < 0 && main.connection()->rascon->ConnectState == dial::StateConnected)
                    dialUp = double(clock.nsecsElapsed()) / 1e6;
                return state.vpnconnected && main.statuslabel->text() == u"连接成功"_s;
            },
            20000);
        if (!up) {
            std::fprintf(stderr, "run %d: no connection\n", i);
            return 1;
        }
        toConnected << double(clock.nsecsElapsed()) / 1e6;
        toDialUp << dialUp;
        bench::waitFor([&] { return false; }, 300); // the tunnel settles

        clock.restart();
        main.connection()->btn_disconnClick();
        const double restored = double(clock.nsecsElapsed()) / 1e6;
        if (routes() != routesBefore || resolvConf() != LocalResolvConf) {
            std::fprintf(stderr, "run %d: routes or DNS not restored when the disconnect returned\n", i);
            return 1;
        }
        toRestored << restored;
        bench::waitFor([&] { return test::dialProcesses().isEmpty(); }, 10000);
    }
    std::printf("%d connects and disconnects, mode 1, single game with DNS switching\n", Runs);
    report("connect button -> helper reports the link up", toDialUp);
    report("connect button -> \"Connected\" status", toConnected);
    report("disconnect button -> routes and DNS restored", toRestored);
    std::printf("The status follows the dial at the next tick of the 1000 ms status timer.\n");
    main.close();
    return 0;
}
