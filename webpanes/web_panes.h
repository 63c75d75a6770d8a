// SPDX-License-Identifier: MIT
// What the windows ask of the embedded browser. The browser engine (Qt
// WebEngine, and the Qt Quick it draws through) lives in a module of its
// own, nivora-webpanes.so, which the client loads for its first pane, once
// the login window has painted (web_panes_loader.h): linked into the
// program, the engine's libraries took some 20 ms of symbol binding before
// main() was reached.
// Nothing here names a type of the engine: a pane is a QWidget, which only
// the module knows as a browser view. The client and the module are built
// from this header; its identifier below changes with every change of the
// class, so a module of another build is refused rather than called.
#pragma once

#include <QObject>
#include <QString>
#include <QtPlugin>

#include <functional>

class QUrl;
class QWidget;

namespace nivora {

// The client's pumped wait (delay.h): waits `ms` milliseconds while the
// events are processed; false when the application is quitting.
using PumpedWait = std::function<bool(int ms)>;

class WebPanes
{
public:
    virtual ~WebPanes() = default;

    // Once, before the first pane. `softwareRenderer`: the panes draw
    // through Qt Quick's software renderer; otherwise Qt Quick follows the
    // environment (QT_QUICK_BACKEND). The clean-up below waits through
    // `wait`, so that the client's own shutdown cuts it short.
    virtual void start(bool softwareRenderer, PumpedWait wait) = 0;

    // A pane inside `parent`, without a page: it must not be shown or given
    // an address until openPane() gives it its page (which starts the
    // engine).
    virtual QWidget *makeClosedPane(QWidget *parent, const QString &objectName) = 0;
    // Gives a closed pane its page, in the profile every pane shares.
    virtual void openPane(QWidget *pane) = 0;
    // An open pane that tells `seen` of every navigation its page is asked
    // to make, in any frame (and allows it), and of every change of its
    // address (a move inside the document is no navigation request). Told
    // from the event loop, after the decision, so `seen` may close the
    // pane's window.
    virtual QWidget *makeWatchingPane(QWidget *parent, const QString &objectName,
                                      std::function<void(const QUrl &)> seen) = 0;
    // Loads an http address; anything else leaves the pane as it is.
    virtual void navigate(QWidget *pane, const QUrl &address) = 0;
    // Makes the pane's render widget now, by a blank load.
    virtual void loadBlank(QWidget *pane) = 0;

    // The shared profile's clean-up, each back once the engine has done the
    // work (pumped waits of a few seconds at most). cleanCookies() ends the
    // browser session and deletes every cookie; cleanCache() clears the HTTP
    // cache and the visited links. False when the engine did not confirm the
    // work in time.
    virtual bool cleanCookies() = 0;
    virtual bool cleanCache() = 0;
};

} // namespace nivora

#define NIVORA_WEB_PANES_IID "org.nivora.WebPanes/1"
Q_DECLARE_INTERFACE(nivora::WebPanes, NIVORA_WEB_PANES_IID)
