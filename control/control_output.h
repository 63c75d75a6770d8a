// SPDX-License-Identifier: MIT
// What the command line prints of the running client: its state and its
// lines, as text for a person (printable only: see printable()) and as JSON
// of a stable shape (documented in nivora(1): new keys may come, none
// changes its meaning or goes).
#pragma once

#include "control_types.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace nivora::control {

QString statusText(const ControlSnapshot &snapshot);
QByteArray statusJson(const ControlSnapshot &snapshot);
QString linesText(const QList<LineRecord> &lines);
QByteArray linesJson(const QList<LineRecord> &lines);

// A text from the client (names from the backend, its messages) as a
// terminal shows it: control characters (a terminal's escapes, the tab
// that parts the columns) and the bidirectional overrides that would make
// a name read otherwise become U+FFFD.
QString printable(const QString &text);

// "华东电信 / 上海电信1, mode 1"
QString lineSummary(const ChosenLine &line);
// A failure on one line: its text with the line breaks joined, the dial
// error's code and the helper's words after it.
QString failureLine(const FailureNote &failure);

} // namespace nivora::control
