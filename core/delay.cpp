// SPDX-License-Identifier: MIT
#include "delay.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace nivora {

namespace {
// Set once a wait has been cut short by the application leaving its event
// loops; later waits then return at once so shutdown is not held up.
bool quitting = false;
} // namespace

bool delayms(int ms)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || quitting || QCoreApplication::closingDown())
        return false;
    if (ms <= 0) {
        QCoreApplication::processEvents();
        return true;
    }
    QEventLoop loop;
    bool completed = false;
    QTimer::singleShot(ms, &loop, [&] {
        completed = true;
        loop.quit();
    });
    QObject::connect(app, &QCoreApplication::aboutToQuit, &loop, &QEventLoop::quit);
    loop.exec();
    if (!completed)
        quitting = true;
    return completed;
}

void showPending()
{
    if (QCoreApplication::instance() && !QCoreApplication::closingDown())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

} // namespace nivora
