// SPDX-License-Identifier: MIT
// nivora-ppp-hook: pppd's ip-up and ip-down script for the client's dials.
// pppd runs it as root with IFNAME TTY SPEED LOCAL REMOTE IPPARAM and, for
// ip-down only, CONNECT_TIME in the environment. It writes what it was told
// into the link's entry directory, where the helper's dialer picks it up.
// Nothing else is changed: the client owns routes and DNS.
#include "link_report.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace nivora::dial;

namespace {

const char *envOrEmpty(const char *name)
{
    const char *v = std::getenv(name);
    return v ? v : "";
}

bool writeAll(int fd, const std::string &text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 7) {
        std::fprintf(stderr, "nivora-ppp-hook: expects pppd's six arguments\n");
        return 0;
    }
    const std::string link = argv[6];
    LinkReport report;
    report.up = std::getenv("CONNECT_TIME") == nullptr;
    report.interfaceName = argv[1];
    report.local = argv[4];
    report.remote = argv[5];
    report.dns1 = envOrEmpty("DNS1");
    report.dns2 = envOrEmpty("DNS2");
    if (!isLinkName(link) || !isInterfaceName(report.interfaceName) || !isDottedQuad(report.local)
        || !isDottedQuad(report.remote)) {
        std::fprintf(stderr, "nivora-ppp-hook: malformed arguments\n");
        return 0;
    }
    // Peer DNS servers that are not plain addresses are dropped, not trusted.
    if (!isDottedQuad(report.dns1))
        report.dns1.clear();
    if (!isDottedQuad(report.dns2))
        report.dns2.clear();

    // Only a root-owned directory that is not a link: the dialer made it.
    const std::string dir = std::string(EntriesDir) + '/' + link;
    const int dirfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (dirfd < 0 || ::fstat(dirfd, &st) != 0 || st.st_uid != 0 || (st.st_mode & 077) != 0) {
        std::fprintf(stderr, "nivora-ppp-hook: no entry directory for %s\n", link.c_str());
        return 0;
    }
    const std::string tmp = std::string(LinkReportFile) + ".new";
    ::unlinkat(dirfd, tmp.c_str(), 0);
    const int fd = ::openat(dirfd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return 0;
    const bool ok = writeAll(fd, formatLinkReport(report)) && ::fsync(fd) == 0;
    ::close(fd);
    if (ok)
        ::renameat(dirfd, tmp.c_str(), dirfd, LinkReportFile);
    ::close(dirfd);
    return 0;
}
