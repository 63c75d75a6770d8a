// SPDX-License-Identifier: MIT
#include "web_pane.h"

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

namespace {

bool g_setOpenGLChoice = false;
bool g_software = false;

} // namespace

void prepareWebPanes()
{
    if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND"))
        return;
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    g_software = true;
    // Nothing else draws through OpenGL: without an OpenGL integration the
    // context Qt WebEngine asks for at the start fails at once, rather than
    // loading the system's OpenGL driver first.
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION")) {
        qputenv("QT_XCB_GL_INTEGRATION", "none");
        g_setOpenGLChoice = true;
    }
}

void webPanesPrepared()
{
    // Programs the client starts (a browser for a web address) choose their own.
    if (std::exchange(g_setOpenGLChoice, false))
        qunsetenv("QT_XCB_GL_INTEGRATION");
}

bool panesUseOpenGL()
{
    // Not QQuickWindow::graphicsApi(): that readies the scene graph, which
    // takes some 50 ms.
    return !g_software && qgetenv("QT_QUICK_BACKEND") != "software";
}

QWebEngineProfile *webProfile()
{
    // A named profile keeps its cookies and cache on disk, in one place.
    static QWebEngineProfile *profile = new QWebEngineProfile(QStringLiteral("nivora"), QCoreApplication::instance());
    return profile;
}

QWebEngineView *makeClosedWebPane(QWidget *parent, const QString &objectName)
{
    auto *view = new QWebEngineView(parent);
    view->setObjectName(objectName);
    view->setContextMenuPolicy(Qt::NoContextMenu);
    return view;
}

void openWebPane(QWebEngineView *pane)
{
    auto *page = new QWebEnginePage(webProfile(), pane);
    page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    pane->setPage(page);
}

QWebEngineView *makeWebPane(QWidget *parent, const QString &objectName)
{
    QWebEngineView *view = makeClosedWebPane(parent, objectName);
    openWebPane(view);
    return view;
}

void renderBeforeShown(QWebEngineView *pane)
{
    if (panesUseOpenGL())
        pane->setUrl(QUrl(QStringLiteral("about:blank")));
}

void navigate(QWebEngineView *pane, const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    if (pane && url.isValid() && url.scheme() == u"http")
        pane->setUrl(url);
}

} // namespace nivora
