/*
 * Builds a plain window with a centred start-up message; title and text are read once, at
 * construction, and not refreshed later.
 */
#include "placeholder_window.h"

#include "app_title.h"
#include "language.h"

#include <QLabel>

namespace nivora {

PlaceholderWindow::PlaceholderWindow(QWidget *parent)
    : QMainWindow(parent)
{
    setWindowTitle(applicationTitle());
    auto *label = new QLabel(txt(u"Starting...", u"正在启动......"), this);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    setCentralWidget(label);
    resize(480, 240);
}

} // namespace nivora
