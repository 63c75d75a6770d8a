// SPDX-License-Identifier: MIT
// Loading the data directory. Every file is UTF-8 text in INI form (the same
// reading rules as the documents the client gets); every value is checked,
// and the first problem is reported with its file, section and key, so a
// broken data set is refused at start-up instead of being served.
#pragma once

#include "data_set.h"

#include <QString>

namespace nivora::refbackend {

// Data files are small; anything larger is refused.
inline constexpr qint64 MaxDataFileBytes = 8 * 1024 * 1024;

// Reads server.ini, accounts.ini and lines.ini (required) and routes.ini,
// games.ini and cards.ini (optional) from `dir`.
bool loadDataSet(const QString &dir, DataSet &out, QString &error);

// Reads lines.ini alone (the line list is read again on a refresh).
bool loadLines(const QString &dir, QList<Area> &out, QString &error);

// A UTF-8 text file of at most `maxBytes`. `missing` (when given) is set when
// the file does not exist, which is then no error.
bool readTextFile(const QString &path, qint64 maxBytes, QString &text, QString &error, bool *missing = nullptr);

// The resolved expiry of "YYYY-MM-DD", "today", "today+N" or "today-N";
// an invalid date for anything else.
QDate parseExpiry(const QString &text, const QDate &today);

} // namespace nivora::refbackend
