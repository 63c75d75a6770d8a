// Tfrmmain: the one-shot start-up timer that completes the window once it is
// first shown, and the restore of the saved selections.
#include "pas_mainfrm.h"

#include "digests.h"
#include "endpoints.h"
#include "language.h"
#include "routing_moments.h"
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
        // 1, 2: the line list, with the remembered area and line.
        if (!fillareas()) {
            AreaTxt2->setCurrentIndex(0);
            AreaTxt2Change();
        }
        if (sb.startEntry() >= 0)
            areaitemClick(sb.startEntry());
        // 3: the digests the connect check needs.
        applyStartupDigests(state);
        // 4: the game tab only when the backend serves route lists.
        const bool games = state.routelistflag == u"2";
        sLabel5->setVisible(games);
        sPageControl1->setVisible(games);
        // 5
        setLineLabel();
        // 6: the local DNS setting, before any tunnel changes it.
        if (routing())
            routing()->startUp();
        else
            state.dnsstate = QStringLiteral("1");
        // 7: the DNS choice of the settings window.
        guarded([&] {
            UserSettings store;
            state.dnsindex = store.readText(UserValue::selectdnsindex);
            state.dnsvalue = (!state.dnsindex.isEmpty() && state.dnsindex != u"1")
                ? store.readText(UserValue::selectdnsvalue)
                : QString();
        });
    }
    // 8: the web panes.
    navigate(web1, endpointUrl(state.mainhost, Endpoint::MainTop));
    navigate(web2, endpointUrl(state.mainhost, Endpoint::News));
    navigate(web3, endpointUrl(state.mainhost, Endpoint::Apps));
    // 9, 10
    restoreSelections();
    updateGameButton();
    // 11
    state.mainshown = QStringLiteral("1");
    mainshow->stop();
}

void Tfrmmain::restoreSelections()
{
    guarded([this] {
        MachineSettings machine(machineSettingsFile());
        const QString rt = machine.read(QString::fromUtf16(machinevalue::routetype));
        const QString otherGames = txt(u"all other games", u"其它所有游戏");
        bool restoreGame = false;
        if (!rt.isEmpty() && rt != u"-1" && rt != u"0") {
            bool ok = false;
            const int n = rt.toInt(&ok);
            if (!ok)
                throw SettingsError("stored route type is not a number");
            restoreGame = n < routetype->count();
        }
        if (!restoreGame)
            restoreGame = machine.read(QString::fromUtf16(machinevalue::gamenameinfo)) == otherGames && rt == u"0";
        if (restoreGame) {
            routetype->setCurrentIndex(storedIndexOrZero(rt));
            auto stored = [&machine](const char16_t *name) {
                const QString v = machine.read(QString::fromUtf16(name));
                return v == u"-1" ? QString() : v;
            };
            gameareainfo->setText(stored(machinevalue::gameareainfo));
            gamenameinfo->setText(stored(machinevalue::gamenameinfo));
            gameclassinfo->setText(stored(machinevalue::gameclassinfo));
        }
        const QString app = machine.read(QString::fromUtf16(machinevalue::apptype));
        int tab = 0;
        if (!app.isEmpty() && app != u"-1") {
            bool ok = false;
            const int n = app.toInt(&ok);
            if (!ok)
                throw SettingsError("stored tab is not a number");
            if (n < 2)
                tab = n;
        }
        sPageControl1->setCurrentIndex(tab);
    });
}

void Tfrmmain::updateGameButton()
{
    const QString name = gamenameinfo->text();
    if (!gameclassinfo->text().isEmpty() || name == u"其它所有游戏" || name == toTraditional(u"其它所有游戏")
        || name == u"all other games")
        addgame->setText(txt(u"ChangeGame", u"更换游戏"));
}

void Tfrmmain::setLineLabel()
{
    linelabel->setText(txt(u"Line:", u"当前节点：") + IPAddrTxt->currentText());
}

} // namespace nivora
