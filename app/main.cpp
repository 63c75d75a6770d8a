// SPDX-License-Identifier: MIT
// The program entry: the root helper, the main window (whose creation runs
// the login), the user's preferences, and the event loop.
#include "app_title.h"
#include "command_line.h"
#include "connection_controller.h"
#include "control_command.h"
#include "control_types.h"
#include "echo_program.h"
#include "helper_client.h"
#include "helper_echo.h"
#include "hosts.h"
#include "log_handler.h"
#include "mainfrm_control.h"
#include "modal.h"
#include "pas_mainfrm.h"
#include "session_state.h"
#include "settings_window.h"
#include "single_instance.h"
#include "web_pane.h"

#include <nivora/build_settings.h>

#include <QApplication>
#include <QDir>
#include <QScopeGuard>

#include <cstdio>
#include <optional>

int main(int argc, char *argv[])
{
    // Help and the version need no display, no window and no helper.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const nivora::CommandLine line = nivora::readCommandLine(arguments, QString::fromUtf8(nivora::build::version));
    switch (line.action) {
    case nivora::CommandLine::Action::ShowHelp:
    case nivora::CommandLine::Action::ShowVersion:
        std::fputs(line.text.toLocal8Bit().constData(), stdout);
        return 0;
    case nivora::CommandLine::Action::Refuse:
        std::fputs(line.text.toLocal8Bit().constData(), stderr);
        return 2;
    case nivora::CommandLine::Action::Control: {
        // A command for the running client: no window, no helper.
        QCoreApplication app(argc, argv);
        return int(nivora::control::runControlCommand(line.control));
    }
    case nivora::CommandLine::Action::Run:
        break;
    }

    nivora::prepareWebPanes();
    // The scripting interface's D-Bus types, before anything connects to a
    // bus (the application object may, for the desktop's settings): see
    // runControlCommand().
    nivora::control::registerControlTypes();
    QApplication app(argc, argv);
    nivora::webPanesPrepared();
    QApplication::setApplicationVersion(QString::fromUtf8(nivora::build::version));
    // The desktop matches windows to the menu entry, and so to the
    // program's name and icon, by this. There is no application display
    // name: the window system would append it to every window's title.
    QGuiApplication::setDesktopFileName(nivora::applicationId());
    QApplication::setQuitOnLastWindowClosed(false);
    auto &state = nivora::SessionState::instance();
    state.appdir = QDir(QCoreApplication::applicationDirPath()).absolutePath() + u'/';

    // One client per user session: a second start brings the first one
    // forward and leaves.
    nivora::SingleInstance instance;
    if (!instance.claim()) {
        if (instance.askRunningToShow())
            return 0;
        qWarning("another client of this user holds the lock but does not answer");
        return 1;
    }
    // The one client of the session keeps the log; every message goes to
    // it as well as to standard error, without secrets.
    nivora::installLog(std::make_unique<nivora::LogFile>(nivora::LogFileOptions{nivora::clientLogPath()}));
    const auto closeLog = qScopeGuard([] { nivora::uninstallLog(); });
    qInfo().noquote() << "nivora" << QApplication::applicationVersion() << "on Qt" << qVersion();
    QObject::connect(&instance, &nivora::SingleInstance::showRequested, &app, [] { nivora::modal::raiseActive(); });
    nivora::builtinHosts(); // logs which hosts this run talks to

    // Started at the first change asked of it (the first connect), with the
    // administrator prompt then; a refused prompt leaves the client usable
    // without it.
    auto helper = nivora::helper::HelperClient::launch();

    // Latency tests use an ICMP socket of their own where the system allows
    // one, otherwise the echo program with its capability, otherwise the
    // helper's echoes while it runs (all made before the window, which stops
    // its tests before it goes). The program starts at the first echo.
    nivora::helper::HelperEcho helperEcho(*helper);
    const QString echoProgram = nivora::echo::EchoProgram::installedPath();
    std::optional<nivora::echo::EchoProgram> program;
    if (nivora::echo::EchoProgram::hasFileCapabilities(echoProgram))
        program.emplace(QStringList{echoProgram});
    nivora::Tfrmmain window(helper.get(), helper.get());
    window.setDiagnosticHelper(helper.get());
    window.setEchoFunction(nivora::helper::chooseEcho(&helperEcho, program ? &*program : nullptr));
    helper->setBatchProgressListener(
        [&window](qsizetype done, qsizetype total) { window.showRouteProgress(done, total); });
    helper->setLossListener([&window](const QString &why, bool restarted) { window.helperLost(why, restarted); });
    // The helper follows the network on its own and says so.
    helper->setNetworkListener([&window](const nivora::helper::HelperClient::NetworkEvent &e) {
        using Event = nivora::helper::HelperClient::NetworkEvent;
        if (e.kind == Event::UplinkMoved)
            window.connection()->uplinkMoved(e.gateway, e.interface, e.moved);
        else if (e.kind == Event::JournalFailed || e.kind == Event::JournalRecovered)
            window.connection()->helperJournalChanged(e.kind == Event::JournalFailed ? e.error : QString());
        else
            window.connection()->packetFilterChanged(e.kind == Event::BlockFailed ? e.error : QString());
    });
    // A dismissed or refused prompt is asked again at the user's next connect.
    window.connection()->setBeforeConnect([&helper] { helper->startAgainIfFailed(); });
    // Scripts reach the window over the session bus (org.nivora.Nivora).
    nivora::MainWindowControl control(window);
    control.publish(QDBusConnection::sessionBus());
    if (!window.FormCreate())
        return 0;
    // The settings window's creation puts the user's preferences in force and
    // registers the rotation hotkey; it is not shown.
    {
        nivora::TForm7 preferences(window);
    }
    if (line.minimized)
        window.minimiseToTray();
    else
        window.show();
    QObject::connect(&instance, &nivora::SingleInstance::showRequested, &window, [&window] {
        if (!QApplication::activeModalWidget())
            window.bringForward();
    });
    const int rc = app.exec();
    helper->setBatchProgressListener({}); // the window goes first
    helper->setLossListener({});
    helper->setNetworkListener({});
    return rc;
}
