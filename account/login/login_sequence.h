// SPDX-License-Identifier: MIT
// The login command of the login window (`btn_loginClick`), without the
// window: it checks the boxes, discovers the backend, applies the version
// gate, checks the account and, on success, fills the session, remembers the
// login choices and downloads the line and route lists (the line list is
// still being parsed when the login closes: settleLineList() takes it). It
// talks to the window only through LoginView.
//
//   LoginSequence login(view);
//   const LoginResult r = login.run(boxes);
//   if (r.outcome == LoginOutcome::LoggedIn) ...   // the window is closed by then
#pragma once

#include "login_choices.h"
#include "login_view.h"

#include <QString>
#include <QStringList>

namespace nivora {

struct SessionState;

inline constexpr int UserCheckTimeoutMs = 2000;

// The version that makes the client offer an update, compared exactly.
inline constexpr char16_t UpdateVersion[] = u"19.0";

enum class LoginOutcome {
    Busy, // a login is already running; nothing was done
    MissingUser, // the user-name box is empty
    MissingPassword, // the password box is empty
    NetworkFailure, // no discovery host answered, or no user-check host did
    UpdateForced, // compulsory update: the window closed, the download opened
    UpdateChosen, // the user chose to download in the update prompt: the window closed
    WrongPassword, // "error"
    Expired, // "expire"
    UsedUp, // "useup"
    LoggedIn, // the session is filled and the window closed
};

// What a successful login asks of the main window's route-type box `routetype`.
enum class RouteTypeUpdate {
    Unchanged, // no route list was asked for
    SelectFirst, // the route list came back empty: keep the items, select the first
    ReplaceWithItems, // replace the items by `routeTypeItems` and select the first
};

struct LoginResult
{
    LoginOutcome outcome = LoginOutcome::Busy;
    RouteTypeUpdate routeTypes = RouteTypeUpdate::Unchanged;
    QStringList routeTypeItems; // the sections of `routelistini`, in order
};

class LoginSequence
{
public:
    explicit LoginSequence(LoginView &view);
    LoginSequence(LoginView &view, SessionState &state);
    LoginSequence(const LoginSequence &) = delete;
    LoginSequence &operator=(const LoginSequence &) = delete;

    // Runs one login attempt with the boxes as they are. The attempt waits
    // for the backend and for modal boxes while events are processed; a call
    // made meanwhile (a second Enter, a second click) returns Busy at once.
    LoginResult run(const LoginBoxes &boxes);
    bool isRunning() const { return m_running; }

private:
    LoginResult attempt(const LoginBoxes &boxes);
    bool discover();
    // The version gate; true when the attempt ends there.
    bool versionGate(LoginResult &result);
    void succeed(const LoginBoxes &boxes, const QString &reply, LoginResult &result);
    void loadRouteList(const QString &user, LoginResult &result);
    QString say(QStringView english, QStringView simplified) const;

    LoginView &m_view;
    SessionState &m_state;
    bool m_running = false;
};

} // namespace nivora
