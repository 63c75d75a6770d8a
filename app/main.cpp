#include "app_title.h"
#include "hosts.h"
#include "placeholder_window.h"
#include "session_state.h"

#include <QApplication>
#include <QDir>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    auto &state = nivora::SessionState::instance();
    state.appdir = QDir(QCoreApplication::applicationDirPath()).absolutePath() + u'/';
    QApplication::setApplicationDisplayName(nivora::applicationTitle());
    nivora::builtinHosts(); // logs which hosts this run talks to

    nivora::PlaceholderWindow window;
    window.show();
    return app.exec();
}
