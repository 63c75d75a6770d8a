// SPDX-License-Identifier: MIT
// One real window of each kind under Xvfb, saved as a PNG in the build tree
// (screenshots/) for a person to look at: Chinese must render, nothing may
// be clipped. The test checks each picture was drawn at all.
#include "connection_controller.h"
#include "fake_net_platform.h"
#include "game_window.h"
#include "hosts.h"
#include "line_list_model.h"
#include "modal.h"
#include "pas_frmlogin.h"
#include "pas_mainfrm.h"
#include "refbackend_fixture.h"
#include "session_state.h"
#include "settings_window.h"
#include "update_window.h"
#include "web_view.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>

using namespace nivora;
using namespace Qt::StringLiterals;

namespace {

// Saves the window and returns how many different colours it holds.
int save(QWidget *window, const QString &name)
{
    QTest::qWait(300); // let the panes and fonts settle
    // grab() paints the widget into a pixmap and does not read the screen, so another window lying
    // on top does not spoil the picture.
    const QImage image = window->grab().toImage();
    QDir().mkpath(QStringLiteral(SCREENSHOT_DIR));
    image.save(QStringLiteral(SCREENSHOT_DIR "/") + name + u".png"_s);
    QSet<QRgb> colours;
    // Every third pixel of every third row, about one in nine, so the count is a lower bound. A
    // window painted in one flat colour gives 1, which the callers' minimums reject.
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            colours.insert(image.pixel(x, y));
    return int(colours.size());
}

} // namespace

// The backend and the temporary home are set up once in initTestCase(); windows() then walks
// through the windows in the order a user could meet them, as the later ones need the logged-in
// main window.
class TestWindowScreenshots : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void windows();

private:
    RefBackendFixture m_backend;
    QTemporaryDir m_home;
};

void TestWindowScreenshots::initTestCase()
{
    // Fails at once on another platform plugin, such as offscreen.
    QCOMPARE(QGuiApplication::platformName(), u"xcb"_s);
    QVERIFY2(m_backend.start(), qPrintable(m_backend.errorString()));
    m_backend.serveAsAllHosts();
    // Set before any window exists, so that settings and data land in the temporary home and not
    // in the user's own.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(u"config"_s)));
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath(u"data"_s)));
    // Every box is answered yes without being shown, as nobody is there to click it.
    modal::setHook([](modal::Kind, const QString &) { return true; });
}

void TestWindowScreenshots::windows()
{
    // Filled by the timer's lambda and checked only at the end; if no login window is ever found
    // they stay 0 and the checks fail.
    int loginColours = 0;
    int promptColours = 0;
    FakeNetPlatform platform;
    Tfrmmain main(&platform);
    main.setEndProcessOnClose(false);
    main.setMachineSettingsFile(m_home.filePath(u"machine.ini"_s));
    QTimer poll;
    // FormCreate() does not return until the login is done, so the login window has to be driven
    // from a timer that fires meanwhile.
    connect(&poll, &QTimer::timeout, &main, [&] {
        Tfrmlogin *login = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *l = qobject_cast<Tfrmlogin *>(w); l && l->isVisible())
                login = l;
        if (!login)
            return;
        // Stopped first: save() runs the event loop for 300 ms, and the 10 ms timer would
        // otherwise enter this lambda again.
        poll.stop();
        login->edt_user->setText(u"demo"_s);
        login->edt_pass->setText(u"demo123"_s);
        loginColours = save(login, u"login"_s);
        {
            TForm6 prompt(login);
            prompt.show();
            promptColours = save(&prompt, u"update"_s);
        }
        login->btn_loginClick();
    });
    poll.start(10);
    QVERIFY(main.FormCreate());
    main.show();
    QTRY_COMPARE(SessionState::instance().mainshown, u"1"_s);
    const int mainColours = save(&main, u"main"_s);
    // The status bar with the network lock in force, and with it failed.
    main.connection()->showLocalBlock(); // nothing to show yet
    SessionState::instance().localblockset = true;
    main.connection()->showLocalBlock();
    save(&main, u"main-lock"_s);
    // Whole, not cut by the window's edge.
    QVERIFY(main.blocklabel->isVisible());
    QVERIFY(main.blocklabel->width() >= main.blocklabel->fontMetrics().horizontalAdvance(main.blocklabel->text()));
    // right() is the last column inside the label: with a bar 800 wide, 799 passes and 800 fails.
    QVERIFY(main.blocklabel->geometry().right() < main.statusBar()->width());
    main.connection()->packetFilterChanged(u"the helper's journal cannot be written"_s);
    save(&main, u"main-lock-failed"_s);
    main.connection()->packetFilterChanged({});
    SessionState::instance().localblockset = false;
    main.connection()->showLocalBlock();
    QVERIFY2(loginColours > 8, "the login window was not drawn");
    QVERIFY2(promptColours > 4, "the update prompt was not drawn");
    QVERIFY2(mainColours > 8, "the main window was not drawn");
    QVERIFY(main.lineModel()->rowCount() > 0);
    // The settings window in each language, also drawn at scale 2.
    for (const auto &[lang, name] : {std::pair{1, "settings"}, std::pair{2, "settings-en"},
                                     std::pair{3, "settings-zt"}}) {
        // Set before the window is built, so each pass makes a new one.
        SessionState::instance().langindex = lang;
        TForm7 settings(main, &main);
        settings.show();
        QVERIFY2(save(&settings, QString::fromLatin1(name)) > 4, "the settings window was not drawn");
        // A 400x300 window gets 800x600 pixels; the ratio of 2 lets it paint in its own 400x300
        // units and still fill them all.
        QImage twice(settings.size() * 2, QImage::Format_ARGB32);
        twice.setDevicePixelRatio(2);
        settings.render(&twice);
        twice.save(QStringLiteral(SCREENSHOT_DIR "/") + QString::fromLatin1(name) + u"@2x.png"_s);
    }
    SessionState::instance().langindex = 1;
    {
        TForm5 games(main, &main);
        // The spy is in place before show(), so an early loadFinished is still recorded. The wait
        // ends after 10 s at the latest, and the colour count decides either way.
        QSignalSpy loaded(test::webView(games.wb1)->page(), &QWebEnginePage::loadFinished);
        games.show();
        loaded.wait(10000);
        QVERIFY2(save(&games, u"games"_s) > 4, "the game window was not drawn");
    }
    main.close();
}

QTEST_MAIN(TestWindowScreenshots)
#include "tst_window_screenshots.moc"
