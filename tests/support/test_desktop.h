// SPDX-License-Identifier: MIT
// What window tests set up around themselves: a home of their own, and an
// X server of their own for the tests that read what the X server holds.
#pragma once

#include <QString>

#include <memory>

class QProcess;
class QTemporaryDir;

namespace nivora::test {

// A new temporary home: the user's XDG config and data directories point
// into it until the next call.
std::unique_ptr<QTemporaryDir> freshHome();

// Starts Xvfb on a display it picks itself (it ends with the test), and
// points DISPLAY and Qt's platform at it. Empty on success, else why.
QString startPrivateXvfb(QProcess &xvfb, const QString &screen);

} // namespace nivora::test
