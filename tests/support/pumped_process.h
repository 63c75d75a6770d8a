// SPDX-License-Identifier: MIT
// Runs a program while this thread's event loop turns, so that a service
// the test serves from this thread (a fake client, the real window) keeps
// answering the program meanwhile.
#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace nivora::test {

struct Finished
{
    int status = -1; // -1: it crashed or did not end in time
    QString out;
    QString err;
};

Finished runPumped(const QString &program, const QStringList &arguments,
                   const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
                   int timeoutMs = 60000);

// The built `nivora` beside the tests, with its session bus at `bus`.
Finished runNivora(const QStringList &arguments, const QString &bus, int timeoutMs = 60000);

} // namespace nivora::test
