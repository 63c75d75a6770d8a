// SPDX-License-Identifier: MIT
// How often the X server is asked to make and map the login and main
// windows, on a private Xvfb of the test's own, against the reference
// backend. A web pane whose render widget appears after its window was
// shown can have Qt make that window anew (mapped a second time, and a
// modal one no longer modal). Run as the program runs (web panes prepared
// before the application), and again with the environment choosing Qt
// Quick's own renderer (QT_QUICK_BACKEND=rhi), where the panes draw through
// OpenGL.
#include "modal.h"
#include "pas_frmlogin.h"
#include "pas_mainfrm.h"
#include "refbackend_fixture.h"
#include "session_state.h"
#include "test_desktop.h"
#include "web_pane.h"
#include "web_view.h"
#include "window_driver.h"
#include "x_map_watch.h"

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineProfile>

using namespace nivora;
using namespace Qt::StringLiterals;
using Kind = nivora::test::XMapWatch::Kind;

namespace {

// Lets the window run for `ms` while the watch reads the server's notices.
void runFor(test::XMapWatch &watch, int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QTest::qWait(10);
        watch.read();
    }
}

bool loadedHttp(QWidget *pane) { return pane && test::webView(pane)->url().scheme() == u"http"; }

QList<uint32_t> windows(const QList<test::XMapWatch::Notice> &notices)
{
    QList<uint32_t> ids;
    for (const auto &n : notices)
        ids << n.window;
    return ids;
}

} // namespace

class TestWindowMapping : public QObject
{
    Q_OBJECT

    RefBackendFixture m_backend;
    std::unique_ptr<QTemporaryDir> m_home;

private slots:
    void initTestCase()
    {
        QVERIFY2(m_backend.start(), qPrintable(m_backend.errorString()));
        m_backend.serveAsAllHosts();
        modal::setHook([](modal::Kind, const QString &) { return true; });
        m_home = test::freshHome();
    }

    // The login window: mapped once (never made anew), modal, its banner loaded in it, the
    // user name box with the focus.
    void loginWindowMappedOnce()
    {
        test::XMapWatch watch;
        QVERIFY(watch.isConnected());
        Tfrmlogin login;
        login.setWindowModality(Qt::ApplicationModal);
        login.show();
        QVERIFY(QTest::qWaitForWindowExposed(&login));
        QTRY_VERIFY_WITH_TIMEOUT(loadedHttp(login.wb1), 30000);
        QWebEnginePage *banner = test::webView(login.wb1)->page();
        QSignalSpy loaded(banner, &QWebEnginePage::loadFinished);
        QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty() || !banner->isLoading(), 30000);
        runFor(watch, 300);
        const uint32_t id = uint32_t(login.winId());
        // No other window of the window manager's was mapped (a window
        // made anew has another id), and this one was neither unmapped nor
        // destroyed on the way.
        QCOMPARE(windows(watch.managed(Kind::Mapped)), QList<uint32_t>{id});
        for (const auto &n : watch.of(id))
            QVERIFY(n.kind == Kind::Created || n.kind == Kind::Mapped);
        QCOMPARE(QGuiApplication::modalWindow(), login.windowHandle());
        QCOMPARE(QApplication::focusWidget(), login.edt_user);
        login.reject();
    }

    // The main window after the login: mapped once (never made anew), its
    // three pages loaded in it, in the program's profile.
    void mainWindowMappedOnce()
    {
        Tfrmmain main;
        QVERIFY(test::loginAs(main, m_home->filePath(u"machine.ini"_s), u"demo"_s, u"demo123"_s));
        // The login window has gone; from here on only the main window.
        QTest::qWait(200);
        test::XMapWatch watch;
        QVERIFY(watch.isConnected());
        // Made as the login window's parent: the same native window is
        // the one shown.
        const WId before = main.internalWinId();
        main.show();
        QTRY_VERIFY_WITH_TIMEOUT(SessionState::instance().mainshown == u"1", 30000);
        QTRY_VERIFY_WITH_TIMEOUT(loadedHttp(main.web1) && loadedHttp(main.web2) && loadedHttp(main.web3), 30000);
        for (QWidget *pane : {main.web1, main.web2, main.web3}) {
            QWebEnginePage *page = test::webView(pane)->page();
            QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading(), 30000);
            // Opened with the program's own profile, on disk (a pane asked
            // for its page before would have Qt's default one).
            QCOMPARE(page->profile()->storageName(), u"nivora"_s);
            QVERIFY(!page->profile()->isOffTheRecord());
        }
        runFor(watch, 500);
        const uint32_t id = uint32_t(main.winId());
        if (before)
            QCOMPARE(main.winId(), before);
        // No other window of the window manager's was mapped (a window
        // made anew has another id), and this one was neither unmapped nor
        // destroyed on the way.
        QCOMPARE(windows(watch.managed(Kind::Mapped)), QList<uint32_t>{id});
        for (const auto &n : watch.of(id))
            QVERIFY(n.kind == Kind::Created || n.kind == Kind::Mapped);
        main.setEndProcessOnClose(false);
        main.close();
    }
};

int main(int argc, char **argv)
{
    // As the program's entry does, before the application is made.
    nivora::prepareWebPanes();
    return nivora::test::runOnPrivateXvfb<QApplication, TestWindowMapping>(argc, argv,
                                                                             QStringLiteral("1280x1024x24"));
}

#include "tst_window_mapping.moc"
