// SPDX-License-Identifier: MIT
#include "child_process.h"

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace nivora::dial {

void prepareChild(QProcess &process)
{
    const pid_t parent = ::getpid();
    process.setChildProcessModifier([parent] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The parent may already have gone between fork and prctl.
        if (::getppid() != parent)
            ::_exit(127);
        ::setpgid(0, 0);
    });
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/sbin:/usr/bin:/sbin:/bin"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    process.setProcessEnvironment(env);
    process.setStandardInputFile(QProcess::nullDevice());
}

} // namespace nivora::dial
