// SPDX-License-Identifier: MIT
// The choices the login window remembers in the per-user store: "记住密码"
// with the user name and password, the hidden "断线重拨" box, and the
// language entry. They are written after a successful login and read back
// when the login window is created.
#pragma once

#include <QString>

namespace nivora {

// The login window's boxes as the user left them.
struct LoginBoxes
{
    QString user; // edt_user, as typed
    QString password; // edt_pass, as typed
    bool rememberPassword = false; // chkpass
    bool autoRedial = false; // chkstatus (hidden; only its state is kept)
    int languageEntry = 0; // selected entry of `lang`; -1 for none
};

// Writes the choices after a successful login. The user name and password
// are written only when "记住密码" is ticked, exactly as typed, the password
// sealed; otherwise earlier values stay in the store. Store errors end the
// writing silently.
void storeLoginChoices(const LoginBoxes &boxes);

// What the login window shows when it is created.
struct RestoredLoginChoices
{
    bool rememberPassword = false; // tick chkpass
    QString user; // for edt_user, when rememberPassword
    QString password; // for edt_pass, when rememberPassword
    // Whether to touch the language box at all: a stored language that is
    // not a number leaves the box as it is.
    bool selectLanguage = false;
    int languageEntry = 0; // the entry to select; -1: no entry selected
    bool applyLanguage = false; // then run the language change for that entry
};

// Reads the choices back. The store is opened (and created) first; an error
// while reading keeps what was read before it and leaves the rest at the
// values of a first start.
RestoredLoginChoices restoreLoginChoices();

} // namespace nivora
