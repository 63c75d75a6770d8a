// SPDX-License-Identifier: MIT
#include "host_info.h"

#include "net_platform.h"

#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace nivora {

namespace {

constexpr qint64 maxOsReleaseSize = 64 * 1024;

// A value of os-release: shell-like, optionally in single or double quotes,
// with backslash escapes inside double quotes.
QString unquote(QStringView value)
{
    value = value.trimmed();
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front()) {
        const QChar quote = value.front();
        value = value.mid(1, value.size() - 2);
        if (quote == u'\'')
            return value.toString();
        QString out;
        out.reserve(value.size());
        for (qsizetype i = 0; i < value.size(); ++i) {
            if (value[i] == u'\\' && i + 1 < value.size())
                ++i;
            out.append(value[i]);
        }
        return out;
    }
    return value.toString();
}

std::optional<QString> prettyName(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString text = QString::fromUtf8(f.read(maxOsReleaseSize));
    std::optional<QString> found;
    for (QStringView line : QStringView(text).split(u'\n')) {
        line = line.trimmed();
        if (line.startsWith(u"PRETTY_NAME="))
            found = unquote(line.mid(12)); // the last assignment wins, as in a shell
    }
    return found.value_or(QStringLiteral("Linux"));
}

// The first IPv4 address getaddrinfo(3) gives for `name`. With
// AI_NUMERICHOST in `flags` only a literal address is read, without asking
// any name service.
std::optional<quint32> firstIpv4(const QByteArray &name, int flags)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags;
    addrinfo *result = nullptr;
    if (::getaddrinfo(name.constData(), nullptr, &hints, &result) != 0 || !result)
        return std::nullopt;
    std::optional<quint32> found;
    for (const addrinfo *ai = result; ai; ai = ai->ai_next) {
        if (ai->ai_family == AF_INET && ai->ai_addr) {
            const auto *sin = reinterpret_cast<const sockaddr_in *>(ai->ai_addr);
            found = ntohl(sin->sin_addr.s_addr);
            break;
        }
    }
    ::freeaddrinfo(result);
    return found;
}

std::mutex g_resolverMutex;
Ipv4Resolver g_resolver;

Ipv4Resolver currentResolver()
{
    const std::lock_guard lock(g_resolverMutex);
    if (g_resolver)
        return g_resolver;
    return [](const QByteArray &name) { return firstIpv4(name, 0); };
}

// What a lookup shares with the caller waiting for it. A lookup can outlast
// the wait by far (a name server that does not answer), so the worker owns
// this state together with the caller and wakes the caller's event loop only
// while the caller still waits in it.
struct PendingLookup
{
    std::mutex mutex;
    bool done = false;
    std::optional<quint32> address;
    QEventLoop *waiter = nullptr;
};

// Runs the lookup on a thread of its own and waits at most `timeoutMs` for
// it in a local event loop that leaves out user input, so the window goes on
// painting and its timers go on firing.
std::optional<quint32> lookUpWithin(const QByteArray &name, int timeoutMs)
{
    auto pending = std::make_shared<PendingLookup>();
    try {
        std::thread([pending, resolver = currentResolver(), name] {
            const std::optional<quint32> address = resolver(name);
            const std::lock_guard lock(pending->mutex);
            pending->done = true;
            pending->address = address;
            if (pending->waiter)
                QMetaObject::invokeMethod(pending->waiter, &QEventLoop::quit, Qt::QueuedConnection);
        }).detach();
    } catch (const std::system_error &) {
        return std::nullopt; // no thread to be had: as if the name did not resolve
    }

    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    {
        const std::lock_guard lock(pending->mutex);
        if (pending->done)
            return pending->address;
        pending->waiter = &loop;
    }
    limit.start(timeoutMs);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // A wake-up posted after this point is dropped with the loop.
    const std::lock_guard lock(pending->mutex);
    pending->waiter = nullptr;
    return pending->done ? pending->address : std::nullopt;
}

} // namespace

void setIpv4Resolver(Ipv4Resolver resolver)
{
    const std::lock_guard lock(g_resolverMutex);
    g_resolver = std::move(resolver);
}

bool resolveipv4(const QString &name, QString &out) { return resolveipv4(name, out, ResolveTimeoutMs); }

bool resolveipv4(const QString &name, QString &out, int timeoutMs)
{
    if (name.isEmpty())
        return false;
    const QByteArray encoded = name.toUtf8();
    // A literal address is read on the spot, without a thread.
    std::optional<quint32> found = firstIpv4(encoded, AI_NUMERICHOST);
    if (!found)
        found = lookUpWithin(encoded, timeoutMs);
    if (!found)
        return false;
    out = net::dottedQuad(*found);
    return true;
}

QString osproductname(const QString &osReleasePath)
{
    const QString name = prettyName(osReleasePath).value_or(QStringLiteral("Linux"));
    return name + (is64bitos() ? u" (64)" : u" (32)");
}

QString osproductname()
{
    // os-release(5): /etc/os-release first, /usr/lib/os-release when absent.
    const QString etc = QStringLiteral("/etc/os-release");
    return osproductname(QFile::exists(etc) ? etc : QStringLiteral("/usr/lib/os-release"));
}

bool is64bitmachine(QStringView machine)
{
    // x86_64, aarch64, ppc64(le), riscv64, mips64, sparc64, loongarch64,
    // ia64 all say so in their names; s390x and alpha do not.
    return machine.contains(u"64") || machine == u"s390x" || machine == u"alpha";
}

bool is64bitos()
{
    utsname u{};
    if (::uname(&u) != 0)
        return false;
    return is64bitmachine(QString::fromLatin1(u.machine));
}

QString computername()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return QString::fromLocal8Bit(name).left(15);
}

QString firstroutegateway(net::NetPlatform &platform)
{
    const auto table = platform.routeTable();
    if (!table || table->isEmpty())
        return {};
    return net::dottedQuad(table->first().gateway);
}

QString gatewaymac(net::NetPlatform &platform)
{
    const QString gateway = firstroutegateway(platform);
    if (gateway.isEmpty())
        return {};
    const auto adapters = platform.adapters();
    if (!adapters)
        return {};
    for (const net::Adapter &a : *adapters) {
        // dottedQuad writes no blanks, so its text compares as it stands.
        if (a.gateways.isEmpty() || net::dottedQuad(a.gateways.first()) != gateway)
            continue;
        if (a.hwaddr.isEmpty())
            return QStringLiteral("00-00-00-00-00-00");
        return QString::fromLatin1(a.hwaddr.toHex('-').toUpper());
    }
    return {};
}

QString usersidtext()
{
    return u"S-1-22-1-" + QString::number(::getuid());
}

} // namespace nivora
