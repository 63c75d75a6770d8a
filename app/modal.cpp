// SPDX-License-Identifier: MIT
#include "modal.h"

#include "app_title.h"

#include <QApplication>
#include <QMessageBox>

namespace nivora::modal {

namespace {

// Funnels five kinds of message box through one function, show, so that a single installed hook
// can answer for all of them. The hook sits in a function-local static, created on first use and
// shared by show and setHook.
std::function<bool(Kind, const QString &)> &hook()
{
    static std::function<bool(Kind, const QString &)> h;
    return h;
}

bool show(QWidget *parent, Kind kind, const QString &text)
{
    if (hook())
        return hook()(kind, text);
    QMessageBox box(parent);
    box.setWindowTitle(applicationTitle());
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    switch (kind) {
    case Kind::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case Kind::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case Kind::Error:
        box.setIcon(QMessageBox::Critical);
        break;
    case Kind::Question:
        box.setIcon(QMessageBox::Question);
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        // Enter on an untouched question gives No, and closing the box counts as No too, because
        // only Yes makes show return true.
        box.setDefaultButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes;
    case Kind::Message:
        break;
    }
    // Kinds without a choice return true however the box is closed; their void wrappers drop the
    // value.
    box.exec();
    return true;
}

} // namespace

void warning(QWidget *parent, const QString &text) { show(parent, Kind::Warning, text); }
void information(QWidget *parent, const QString &text) { show(parent, Kind::Information, text); }
void message(QWidget *parent, const QString &text) { show(parent, Kind::Message, text); }
void error(QWidget *parent, const QString &text) { show(parent, Kind::Error, text); }
bool question(QWidget *parent, const QString &text) { return show(parent, Kind::Question, text); }

void setHook(std::function<bool(Kind, const QString &)> h) { hook() = std::move(h); }

bool raiseActive()
{
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal)
        return false;
    modal->raise();
    modal->activateWindow();
    return true;
}

} // namespace nivora::modal
