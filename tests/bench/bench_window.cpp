// SPDX-License-Identifier: MIT
#include "bench_window.h"

#include "dial_fixture.h"
#include "modal.h"
#include "session_state.h"
#include "window_driver.h"
#include "window_machine.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace nivora::bench {

bool waitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

bool LoggedInWindow::open(const QByteArray &resolvConf)
{
    test::setUpWindowMachine(home, resolvConf);
    if (!backend.start()) {
        std::fprintf(stderr, "reference backend: %s\n", qPrintable(backend.errorString()));
        return false;
    }
    backend.serveAsAllHosts();
    modal::setHook([](modal::Kind, const QString &) { return true; });
    helper = helper::HelperClient::launch(test::helperProgram());
    if (!helper->waitReady(10000)) {
        std::fprintf(stderr, "helper: %s\n", qPrintable(helper->failure()));
        return false;
    }
    main = std::make_unique<Tfrmmain>(helper.get(), helper.get());
    if (!test::loginAs(*main, home.filePath(u"machine.ini"_s), u"demo"_s, u"demo123"_s))
        return false;
    main->show();
    return waitFor([] { return SessionState::instance().mainshown == u"1"; }, 10000);
}

} // namespace nivora::bench
