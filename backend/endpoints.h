// SPDX-License-Identifier: MIT
// Every backend path the client uses, and how URLs are built from them.
#pragma once

#include <QString>

namespace nivora {

enum class Endpoint {
    NetCheck,     // discovery (GET)
    UserCheck,    // account check at login (POST, language variants)
    VpnList,      // line list at login (GET, language variants)
    FlushVpnList, // line list refresh (GET, language variants)
    RouteList,    // route list at login (GET, language variants)
    IpCheck,      // line check and dial credentials (POST)
    StatusCheck,  // status report while connected (POST)
    DateCheck,    // account validity while connected (POST, language variants)
    Register,     // registration (POST)
    Recharge,     // card top-up (POST)
    MyPass,       // password change (POST)
    HotGames,     // popular games page
    GameList,     // all games page
    MainTop,      // banner pane
    News,         // news pane
    Apps,         // applications pane
    Help,         // tutorial page
    Qa,           // questions and answers page
    UserNotice,   // user notice page
    Gg,           // news page (system browser)
    Top,          // login banner
};

// True when the endpoint exists in Simplified, English and Traditional forms.
bool hasLanguageVariants(Endpoint e);

// The path as sent: for endpoints with language variants, the form for
// `langindex` (2 English "_en", 3 Traditional "_tw", otherwise Simplified).
QString endpointPath(Endpoint e, int langindex);

// "http://" + host + path.
QString endpointUrl(const QString &host, Endpoint e, int langindex = 1);

// A list request: path + "?viewstr=" + viewkey + "&&viewuser=" + user, each
// value percent-encoded as UTF-8 so a user name holding '&', '#', blanks or
// Chinese characters reaches the backend as typed.
QString listUrl(const QString &host, Endpoint e, int langindex, const QString &viewkey, const QString &user);

} // namespace nivora
