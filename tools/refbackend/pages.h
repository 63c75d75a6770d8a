// SPDX-License-Identifier: MIT
// The web pages of the backend. Most are files of the data directory's
// pages/ folder; the two game pages are made from games.ini, each game a link
// to an address the client reads the game from:
//   /sysadmin/gameapi/pickednv189.php#WebGameJqId=ID#name=NAME#area=AREA#class=CLASS
#pragma once

#include "data_set.h"

#include <QString>

namespace nivora::refbackend {

// The file below pages/ that serves an endpoint name, or empty when the
// endpoint is not a file page.
QString pageFileName(const QString &endpoint);

// The popular-games page (`hotOnly`) or the page of all games.
QString gamePage(const QList<Game> &games, bool hotOnly);

// The address a game's link leads to, relative to the server.
QString gameLink(const Game &game);

// The page the game links lead to.
QString pickedPage();

} // namespace nivora::refbackend
