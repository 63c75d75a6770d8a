// SPDX-License-Identifier: MIT
// The diagnostic summary saved where the user chose, written on a worker
// so a slow disk never holds up the window.
#pragma once

#include <QString>

#include <functional>

class QObject;

namespace nivora {

// Writes `text` as the whole of `path` (replaced at once, readable by its
// owner only) and returns at once. `done` hears why it failed (empty:
// written) on `context`'s thread, unless `context` is gone by then.
void saveSummaryFile(const QString &path, const QString &text, QObject *context,
                     std::function<void(const QString &error)> done);

} // namespace nivora
