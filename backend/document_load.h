// SPDX-License-Identifier: MIT
// A document the backend sent, decoded and parsed on a worker thread, so a
// large one (a line list of 21 areas of 9999 lines takes about 100 ms) never
// holds up the window. The login starts the line list's parse and closes;
// the main window's start-up takes the document once it is needed.
//
//   state.linelistLoading = parseInBackground(fetchbody(url));
//   ...
//   settleLineList(state);   // state.linelistini holds it now
#pragma once

#include "ini_document.h"

#include <QByteArray>
#include <QFuture>

namespace nivora {

struct SessionState;

// Decodes `body` (GBK) and parses it on a worker thread.
QFuture<IniDocument> parseInBackground(QByteArray body);
// The document once the worker is done. Events are processed meanwhile, as
// during a request: the window paints and its timers run, user input waits.
IniDocument awaitDocument(const QFuture<IniDocument> &load);
// The line list on its way (`linelistLoading`) goes to `linelistini`;
// nothing happens when none is on its way.
void settleLineList(SessionState &state);

} // namespace nivora
