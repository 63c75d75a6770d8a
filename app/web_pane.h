// SPDX-License-Identifier: MIT
// The embedded browser panes, as the windows make them. The browser engine
// is in a module of its own that the first pane asked for loads
// (web_panes_loader.h); where it cannot be loaded a pane is null, every
// call on one does nothing, and the log has said why once. All the panes
// share one named profile, so cookies and the cache live in one place
// (cleared on line rotation).
#pragma once

#include <QString>

#include <functional>

class QUrl;
class QWidget;

namespace nivora {

// Before the application object is made: the panes draw through Qt Quick's
// software renderer, and the program makes no OpenGL context of its own
// (the one Qt makes for the engine to share, below, fails at once rather
// than loading the system's OpenGL driver, which took some 50 ms before the
// first window could show). A pane so drawn is no OpenGL child: made or
// first loaded after its window is shown, it leaves the window as it is,
// so the login window shows before its banner is made and the main window
// is mapped once. The environment's own QT_QUICK_BACKEND choice is kept.
// The engine, loaded after the application object, shares its OpenGL
// resources through a context Qt makes with the application object: asked
// for here.
void prepareWebPanes();
// Once the application object is made: the programs the client starts no
// longer inherit the choice.
void webPanesPrepared();
// The panes draw through OpenGL (the application was made without
// prepareWebPanes(), or the environment chose another renderer).
bool panesUseOpenGL();

QWidget *makeWebPane(QWidget *parent, const QString &objectName);
// A pane made before the browser engine may start: it has no page, and must
// not be shown or asked for one, until openWebPane() gives it its page
// (which starts the engine). makeWebPane() is both.
QWidget *makeClosedWebPane(QWidget *parent, const QString &objectName);
void openWebPane(QWidget *pane);
// A place for a pane in `parent`, which makeWebPaneIn() fills.
QWidget *makeWebPanePlace(QWidget *parent);
// A pane with its page filling `place` (made by makeWebPanePlace()).
QWidget *makeWebPaneIn(QWidget *place, const QString &objectName);
// The game window's pane, with its page: `seen` hears of every address the
// page is asked to go to, in any frame, and of every change of its address,
// from the event loop.
QWidget *makeGamePane(QWidget *parent, const QString &objectName, std::function<void(const QUrl &)> seen);
// Loads an http address; anything else leaves the pane as it is.
void navigate(QWidget *pane, const QString &address);
// Where the panes use OpenGL: makes the pane's render widget now, by a
// blank first load, for a pane whose window is not shown yet. Made by the
// first real load once the window is shown, it has Qt make the shown window
// anew for OpenGL: the window is mapped a second time, and a modal one is no
// longer modal (the windows under it take clicks and keys, and a second
// start of the program finds no modal window to bring forward). The render
// widget may then take the window's first focus: give it to a box. With the
// software renderer this does nothing.
void renderBeforeShown(QWidget *pane);

// Wiping the profile's traces when the client moves to another line; each
// returns once the engine has done the work, the window kept responsive
// meanwhile (a pumped wait of a few seconds at most). A false result ends
// the calling rotation silently. Without the engine there is nothing to
// wipe, and both are true.
// Ends the browser session (session cookies) and deletes every cookie.
// False when the engine did not confirm the deletion in time.
bool cleancookies();
// Clears the HTTP cache and the visited links. False when cached entries
// were still on disk at the end of the wait.
bool cleanurlcache();

} // namespace nivora
