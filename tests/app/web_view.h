// SPDX-License-Identifier: MIT
// The windows' web panes as the browser engine's views, for tests that look
// into their pages (such a test links Qt WebEngine itself; the windows know
// a pane only as a widget).
#pragma once

#include <QWebEngineView>

namespace nivora::test {

inline QWebEngineView *webView(QWidget *pane) { return qobject_cast<QWebEngineView *>(pane); }

} // namespace nivora::test
