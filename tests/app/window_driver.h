// SPDX-License-Identifier: MIT
// Driving the main window's creation in tests: the login window it runs
// modally is filled in and submitted once it shows.
#pragma once

#include "pas_frmlogin.h"
#include "pas_mainfrm.h"
#include "session_state.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

namespace nivora::test {

// Runs the main window's creation with the login window driven by `drive`.
inline bool createWith(Tfrmmain &main, const QString &machineFile, const std::function<void(Tfrmlogin &)> &drive)
{
    main.setEndProcessOnClose(false);
    main.setMachineSettingsFile(machineFile);
    QTimer poll;
    bool driven = false;
    QObject::connect(&poll, &QTimer::timeout, &main, [&] {
        if (driven)
            return;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *login = qobject_cast<Tfrmlogin *>(w);
            if (login && login->isVisible()) {
                driven = true;
                poll.stop();
                drive(*login);
                return;
            }
        }
    });
    poll.start(10);
    return main.FormCreate();
}

inline bool loginAs(Tfrmmain &main, const QString &machineFile, const QString &user, const QString &password,
                    bool remember = false)
{
    return createWith(main, machineFile, [&](Tfrmlogin &l) {
        l.edt_user->setText(user);
        l.edt_pass->setText(password);
        l.chkpass->setChecked(remember);
        QTest::mouseClick(l.btn_login, Qt::LeftButton);
        if (l.isVisible())
            l.btn_exitClick();
    });
}

// Logs in as `user`, shows the window and waits (up to `timeoutMs`) for the
// start-up timer to have completed it.
inline bool openAs(Tfrmmain &main, const QString &machineFile, const QString &user, const QString &password,
                   int timeoutMs = 10000)
{
    if (!loginAs(main, machineFile, user, password))
        return false;
    main.show();
    return QTest::qWaitFor([] { return SessionState::instance().mainshown == u"1"; }, timeoutMs);
}

} // namespace nivora::test
