// SPDX-License-Identifier: MIT
// Tfrmmain: the one-shot start-up timer that completes the window once it is
// first shown, and the restore of the saved selections.
#include "pas_mainfrm.h"

#include "connection_controller.h"
#include "digests.h"
#include "document_load.h"
#include "endpoints.h"
#include "language.h"
#include "saved_window_state.h"
#include "session_state.h"
#include "settings_store.h"
#include "traditional.h"
#include "web_pane.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

namespace nivora {

void Tfrmmain::mainshowTimer()
{
    auto &state = SessionState::instance();
    if (state.mainshown == u"2") {
        // The line list the login downloaded has been parsed meanwhile (a
        // large one may still be on its way: the window keeps painting). The
        // one-shot timer must not tick again while it waits.
        mainshow->stop();
        settleLineList(state);
        // The line list, with the remembered area and line.
        if (!fillareas()) {
            AreaTxt2->setCurrentIndex(0);
            AreaTxt2Change();
        }
        if (sb.startEntry() >= 0)
            areaitemClick(sb.startEntry());
        // The digests the connect check needs.
        applyStartupDigests(state);
        // The game tab only when the backend serves route lists.
        const bool games = state.routelistflag == u"2";
        sLabel5->setVisible(games);
        sPageControl1->setVisible(games);
        showCurrentLine();
        // The local DNS setting, before any tunnel changes it.
        m_connection->startUp();
        // The DNS choice of the settings window.
        guarded([&] {
            UserSettings store;
            state.dnsindex = store.readText(UserValue::selectdnsindex);
            state.dnsvalue = (!state.dnsindex.isEmpty() && state.dnsindex != u"1")
                ? store.readText(UserValue::selectdnsvalue)
                : QString();
        });
    }
    navigate(web1, endpointUrl(state.mainhost, Endpoint::MainTop));
    navigate(web2, endpointUrl(state.mainhost, Endpoint::News));
    navigate(web3, endpointUrl(state.mainhost, Endpoint::Apps));
    restoreSelections();
    updateGameButton();
    state.mainshown = QStringLiteral("1");
    mainshow->stop();
}

void Tfrmmain::restoreSelections()
{
    // A store that cannot be read restores nothing.
    SavedWindowState saved;
    guarded([&] {
        saved = restoreWindowState(MachineSettings(selectionsFile()), routetype->count(),
                                   txt(u"all other games", u"其它所有游戏"));
    });
    if (saved.game) {
        routetype->setCurrentIndex(saved.game->routeType);
        gameareainfo->setText(saved.game->area);
        gamenameinfo->setText(saved.game->name);
        gameclassinfo->setText(saved.game->klass);
    }
    if (saved.tab)
        sPageControl1->setCurrentIndex(*saved.tab);
}

void Tfrmmain::updateGameButton()
{
    const QString name = gamenameinfo->text();
    if (!gameclassinfo->text().isEmpty() || name == u"其它所有游戏" || name == toTraditional(u"其它所有游戏")
        || name == u"all other games")
        addgame->setText(txt(u"ChangeGame", u"更换游戏"));
}

void Tfrmmain::showCurrentLine()
{
    linelabel->setText(txt(u"Line:", u"当前节点：") + IPAddrTxt->currentText());
}

} // namespace nivora
