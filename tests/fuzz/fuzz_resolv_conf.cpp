// SPDX-License-Identifier: MIT
// The resolv.conf text the DNS switching reads and rewrites when
// systemd-resolved does not run: whatever wrote the file last (a DHCP
// client, a network manager, an administrator) chose its lines.
//
// Input: a byte giving how many servers to set (0..3), then the file.
//
// Properties: the nameservers read are dotted quads written plainly; a
// rewritten file names exactly the servers set and ends with a line break;
// rewriting it again changes nothing, and neither does clearing the servers
// first.
#include "fuzz_support.h"

#include "net_types.h"
#include "resolv_conf_text.h"

using namespace nivora::net;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Input in(data, size);
    const int count = in.takeByte() % 4;
    const QByteArray text = in.rest();

    const QStringList read = resolvconf::nameservers(text);
    for (const QString &server : read) {
        const auto address = parseDottedQuad(server);
        FUZZ_CHECK(address && dottedQuad(*address) == server);
    }

    QList<quint32> servers;
    QStringList serverTexts;
    for (int i = 0; i < count; ++i) {
        servers << 0x0a000001u + quint32(i) * 0x01010101u;
        serverTexts << dottedQuad(servers.last());
    }
    const QByteArray rewritten = resolvconf::withNameservers(text, servers);
    FUZZ_CHECK(rewritten.endsWith('\n'));
    FUZZ_CHECK(resolvconf::nameservers(rewritten) == serverTexts);
    FUZZ_CHECK(resolvconf::withNameservers(rewritten, servers) == rewritten);
    FUZZ_CHECK(resolvconf::withNameservers(resolvconf::withNameservers(text, {}), servers) == rewritten);
    return 0;
}
