// SPDX-License-Identifier: MIT
#include "peer_check.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace nivora::helper {

QString checkPeer(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode))
        return QStringLiteral("standard input is not a socket");
    int domain = 0;
    int type = 0;
    socklen_t len = sizeof(domain);
    if (::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &len) != 0 || domain != AF_UNIX)
        return QStringLiteral("not a local socket");
    len = sizeof(type);
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_STREAM)
        return QStringLiteral("not a stream socket");
    ucred peer {};
    len = sizeof(peer);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.pid <= 0)
        return QStringLiteral("no peer");

    // pkexec tells whom it authorised; it runs us in place of itself, so our
    // parent is the program that asked for us. A peer of our own user (a
    // client running as root) is served whatever the environment says: a
    // root client started through pkexec passes PKEXEC_UID on to us though
    // no prompt named anyone for this start.
    const uid_t own = ::getuid();
    uid_t allowed = own;
    if (const char *pk = ::getenv("PKEXEC_UID")) {
        char *end = nullptr;
        const unsigned long v = std::strtoul(pk, &end, 10);
        if (!*pk || *end)
            return QStringLiteral("malformed PKEXEC_UID");
        allowed = uid_t(v);
    }
    if (peer.uid != own && peer.uid != allowed)
        return QStringLiteral("peer uid %1 is not the user who started the helper (%2)").arg(peer.uid).arg(allowed);
    if (peer.pid != ::getppid())
        return QStringLiteral("peer is not the process that started the helper");
    return {};
}

} // namespace nivora::helper
