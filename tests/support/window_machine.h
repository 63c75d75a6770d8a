// SPDX-License-Identifier: MIT
// The machine window benchmarks and crash tests connect on, inside namespaces of their
// own: an uplink lan0 (10.200.0.10/24, default route via 10.200.0.1), a
// private /var/lib, resolv.conf with the given text, and the pppd stand-in
// in place of pppd, bringing every link up at once as 10.64.0.2.
#pragma once

#include <QByteArray>
#include <QString>

class QTemporaryDir;

namespace nivora::test {

// Before the application exists: the namespaces, and the environment an
// offscreen window needs. Empty, or why it failed (not root).
QString enterWindowNamespaces();

// Once the application exists: configuration and data under `home`, and
// the machine above.
void setUpWindowMachine(const QTemporaryDir &home, const QByteArray &resolvConf);

} // namespace nivora::test
