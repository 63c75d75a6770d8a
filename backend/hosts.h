// SPDX-License-Identifier: MIT
// The built-in hosts (host:port). They come from the build settings; for
// tests and the demo each can be overridden from the environment:
//   NIVORA_DISCOVERY_HOST, NIVORA_FALLBACK_HOST, NIVORA_BANNER_HOST,
//   NIVORA_ACCOUNT_HOST, NIVORA_TOPUP_SITE
// The hosts in use are logged once, the first time they are asked for.
#pragma once

#include <QString>

namespace nivora {

struct BuiltinHosts
{
    QString discovery;
    QString fallback;
    QString banner;
    QString account;
    QString topup;
};

const BuiltinHosts &builtinHosts();

// Reads the settings and the environment again (tests).
void reloadBuiltinHosts();

// True for "host:port" with a host-name or dotted-quad host and a port 1..65535.
bool isHostPort(const QString &text);

} // namespace nivora
