// SPDX-License-Identifier: MIT
// Message boxes of the windows: the application title as caption, texts as
// plain text. Tests install a hook that answers instead of showing a box.
#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace nivora::modal {

enum class Kind { Warning, Information, Message, Question, Error };

void warning(QWidget *parent, const QString &text);
void information(QWidget *parent, const QString &text);
void message(QWidget *parent, const QString &text);
void error(QWidget *parent, const QString &text);
// A yes/no question; true for yes.
bool question(QWidget *parent, const QString &text);

// The window that holds the others modal (a box, the login window) comes
// forward; false when there is none.
bool raiseActive();

// Tests: every box goes to `hook` instead (its return value answers a
// question); an empty function shows boxes again.
void setHook(std::function<bool(Kind, const QString &)> hook);

} // namespace nivora::modal
