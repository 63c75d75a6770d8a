// SPDX-License-Identifier: MIT
#include "web_panes_loader.h"

#include "web_panes.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPluginLoader>

using namespace Qt::StringLiterals;

namespace nivora {

namespace {

struct Loaded
{
    bool tried = false;
    WebPanes *panes = nullptr;
    QString testPath;
};

Loaded &loaded()
{
    static Loaded state;
    return state;
}

// Why the module at `path` cannot serve; empty when it can (and *panes is it).
QString load(const QString &path, WebPanes **panes)
{
    // Only this very file: given a file that is missing, the plugin loader
    // would try other names in its directory.
    if (!QFileInfo(path).isFile())
        return u"there is no such file"_s;
    QPluginLoader plugin(path);
    QObject *root = plugin.instance();
    if (!root)
        return plugin.errorString();
    *panes = qobject_cast<WebPanes *>(root);
    if (!*panes)
        return u"it is of another build: it does not offer " NIVORA_WEB_PANES_IID ""_s;
    return {};
}

} // namespace

QString webPanesModulePath(const QString &programDir)
{
    if (programDir == QLatin1StringView(NIVORA_BUILD_BINDIR))
        return QStringLiteral(NIVORA_BUILD_WEB_PANES);
    return QStringLiteral(NIVORA_INSTALLED_WEB_PANES);
}

WebPanes *loadWebPanes()
{
    Loaded &state = loaded();
    if (state.tried || !QCoreApplication::instance())
        return state.panes;
    state.tried = true;
    const QString path =
        state.testPath.isEmpty() ? webPanesModulePath(QCoreApplication::applicationDirPath()) : state.testPath;
    QElapsedTimer took;
    took.start();
    if (const QString why = load(path, &state.panes); !why.isEmpty())
        qWarning().noquote() << u"web panes: cannot load %1 (%2); the web panes stay empty"_s.arg(path, why);
    else
        qInfo().noquote() << u"web panes: loaded %1 in %2 ms"_s.arg(path).arg(took.elapsed());
    return state.panes;
}

WebPanes *loadedWebPanes() { return loaded().panes; }

void loadWebPanesForTestsFrom(const QString &path)
{
    Loaded &state = loaded();
    if (state.panes)
        return;
    state.tried = false;
    state.testPath = path;
}

} // namespace nivora
