// SPDX-License-Identifier: MIT
// What the checks run in the test virtual machine share: the machine's
// state as programs report it, and figures printed for the guest script.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace nivora::vmcheck {

// A program's standard output, trimmed.
QByteArray run(const QStringList &args);
QByteArray routes(); // the main IPv4 table
QByteArray resolvConf();
// Prints "MEASURE [tag] name: value" (on one line).
void measure(const QByteArray &tag, const char *name, const QString &value);
// Pings through whatever route applies; the number of replies.
int pings(const QString &address, int count);

} // namespace nivora::vmcheck
