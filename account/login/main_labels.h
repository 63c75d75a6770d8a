// SPDX-License-Identifier: MIT
// The texts of the main window's status strip after a successful login.
#pragma once

#include <QString>

namespace nivora {

struct SessionState;

struct MainLabels
{
    QString userlabel; // the user name and the account information
    QString statuslabel; // "not connected"
    QString localiplabel; // the client's address as the backend sees it
};

// For `langindex`; in Traditional Chinese only the fixed parts are converted,
// never the user name, the account information or the address.
MainLabels mainLabels(int langindex, const QString &loginuser, const QString &accountinfo, const QString &localip);

// The same from the session's language, `loginuser`, `accountinfo` and `localip`.
MainLabels mainLabels(const SessionState &state);

} // namespace nivora
