// SPDX-License-Identifier: MIT
#include "saved_window_state.h"

namespace nivora {

namespace {

// A stored number, or nullopt when the text is not one.
std::optional<int> number(const QString &text)
{
    bool ok = false;
    const int n = text.toInt(&ok);
    return ok ? std::optional<int>(n) : std::nullopt;
}

} // namespace

SavedWindowState restoreWindowState(const MachineSettings &machine, int routeTypeCount, const QString &otherGamesName)
{
    SavedWindowState state;
    // Each read opens the machine store anew; a SettingsError from it passes through to the
    // caller.
    auto read = [&machine](const char16_t *name) { return machine.read(QString::fromUtf16(name)); };
    auto label = [&read](const char16_t *name) {
        const QString v = read(name);
        return v == u"-1" ? QString() : v;
    };

    const QString rt = read(machinevalue::routetype);
    bool restoreGame = false;
    if (!rt.isEmpty() && rt != u"-1" && rt != u"0") {
        const auto n = number(rt);
        // Both members are still empty here, so neither the game nor the tab is touched.
        if (!n)
            return state;
        // With a routeTypeCount of 4, "3" is restored and "4" is not.
        restoreGame = *n < routeTypeCount;
    }
    if (!restoreGame)
        restoreGame = rt == u"0" && read(machinevalue::gamenameinfo) == otherGamesName;
    // storedIndexOrZero cannot throw here: the text is either "0" or was parsed as a number above.
    if (restoreGame)
        state.game = SavedWindowState::Game{storedIndexOrZero(rt), label(machinevalue::gameareainfo),
                                            label(machinevalue::gamenameinfo), label(machinevalue::gameclassinfo)};

    const QString app = read(machinevalue::apptype);
    int tab = 0;
    if (!app.isEmpty() && app != u"-1") {
        const auto n = number(app);
        // Only the tab is given up; a game found above is still returned.
        if (!n)
            return state;
        // A stored 1 selects tab 1; a stored 5 leaves tab 0.
        if (*n < 2)
            tab = *n;
    }
    state.tab = tab;
    return state;
}

} // namespace nivora
