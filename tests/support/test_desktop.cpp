// SPDX-License-Identifier: MIT
#include "test_desktop.h"

#include <QDebug>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <sys/prctl.h>

using namespace Qt::StringLiterals;

namespace nivora::test {

// Prepares a window test's surroundings by changing this process's environment, which Qt and
// started programs read afterwards. The order therefore matters: the home and the X server have to
// be in place before the application object is made, and the xdotool helpers reach the right
// server only through the DISPLAY that startPrivateXvfb() has set.
std::unique_ptr<QTemporaryDir> freshHome()
{
    auto home = std::make_unique<QTemporaryDir>();
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home->filePath(u"config"_s)));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home->filePath(u"data"_s)));
    qputenv("XDG_STATE_HOME", QFile::encodeName(home->filePath(u"state"_s)));
    return home;
}

QString startPrivateXvfb(QProcess &xvfb, const QString &screen)
{
    // Xvfb picks a free display and reports it on its standard output.
    xvfb.setProgram(u"Xvfb"_s);
    xvfb.setArguments({u"-displayfd"_s, u"1"_s, u"-nolisten"_s, u"tcp"_s, u"-screen"_s, u"0"_s, screen});
    xvfb.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Runs in the child just before Xvfb is executed. The setting survives the exec, so Xvfb gets
    // SIGTERM even when the test crashes without reaching its own clean-up.
    xvfb.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    xvfb.start();
    if (!xvfb.waitForStarted(10000))
        return u"cannot start Xvfb (%1); install the xvfb package"_s.arg(xvfb.errorString());
    QByteArray display;
    // The number can arrive in pieces, and only the newline proves it complete: stopping early
    // could turn display 12 into 1.
    while (!display.endsWith('\n') && xvfb.waitForReadyRead(10000))
        display += xvfb.readAllStandardOutput();
    display = display.trimmed();
    if (display.isEmpty())
        return u"Xvfb did not report its display"_s;
    qputenv("DISPLAY", ':' + display);
    qputenv("QT_QPA_PLATFORM", "xcb");
    // XAUTHORITY would name the cookie file of the desktop the test was started from, not of this
    // server.
    qunsetenv("XAUTHORITY");
    return {};
}

bool xdotool(const QStringList &arguments)
{
    QProcess p;
    p.start(u"xdotool"_s, arguments);
    const bool ok = p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!ok)
        qWarning().noquote() << "xdotool" << arguments.join(u' ') << "failed:" << p.readAllStandardError().trimmed();
    return ok;
}

bool typeLogin(const QString &user, const QString &password, int ms)
{
    const QStringList focus{u"search"_s, u"--sync"_s, u"--onlyvisible"_s, u"--name"_s, u"^Nivora"_s,
                            u"windowfocus"_s, u"--sync"_s};
    // Only the focus step is repeated. The && chain stops at the first failed step, so the
    // password is not typed when Tab failed and the user field may still have the focus.
    return QTest::qWaitFor([&] { return xdotool(focus); }, ms) && xdotool({u"type"_s, user})
        && xdotool({u"key"_s, u"Tab"_s}) && xdotool({u"type"_s, password}) && xdotool({u"key"_s, u"Return"_s});
}

} // namespace nivora::test
