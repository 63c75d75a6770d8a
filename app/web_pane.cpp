// SPDX-License-Identifier: MIT
#include "web_pane.h"

#include <QCoreApplication>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace nivora {

QWebEngineProfile *webProfile()
{
    // A named profile keeps its cookies and cache on disk, in one place.
    static QWebEngineProfile *profile = new QWebEngineProfile(QStringLiteral("nivora"), QCoreApplication::instance());
    return profile;
}

QWebEngineView *makeWebPane(QWidget *parent, const QString &objectName)
{
    auto *view = new QWebEngineView(parent);
    view->setObjectName(objectName);
    auto *page = new QWebEnginePage(webProfile(), view);
    page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    view->setPage(page);
    view->setContextMenuPolicy(Qt::NoContextMenu);
    return view;
}

void renderBeforeShown(QWebEngineView *pane) { pane->setUrl(QUrl(QStringLiteral("about:blank"))); }

void navigate(QWebEngineView *pane, const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    if (pane && url.isValid() && url.scheme() == u"http")
        pane->setUrl(url);
}

} // namespace nivora
