// SPDX-License-Identifier: MIT
// Tfrmmain: the main menu, the tray icon with its menu, and the line view's
// context menu, each item wired to the window or page it opens.
#include "pas_mainfrm.h"

#include "app_icon.h"
#include "connection_controller.h"
#include "language.h"
#include "modal.h"
#include "open_web_address.h"
#include "session_state.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QMenu>
#include <QMenuBar>
#include <QSystemTrayIcon>

namespace nivora {

namespace {

// Creates the menus and the tray icon and connects their items to the window, to the connection
// controller or to a web page. item() makes an entry without text but with an object name;
// applyLanguage supplies the captions later through the pointers stored here, so buildMenus has to
// run before it. m_connection must already exist, because connect() with a null receiver only
// prints a warning and leaves the item dead.
QAction *item(QMenu *menu, const char *name, bool visible = true)
{
    QAction *a = menu->addAction(QString());
    a->setObjectName(QString::fromLatin1(name));
    a->setVisible(visible);
    return a;
}

} // namespace

void Tfrmmain::buildMenus()
{
    QMenuBar *mm1 = menuBar();
    mm1->setObjectName(QStringLiteral("mm1"));
    N2 = mm1->addMenu(QString());
    N2->setObjectName(QStringLiteral("N2"));
    N11 = item(N2, "N11");
    N3 = item(N2, "N3");
    N4 = item(N2, "N4");
    N10 = item(N2, "N10", false);
    H1 = mm1->addMenu(QString());
    H1->setObjectName(QStringLiteral("H1"));
    V1 = item(H1, "V1");
    A1 = item(H1, "A1");
    N12 = item(H1, "N12");
    N13 = item(H1, "N13");
    N1 = item(H1, "N1");
    O1 = mm1->addMenu(QString());
    O1->setObjectName(QStringLiteral("O1"));
    N14 = item(O1, "N14");
    L2TPQ1 = item(O1, "L2TPQ1", false);
    N15 = item(O1, "N15");
    onechangeline = item(O1, "onechangeline", false);
    O1->addSeparator();
    copydiagnostics = item(O1, "copydiagnostics");
    savediagnostics = item(O1, "savediagnostics");
    connect(copydiagnostics, &QAction::triggered, this, &Tfrmmain::copyDiagnosticsClick);
    connect(savediagnostics, &QAction::triggered, this, &Tfrmmain::saveDiagnosticsClick);
    connect(onechangeline, &QAction::triggered, m_connection.get(), &ConnectionController::onechangelineClick);

    auto &state = SessionState::instance();
    connect(V1, &QAction::triggered, this, [&state] { openWebAddress(state.url_help); });
    connect(A1, &QAction::triggered, this, [&state] { openWebAddress(state.url_qa); });
    connect(N12, &QAction::triggered, this, [&state] { openWebAddress(state.url_user); });
    connect(N13, &QAction::triggered, this, [&state] { openWebAddress(state.url_news); });
    auto about = [this] { modal::information(this, windowTitle()); };
    connect(N1, &QAction::triggered, this, about);
    connect(N14, &QAction::triggered, this, &Tfrmmain::N14Click);
    connect(N15, &QAction::triggered, this, &Tfrmmain::N15Click);
    connect(N11, &QAction::triggered, this, &Tfrmmain::N11Click);
    connect(N3, &QAction::triggered, this, &Tfrmmain::N3Click);
    connect(N4, &QAction::triggered, this, &Tfrmmain::N4Click);
    // The help menu is not offered.
    H1->menuAction()->setVisible(false);

    taskmenu1 = new QMenu(this);
    taskmenu1->setObjectName(QStringLiteral("taskmenu1"));
    N9 = item(taskmenu1, "N9");
    N7 = item(taskmenu1, "N7");
    N5 = item(taskmenu1, "N5", false);
    N6 = item(taskmenu1, "N6", false);
    N16 = item(taskmenu1, "N16");
    N8 = item(taskmenu1, "N8");
    connect(N9, &QAction::triggered, this, &Tfrmmain::showFromTray);
    connect(N7, &QAction::triggered, this, [this] {
        // Leaving from the tray disconnects first, so the close asks nothing.
        if (SessionState::instance().vpnconnected)
            m_connection->btn_disconnClick();
        close();
    });
    connect(N5, &QAction::triggered, m_connection.get(), &ConnectionController::btn_connClick);
    connect(N6, &QAction::triggered, m_connection.get(), &ConnectionController::btn_disconnClick);
    connect(N8, &QAction::triggered, this, about);
    connect(N16, &QAction::triggered, this, &Tfrmmain::N15Click);

    RzTrayIcon1 = new QSystemTrayIcon(appIcon(), this);
    RzTrayIcon1->setObjectName(QStringLiteral("RzTrayIcon1"));
    RzTrayIcon1->setContextMenu(taskmenu1);
    connect(RzTrayIcon1, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            showFromTray();
    });

    linemenu = new QMenu(this);
    linemenu->setObjectName(QStringLiteral("linemenu"));
    N17 = item(linemenu, "N17");
    N18 = item(linemenu, "N18");
    N19 = item(linemenu, "N19");
    N20 = item(linemenu, "N20");
    N21 = item(linemenu, "N21");
    connect(N20, &QAction::triggered, this, &Tfrmmain::sortByRecentLatency);
    connect(N21, &QAction::triggered, this, &Tfrmmain::connectBestLine);
    connect(N18, &QAction::triggered, m_connection.get(), &ConnectionController::btn_connClick);
    connect(N19, &QAction::triggered, this, &Tfrmmain::N19Click);
    connect(N17, &QAction::triggered, this, &Tfrmmain::cesuClick);
}

// Copies the text of the line box and not that of the row under the pointer; vt1Click is what
// brings the two into step.
void Tfrmmain::N19Click() { QApplication::clipboard()->setText(IPAddrTxt->currentText()); }

} // namespace nivora
