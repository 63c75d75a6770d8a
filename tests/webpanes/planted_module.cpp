// SPDX-License-Identifier: MIT
// A browser module planted where a careless loader would look (the working
// directory, the library and plugin search paths, beside the program): a
// whole module of the right interface, which says so on standard error the
// moment it is loaded.
#include "web_panes.h"

#include <cstdio>

namespace nivora {

class PlantedModule : public QObject, public WebPanes
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID NIVORA_WEB_PANES_IID)
    Q_INTERFACES(nivora::WebPanes)

public:
    void start(bool, PumpedWait) override {}
    QWidget *makeClosedPane(QWidget *, const QString &) override { return nullptr; }
    void openPane(QWidget *) override {}
    QWidget *makeWatchingPane(QWidget *, const QString &, std::function<void(const QUrl &)>) override
    {
        return nullptr;
    }
    void navigate(QWidget *, const QUrl &) override {}
    void loadBlank(QWidget *) override {}
    bool cleanCookies() override { return true; }
    bool cleanCache() override { return true; }
};

} // namespace nivora

namespace {

void announce() { std::fputs("PLANTED WEB PANES MODULE LOADED\n", stderr); }

} // namespace

Q_CONSTRUCTOR_FUNCTION(announce)

#include "planted_module.moc"
