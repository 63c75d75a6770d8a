// SPDX-License-Identifier: MIT
// The game window's page: the service's game lists name the game a user
// picks in the address of the link, so the window watches every address
// the page is asked to go to.
#pragma once

#include <QWebEnginePage>

#include <functional>

class QUrl;
class QWebEngineProfile;

namespace nivora {

// A page that reports every navigation it is asked to make, in any frame,
// and lets it happen.
class GamePage : public QWebEnginePage
{
public:
    GamePage(QWebEngineProfile *profile, QObject *parent, std::function<void(const QUrl &)> seen);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;

private:
    std::function<void(const QUrl &)> m_seen;
};

} // namespace nivora
