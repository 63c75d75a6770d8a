// SPDX-License-Identifier: MIT
// Tfrmmain: close confirmation and the shutdown that puts the machine back
// in order before the process ends.
#include "pas_mainfrm.h"

#include "connection_controller.h"
#include "language.h"
#include "modal.h"
#include "net_platform.h"
#include "session_state.h"
#include "settings_store.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QSystemTrayIcon>
#include <QTabWidget>

namespace nivora {

void Tfrmmain::closeEvent(QCloseEvent *event)
{
    auto &state = SessionState::instance();
    if (!m_closing && state.vpnconnected) {
        if (!modal::question(this, txt(u"Network is connected, are you sure you want to close it?",
                                       u"VPN正在连接,关闭将断开VPN连接,您确定要关闭吗"))) {
            event->ignore();
            showMinimized();
            return;
        }
    }
    m_closing = true;
    FormClose();
    event->accept();
    // The process ends here with code 0; no other window's close handler runs.
    if (m_endProcess)
        QCoreApplication::exit(0);
}

void Tfrmmain::writeMachineSettings()
{
    // Before the start-up fill the boxes hold nothing of the user's: the
    // remembered selections stay as they are.
    if (SessionState::instance().mainshown != u"1")
        return;
    const QList<std::pair<QString, QString>> values{
        {QString::fromUtf16(machinevalue::AREACombobox2), QString::number(AreaTxt2->currentIndex())},
        {QString::fromUtf16(machinevalue::IPCombobox2), QString::number(IPAddrTxt->currentIndex())},
        {QString::fromUtf16(machinevalue::apptype), QString::number(sPageControl1->currentIndex())},
        {QString::fromUtf16(machinevalue::routetype), QString::number(routetype->currentIndex())},
        {QString::fromUtf16(machinevalue::gameareainfo), gameareainfo->text()},
        {QString::fromUtf16(machinevalue::gamenameinfo), gamenameinfo->text()},
        {QString::fromUtf16(machinevalue::gameclassinfo), gameclassinfo->text()},
    };
    // The machine store belongs to root: a helper this run already has
    // writes it. Otherwise they go to the user's own store, which the next
    // start reads when it is the newer of the two.
    if (m_platform && m_platform->writeMachineSettings(values).ok)
        return;
    guarded([&] {
        MachineSettings(userSelectionsFile()).writeAll({values.cbegin(), values.cend()});
    });
}

void Tfrmmain::FormClose()
{
    auto &state = SessionState::instance();
    if (state.loggedin)
        writeMachineSettings();
    releaseHotKey();
    // Stops the latency workers.
    state.speedtesting = false;
    // Installed routes out, the default route and the DNS setting back, the
    // dial hung up and its entry deleted.
    m_connection->programClose();
    if (RzTrayIcon1)
        RzTrayIcon1->hide();
    // Files an older version left beside the program.
    if (!state.appdir.isEmpty()) {
        QFile::remove(state.appdir + QStringLiteral("delroute.bat"));
        QFile::remove(state.appdir + QStringLiteral("route.bat"));
    }
}

} // namespace nivora
