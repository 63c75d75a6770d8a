// SPDX-License-Identifier: MIT
// The client without its browser module: missing, not a module, or of
// another build. It logs in and works all the same, offscreen against the
// reference backend: the login window, the main window and the game window
// keep the places of their panes empty, a rotation's clean-up of the
// browser profile has nothing to do, and the log says once why there are
// no pages. This process links no browser engine: what the windows do is
// what they do with none.
#include "fake_net_platform.h"
#include "game_window.h"
#include "log_handler.h"
#include "modal.h"
#include "pas_frmlogin.h"
#include "pas_mainfrm.h"
#include "refbackend_fixture.h"
#include "session_state.h"
#include "test_desktop.h"
#include "web_panes_loader.h"
#include "window_driver.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using namespace nivora;
using namespace Qt::StringLiterals;

class TestWithoutWebPanes : public QObject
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
    }

    void logsInAndWorks_data()
    {
        QTest::addColumn<QString>("file");   // below the test's home, or the module of another build
        QTest::addColumn<QString>("reason"); // what the log says of it
        QTest::newRow("missing") << u"lib/nivora-webpanes.so"_s << u"there is no such file"_s;
        QTest::newRow("not a module") << u"garbage/nivora-webpanes.so"_s << u"not a valid ELF object"_s;
        QTest::newRow("another build") << QStringLiteral(OTHER_BUILD_MODULE) << u"of another build"_s;
    }

    void logsInAndWorks()
    {
        QFETCH(QString, file);
        QFETCH(QString, reason);
        m_home = test::freshHome();
        SessionState::instance().resetForTests();
        const QString path = file.startsWith(u'/') ? file : m_home->filePath(file);
        if (file.startsWith(u"garbage/"_s)) {
            QVERIFY(QDir().mkpath(QFileInfo(path).path()));
            QFile garbage(path);
            QVERIFY(garbage.open(QIODevice::WriteOnly));
            garbage.write(QByteArray(4096, '\x7f'));
        }
        loadWebPanesForTestsFrom(path);
        installLog(nullptr);
        const auto closeLog = qScopeGuard([] { uninstallLog(); });
        const quint64 mark = loggedEntries();

        FakeNetPlatform platform;
        Tfrmmain main(&platform);
        auto said = [mark] { return recentLogLines(RecentLinesKept, mark).filter(u"web panes:"_s); };
        bool bannerPlaceEmpty = false;
        QVERIFY(test::createWith(main, m_home->filePath(u"machine.ini"_s), [&](Tfrmlogin &login) {
            // Painted, the window asks for its banner.
            bannerPlaceEmpty = QTest::qWaitFor([&] { return !said().isEmpty(); }) && !login.wb1
                && !login.findChild<QWidget *>(u"wb1"_s);
            login.edt_user->setText(u"demo"_s);
            login.edt_pass->setText(u"demo123"_s);
            login.btn_loginClick();
        }));
        QVERIFY(bannerPlaceEmpty);
        main.show();
        QTRY_COMPARE(SessionState::instance().mainshown, u"1"_s);
        QVERIFY(main.lineModel()->rowCount() > 0);
        for (const char *name : {"web1", "web2", "web3"})
            QVERIFY2(!main.findChild<QWidget *>(QString::fromLatin1(name)), name);
        QVERIFY(!main.web1 && !main.web2 && !main.web3);

        // The game window without its pages: "all other games" still chosen.
        {
            TForm5 games(main);
            games.show();
            QVERIFY(QTest::qWaitForWindowExposed(&games));
            QVERIFY(!games.wb1 && !games.wb2);
            // The mouse over the popular games' tab: its page would take the focus.
            const QPointF centre = QRectF(games.sTabSheet1->rect()).center();
            QMouseEvent move(QEvent::MouseMove, centre, games.sTabSheet1->mapToGlobal(centre), Qt::NoButton,
                             Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(games.sTabSheet1, &move);
            games.sPageControl1->setCurrentIndex(2);
            QTest::mouseClick(games.sBitBtn1, Qt::LeftButton);
            QVERIFY(!games.isVisible());
        }
        QCOMPARE(main.gamenameinfo->text(), u"其它所有游戏"_s);
        QCOMPARE(main.routetype->currentIndex(), 0);

        // A rotation's clean-up: nothing of a browser to wipe, so it goes on.
        QVERIFY(main.cleanCookies());
        QVERIFY(main.cleanCache());

        const QStringList lines = said();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(u"cannot load "_s + path + u" ("_s) && lines.first().contains(reason),
                 qPrintable(lines.first()));
        main.setEndProcessOnClose(false);
        main.close();
    }
};

QTEST_MAIN(TestWithoutWebPanes)
#include "tst_without_web_panes.moc"
