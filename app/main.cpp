// The program entry: the root helper, the main window (whose creation runs
// the login), the user's preferences, and the event loop.
#include "app_title.h"
#include "helper_client.h"
#include "helper_echo.h"
#include "hosts.h"
#include "pas_mainfrm.h"
#include "pas_settings.h"
#include "session_state.h"
#include "single_instance.h"

#include <QApplication>
#include <QDir>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    auto &state = nivora::SessionState::instance();
    state.appdir = QDir(QCoreApplication::applicationDirPath()).absolutePath() + u'/';
    QApplication::setApplicationDisplayName(nivora::applicationTitle());

    // One client per user session: a second start brings the first one
    // forward and leaves.
    nivora::SingleInstance instance;
    if (!instance.claim()) {
        if (instance.askRunningToShow())
            return 0;
        qWarning("another client of this user holds the lock but does not answer");
        return 1;
    }
    auto raiseModal = [] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            modal->raise();
            modal->activateWindow();
        }
    };
    QObject::connect(&instance, &nivora::SingleInstance::showRequested, &app, raiseModal);
    nivora::builtinHosts(); // logs which hosts this run talks to

    // Started now, ready by the time the first change is asked of it; a
    // refused administrator prompt leaves the client usable without it.
    auto helper = nivora::helper::HelperClient::launch();

    // Latency tests use an ICMP socket of their own where the system allows
    // one, otherwise the helper's echoes (made before the window, which stops
    // its tests before it goes).
    nivora::helper::HelperEcho helperEcho(*helper);
    nivora::Tfrmmain window(helper.get(), helper.get());
    window.setEchoFunction(nivora::helper::chooseEcho(&helperEcho));
    helper->setBatchProgressListener(
        [&window](qsizetype done, qsizetype total) { window.showRouteProgress(done, total); });
    helper->setLossListener([&window](const QString &why, bool restarted) { window.helperLost(why, restarted); });
    if (!window.FormCreate())
        return 0;
    // The settings window's creation puts the user's preferences in force and
    // registers the rotation hotkey; it is not shown.
    {
        nivora::TForm7 preferences(window);
    }
    window.show();
    QObject::connect(&instance, &nivora::SingleInstance::showRequested, &window, [&window] {
        if (!QApplication::activeModalWidget())
            window.bringForward();
    });
    const int rc = app.exec();
    helper->setBatchProgressListener({}); // the window goes first
    helper->setLossListener({});
    return rc;
}
