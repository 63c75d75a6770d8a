// SPDX-License-Identifier: MIT
#include "game_page.h"

#include <QTimer>
#include <QUrl>

#include <utility>

namespace nivora {

GamePage::GamePage(QWebEngineProfile *profile, QObject *parent, std::function<void(const QUrl &)> seen)
    : QWebEnginePage(profile, parent)
    , m_seen(std::move(seen))
{
}

bool GamePage::acceptNavigationRequest(const QUrl &url, NavigationType, bool)
{
    // Reported after the decision, so the window may close meanwhile.
    QTimer::singleShot(0, this, [seen = m_seen, url] { seen(url); });
    return true;
}

} // namespace nivora
