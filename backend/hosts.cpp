// SPDX-License-Identifier: MIT
#include "hosts.h"

#include <nivora/build_settings.h>

#include <QLoggingCategory>
#include <QRegularExpression>

// Settles the five hosts once, on first use, and keeps them in one function-local object that the
// accessor hands out by reference. For each host, an environment value that passes isHostPort()
// wins over the build value, which is taken as it stands. Reloading assigns into that same object,
// so references already held see the new values.
Q_LOGGING_CATEGORY(lcHosts, "nivora.hosts")

namespace nivora {

namespace {

QString latin1(std::string_view s) { return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())); }

QString pick(const char *variable, std::string_view built, bool &overridden)
{
    const QString value = qEnvironmentVariable(variable);
    if (value.isEmpty())
        return latin1(built);
    if (!isHostPort(value)) {
        qCWarning(lcHosts) << "ignoring" << variable << "=" << value << "(not host:port)";
        return latin1(built);
    }
    // Set for an accepted value alone, so a rejected override does not change the logged heading.
    overridden = true;
    return value;
}

BuiltinHosts load()
{
    bool overridden = false;
    BuiltinHosts h;
    h.discovery = pick("NIVORA_DISCOVERY_HOST", build::discoveryHost, overridden);
    h.fallback = pick("NIVORA_FALLBACK_HOST", build::fallbackHost, overridden);
    h.banner = pick("NIVORA_BANNER_HOST", build::bannerHost, overridden);
    h.account = pick("NIVORA_ACCOUNT_HOST", build::accountHost, overridden);
    h.topup = pick("NIVORA_TOPUP_SITE", build::topupSite, overridden);
    qCInfo(lcHosts).noquote() << (overridden ? "built-in hosts (overridden from the environment):"
                                             : "built-in hosts:")
                              << "discovery" << h.discovery << "fallback" << h.fallback << "banner" << h.banner
                              << "account" << h.account << "top-up" << h.topup;
    return h;
}

BuiltinHosts &hosts()
{
    static BuiltinHosts h = load();
    return h;
}

} // namespace

const BuiltinHosts &builtinHosts() { return hosts(); }

void reloadBuiltinHosts() { hosts() = load(); }

bool isHostPort(const QString &text)
{
    // The host takes 1 to 253 characters (1 + 251 + 1) and begins and ends with a letter or digit.
    static const QRegularExpression re(
        QStringLiteral("^[A-Za-z0-9](?:[A-Za-z0-9.-]{0,251}[A-Za-z0-9])?:([0-9]{1,5})$"));
    const auto m = re.match(text);
    if (!m.hasMatch())
        return false;
    // Five digits cannot overflow an int, but the pattern lets 70000 and 0 through, so the range
    // is tested here.
    const int port = m.captured(1).toInt();
    return port >= 1 && port <= 65535;
}

} // namespace nivora
