// SPDX-License-Identifier: MIT
// The browser module's entry: the windows' panes as Qt WebEngine views, all
// in one named profile, so cookies and the cache live in one place (cleared
// on line rotation).
#include "browser_cleanup.h"
#include "game_page.h"
#include "web_panes.h"

#include <QCoreApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <utility>

namespace nivora {

class WebPanesModule : public QObject, public WebPanes
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID NIVORA_WEB_PANES_IID)
    Q_INTERFACES(nivora::WebPanes)

public:
    void start(bool softwareRenderer, PumpedWait wait) override
    {
        // Before the first Qt Quick window, which the first pane makes. Also
        // the engine's choice: with the software renderer it makes no OpenGL
        // context of its own either.
        if (softwareRenderer)
            QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        m_wait = std::move(wait);
    }

    QWidget *makeClosedPane(QWidget *parent, const QString &objectName) override
    {
        auto *view = new QWebEngineView(parent);
        view->setObjectName(objectName);
        view->setContextMenuPolicy(Qt::NoContextMenu);
        return view;
    }

    void openPane(QWidget *pane) override
    {
        auto *view = qobject_cast<QWebEngineView *>(pane);
        if (!view)
            return;
        auto *page = new QWebEnginePage(profile(), view);
        page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
        view->setPage(page);
    }

    QWidget *makeWatchingPane(QWidget *parent, const QString &objectName,
                              std::function<void(const QUrl &)> seen) override
    {
        auto *view = static_cast<QWebEngineView *>(makeClosedPane(parent, objectName));
        view->setPage(new GamePage(profile(), view, seen));
        // Same-document moves (a link to a fragment) are no navigation request.
        connect(view, &QWebEngineView::urlChanged, view, std::move(seen));
        return view;
    }

    void navigate(QWidget *pane, const QUrl &address) override
    {
        auto *view = qobject_cast<QWebEngineView *>(pane);
        if (view && address.isValid() && address.scheme() == u"http")
            view->setUrl(address);
    }

    void loadBlank(QWidget *pane) override
    {
        if (auto *view = qobject_cast<QWebEngineView *>(pane))
            view->setUrl(QUrl(QStringLiteral("about:blank")));
    }

    bool cleanCookies() override { return m_wait && cleancookies(profile(), m_wait); }
    bool cleanCache() override { return m_wait && cleanurlcache(profile(), m_wait); }

private:
    static QWebEngineProfile *profile()
    {
        // A named profile keeps its cookies and cache on disk, in one place.
        static QWebEngineProfile *profile =
            new QWebEngineProfile(QStringLiteral("nivora"), QCoreApplication::instance());
        return profile;
    }

    PumpedWait m_wait;
};

} // namespace nivora

#include "web_panes_module.moc"
