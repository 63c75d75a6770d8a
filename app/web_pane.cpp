// SPDX-License-Identifier: MIT
#include "web_pane.h"

#include "delay.h"
#include "web_panes.h"
#include "web_panes_loader.h"

#include <QCoreApplication>
#include <QLayout>
#include <QOpenGLContext>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

#include <utility>

QT_BEGIN_NAMESPACE
Q_GUI_EXPORT QOpenGLContext *qt_gl_global_share_context();
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);
QT_END_NAMESPACE

namespace nivora {

namespace {

bool g_setOpenGLChoice = false;
bool g_software = false;

// The context the engine shares its OpenGL resources through. Qt makes it
// with an application object made after prepareWebPanes(); one made
// without (a test's) gets it here, before the engine is loaded, the way
// the engine makes it when a program links it: no window draws through
// OpenGL yet, so every later one shares it.
void shareOpenGLContexts()
{
    static QOpenGLContext *context = nullptr;
    if (qt_gl_global_share_context())
        return;
    context = new QOpenGLContext;
    context->create();
    qt_gl_set_global_share_context(context);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Once the engine has gone (its own clean-up was added later, so it runs
    // first).
    qAddPostRoutine([] {
        if (qt_gl_global_share_context() == context)
            qt_gl_set_global_share_context(nullptr);
        delete std::exchange(context, nullptr);
    });
}

// The engine's module, started at its first use.
WebPanes *panes()
{
    static bool started = false;
    if (!loadedWebPanes() && QCoreApplication::instance())
        shareOpenGLContexts();
    WebPanes *module = loadWebPanes();
    if (module && !std::exchange(started, true))
        module->start(g_software, delayms);
    return module;
}

} // namespace

void prepareWebPanes()
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND"))
        return;
    // Chosen for Qt Quick once the engine is loaded (WebPanes::start()).
    g_software = true;
    // Nothing else draws through OpenGL: without an OpenGL integration the
    // context made for the engine fails at once, rather than loading the
    // system's OpenGL driver first.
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
    // Not Qt Quick's own answer: that would load the engine's libraries and
    // ready the scene graph, which takes some 50 ms.
    return !g_software && qgetenv("QT_QUICK_BACKEND") != "software";
}

QWidget *makeClosedWebPane(QWidget *parent, const QString &objectName)
{
    WebPanes *module = panes();
    return module ? module->makeClosedPane(parent, objectName) : nullptr;
}

void openWebPane(QWidget *pane)
{
    if (WebPanes *module = loadedWebPanes(); module && pane)
        module->openPane(pane);
}

QWidget *makeWebPane(QWidget *parent, const QString &objectName)
{
    QWidget *pane = makeClosedWebPane(parent, objectName);
    openWebPane(pane);
    return pane;
}

QWidget *makeWebPanePlace(QWidget *parent)
{
    auto *place = new QWidget(parent);
    auto *layout = new QVBoxLayout(place);
    layout->setContentsMargins(0, 0, 0, 0);
    return place;
}

QWidget *makeWebPaneIn(QWidget *place, const QString &objectName)
{
    QWidget *pane = makeWebPane(place, objectName);
    if (pane)
        place->layout()->addWidget(pane);
    return pane;
}

QWidget *makeGamePane(QWidget *parent, const QString &objectName, std::function<void(const QUrl &)> seen)
{
    WebPanes *module = panes();
    return module ? module->makeWatchingPane(parent, objectName, std::move(seen)) : nullptr;
}

void renderBeforeShown(QWidget *pane)
{
    if (WebPanes *module = loadedWebPanes(); module && pane && panesUseOpenGL())
        module->loadBlank(pane);
}

void navigate(QWidget *pane, const QString &address)
{
    if (WebPanes *module = loadedWebPanes(); module && pane)
        module->navigate(pane, QUrl(address, QUrl::StrictMode));
}

bool cleancookies()
{
    WebPanes *module = panes();
    return !module || module->cleanCookies();
}

bool cleanurlcache()
{
    WebPanes *module = panes();
    return !module || module->cleanCache();
}

} // namespace nivora
