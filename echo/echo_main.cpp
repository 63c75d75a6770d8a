// SPDX-License-Identifier: MIT
// nivora-echo: sends ICMP echo requests for an ordinary user's latency
// tests, the way ping does on systems whose ping_group_range admits nobody.
// The package gives this file the one capability cap_net_raw. The program
// opens its raw socket with it, then gives up every capability for good,
// and from then on can only send echo requests of the line protocol's
// narrow shape (echo_request.h) and report their replies. It reads no
// environment, no file and no argument.
#include "echo_engine.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <linux/capability.h>
#include <netinet/in.h>
#include <string>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The raw socket option that filters ICMP types (ICMP_FILTER of
// <linux/icmp.h>, which clashes with <netinet/ip_icmp.h>).
constexpr int IcmpFilterOption = 1;
constexpr int IcmpEchoReply = 0;

void say(const std::string &line)
{
    const std::string text = line + '\n';
    [[maybe_unused]] const ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
}

// Every capability set emptied: permitted, effective and inheritable.
bool dropCapabilities()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    return ::syscall(SYS_capset, &header, data) == 0;
}

const char *errnoWord(int error)
{
    switch (error) {
    case EPERM:
    case EACCES:
        return "permission";
    case EAFNOSUPPORT:
    case EPROTONOSUPPORT:
        return "unsupported";
    default:
        return "socket";
    }
}

} // namespace

int main()
{
    // Only the three standard descriptors belong to this program.
    ::close_range(3, ~0u, 0);
    std::signal(SIGPIPE, SIG_IGN);
    ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);

    const int fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_ICMP);
    const int openError = errno;
    if (!dropCapabilities()) {
        say("unavailable capabilities");
        return 2;
    }
    if (fd < 0) {
        say(std::string("unavailable ") + errnoWord(openError));
        return 2;
    }
    // Only echo replies reach the socket.
    unsigned filter = ~(1u << IcmpEchoReply);
    ::setsockopt(fd, SOL_RAW, IcmpFilterOption, &filter, sizeof filter);

    std::uint16_t identifier = 0;
    if (::getrandom(&identifier, sizeof identifier, 0) != sizeof identifier)
        identifier = std::uint16_t(::getpid());
    say("ready");
    return nivora::echo::EchoEngine(fd, identifier).run(STDIN_FILENO, STDOUT_FILENO);
}
