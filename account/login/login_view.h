// SPDX-License-Identifier: MIT
// What the login sequence asks of the login window. `Tfrmlogin` implements
// it; tests implement it with a recorder.
#pragma once

#include <QString>
#include <QUrl>

namespace nivora {

// The two input boxes of the login window.
enum class LoginField {
    User, // edt_user
    Password, // edt_pass
};

class LoginView
{
public:
    virtual ~LoginView() = default;

    // The status line `Label3`: made visible, red, showing `text`.
    virtual void showStatus(const QString &text) = 0;
    virtual void hideStatus() = 0;

    // A warning box (warning icon, the application title as caption);
    // afterwards the keyboard focus goes to `field`.
    virtual void warn(const QString &text, LoginField field) = 0;
    // A plain message box.
    virtual void message(const QString &text) = 0;
    virtual void focus(LoginField field) = 0;

    // Shows the update prompt `TForm6` modally and frees it. True when the
    // user chose to download (the prompt left "2" in `updatechoice`).
    virtual bool showUpdatePrompt() = 0;
    // Opens `url` with the desktop's handler.
    virtual void openUrl(const QUrl &url) = 0;
    // Starts the main window's `vercheck` timer.
    virtual void startVersionCheck() = 0;
    // Closes the login window, which ends its modal run.
    virtual void closeLogin() = 0;
};

} // namespace nivora
