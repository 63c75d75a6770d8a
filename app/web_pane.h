// SPDX-License-Identifier: MIT
// The embedded browser panes. All of them share one named profile, so
// cookies and the cache live in one place (cleared on line rotation).
#pragma once

#include <QString>

class QWebEngineProfile;
class QWebEngineView;
class QWidget;

namespace nivora {

// Before the application object is made: the panes draw through Qt Quick's
// software renderer, and the program makes no OpenGL context of its own
// (Qt WebEngine would make one while the application object is made, some
// 50 ms before the first window could show). A pane so drawn is no OpenGL
// child: made or first loaded after its window is shown, it leaves the
// window as it is, so the login window shows before its banner is made and
// the main window is mapped once. The environment's own QT_QUICK_BACKEND
// choice is kept.
void prepareWebPanes();
// Once the application object is made: the programs the client starts no
// longer inherit the choice.
void webPanesPrepared();
// The panes draw through OpenGL (the application was made without
// prepareWebPanes(), or the environment chose another renderer).
bool panesUseOpenGL();

QWebEngineProfile *webProfile();
QWebEngineView *makeWebPane(QWidget *parent, const QString &objectName);
// A pane made before the browser engine may start: it has no page, and must
// not be shown or asked for one, until openWebPane() gives it its page
// (which starts the engine). makeWebPane() is both.
QWebEngineView *makeClosedWebPane(QWidget *parent, const QString &objectName);
void openWebPane(QWebEngineView *pane);
// Loads an http address; anything else leaves the pane as it is.
void navigate(QWebEngineView *pane, const QString &address);
// Where the panes use OpenGL: makes the pane's render widget now, by a
// blank first load, for a pane whose window is not shown yet. Made by the
// first real load once the window is shown, it has Qt make the shown window
// anew for OpenGL: the window is mapped a second time, and a modal one is no
// longer modal (the windows under it take clicks and keys, and a second
// start of the program finds no modal window to bring forward). The render
// widget may then take the window's first focus: give it to a box. With the
// software renderer this does nothing.
void renderBeforeShown(QWebEngineView *pane);

} // namespace nivora
