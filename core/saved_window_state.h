// SPDX-License-Identifier: MIT
// Which of the main window's saved selections come back at start-up: the
// route type with the chosen game's labels, and the active tab.
#pragma once

#include "settings_store.h"

#include <QString>

#include <optional>

namespace nivora {

struct SavedWindowState
{
    struct Game
    {
        int routeType = 0;
        QString area;
        QString name;
        QString klass;
    };
    std::optional<Game> game; // nullopt: route type and game labels stay as they are
    std::optional<int> tab;   // nullopt: the tab stays as it is
};

// The stored route type is taken when it is a number other than 0 or -1
// below `routeTypeCount`, or when it is "0" and the stored game name is
// `otherGamesName` (the all-other-games choice). The stored tab is taken when
// it is a number below 2, otherwise tab 0. A stored route type or tab that is
// not a number ends the restore there: what comes after it stays as it is.
SavedWindowState restoreWindowState(const MachineSettings &machine, int routeTypeCount, const QString &otherGamesName);

} // namespace nivora
