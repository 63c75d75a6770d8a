// SPDX-License-Identifier: MIT
// The embedded browser panes. All of them share one named profile, so
// cookies and the cache live in one place (cleared on line rotation).
#pragma once

#include <QString>

class QWebEngineProfile;
class QWebEngineView;
class QWidget;

namespace nivora {

QWebEngineProfile *webProfile();
QWebEngineView *makeWebPane(QWidget *parent, const QString &objectName);
// Loads an http address; anything else leaves the pane as it is.
void navigate(QWebEngineView *pane, const QString &address);
// Makes the pane's render widget now, by a blank first load, for a pane of
// a modal window. Made by the first real load once the window is shown, it
// has Qt make the shown window anew for OpenGL, and the new window is no
// longer modal (the windows under it take clicks and keys, and a second
// start of the program finds no modal window to bring forward). The render
// widget may then take the window's first focus: give it to a box.
void renderBeforeShown(QWebEngineView *pane);

} // namespace nivora
