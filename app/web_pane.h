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

} // namespace nivora
