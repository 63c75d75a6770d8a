// SPDX-License-Identifier: MIT
// What window tests set up around themselves: a home of their own, and an
// X server of their own for the tests that read what the X server holds.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

#include <cstdio>
#include <memory>

class QTemporaryDir;

namespace nivora::test {

// A new temporary home: the user's XDG config, data and state directories
// point into it until the next call.
std::unique_ptr<QTemporaryDir> freshHome();

// Starts Xvfb on a display it picks itself (it ends with the test), and
// points DISPLAY and Qt's platform at it. Empty on success, else why.
QString startPrivateXvfb(QProcess &xvfb, const QString &screen);

// Runs xdotool (keys and windows of DISPLAY's server) with `arguments`;
// false when it failed, and the log says why.
bool xdotool(const QStringList &arguments);

// Logs in through the login window of a client on DISPLAY's server, as a
// keyboard does: focuses the window titled Nivora… once the server holds it
// viewable (a window found a moment too early is refused the focus, so it
// is tried again for up to `ms`), then types the user name, Tab, the
// password and Enter. False when a step failed.
bool typeLogin(const QString &user, const QString &password, int ms = 30000);

// The main() of a test that brings its own X server: runs a `Test` in an
// `App` on a private Xvfb of `screen`, which ends with it. Without Xvfb the
// test fails; it never skips.
template <typename App, typename Test>
int runOnPrivateXvfb(int argc, char **argv, const QString &screen)
{
    QProcess xvfb;
    if (const QString error = startPrivateXvfb(xvfb, screen); !error.isEmpty()) {
        std::fprintf(stderr, "FAIL: %s\n", qPrintable(error));
        return 1;
    }
    int status = 0;
    {
        App app(argc, argv);
        Test test;
        status = QTest::qExec(&test, argc, argv);
    }
    xvfb.terminate();
    xvfb.waitForFinished(5000);
    return status;
}

} // namespace nivora::test
