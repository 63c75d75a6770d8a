// SPDX-License-Identifier: MIT
#include "netns_sandbox.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryFile>

#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace nivora::test {

namespace {
// Builds a private network for tests out of namespaces, veth and tun devices, and the `ip` and
// `nft` programs. enterPrivateNamespaces() comes first, since the other functions change whatever
// namespace the process is in; then the LAN, tunnel and IPv6 helpers add devices, neighbours and
// routes, and the query helpers return what the tools print. Setup functions returning QString
// give an empty string for success and an error text otherwise.
QString errnoText(const char *what) { return QString::fromLatin1(what) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)); }
} // namespace

// Call it before starting threads, since fork() carries over just the calling one. On success the
// return happens in the child; the original process stays behind to wait for it.
QString enterPrivateNamespaces()
{
    // The new PID namespace applies to children and not to the caller itself, which is why a fork
    // has to follow.
    if (::unshare(CLONE_NEWNET | CLONE_NEWNS | CLONE_NEWPID) != 0)
        return errnoText("unshare");
    // A process of its own too: the test goes on in a child that is the
    // first process of a new PID namespace, so the process table it sees
    // (pppd, xl2tpd, the helper) holds only its own, even when tests run side
    // by side, and whatever it leaves running ends with it.
    const pid_t child = ::fork();
    if (child < 0)
        return errnoText("fork");
    if (child > 0) {
        // The parent passes the result on, so whoever started the test sees the child's exit code,
        // or 128 plus the signal: 137 for SIGKILL (9). _exit() skips exit handlers and buffered
        // output that the child has inherited too.
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Has to come before the mounts below: where "/" is shared, they would otherwise spread to the
    // host's mount namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return errnoText("private mounts");
    // A proc mount shows the PID namespace of the process that mounts it, so this has to happen in
    // the child.
    if (::mount("proc", "/proc", "proc", 0, nullptr) != 0)
        return errnoText("proc");
    // /sys shows the old network namespace until it is mounted anew here.
    if (::mount("sysfs", "/sys", "sysfs", 0, nullptr) != 0)
        return errnoText("sysfs");
    if (::mount("tmpfs", "/run", "tmpfs", 0, "mode=0755") != 0)
        return errnoText("tmpfs on /run");
    // The helper's logs stay inside as well.
    if (::mount("tmpfs", "/var/log", "tmpfs", 0, "mode=0755") != 0)
        return errnoText("tmpfs on /var/log");

    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return errnoText("socket");
    ifreq ifr {};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    // The current flags are read first, so that setting IFF_UP keeps the others.
    bool ok = ::ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
    ifr.ifr_flags |= IFF_UP;
    ok = ok && ::ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
    ::close(fd);
    return ok ? QString() : errnoText("loopback up");
}

bool entered(QString (*enter)())
{
    const QString error = enter();
    if (!error.isEmpty())
        std::fprintf(stderr, "needs root: %s\n", qPrintable(error));
    return error.isEmpty();
}

int runProgram(const QString &program, const QStringList &args, QByteArray *out)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    // Also false when the program could not be started. Then, as after 60 seconds or a crash, the
    // result is -1, which no normal exit code equals.
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    if (out)
        *out = p.readAll();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

QByteArray ip(const QStringList &args)
{
    QByteArray out;
    const int rc = runProgram(QStringLiteral("ip"), args, &out);
    // Marks the running test as failed but does not stop it; the caller carries on with whatever
    // output there was.
    if (rc != 0)
        QTest::qFail(qPrintable(QStringLiteral("ip %1 failed (%2): %3")
                                    .arg(args.join(u' '))
                                    .arg(rc)
                                    .arg(QString::fromLocal8Bit(out))),
                     __FILE__, __LINE__);
    return out;
}

// The caller owns the descriptor and must keep it open: the interface is not made persistent, so
// it disappears on close.
int createTun(const QByteArray &name)
{
    const int fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return -1;
    ifreq ifr {};
    // IFF_NO_PI leaves out the extra header before each packet, so reads and writes carry bare IP
    // packets.
    ifr.ifr_flags = IFF_TUN | IFF_NO_PI;
    std::strncpy(ifr.ifr_name, name.constData(), IFNAMSIZ - 1);
    if (::ioctl(fd, TUNSETIFF, &ifr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int createTunWithAddress(const QByteArray &name, const QStringList &address)
{
    using namespace Qt::StringLiterals;
    const int fd = createTun(name);
    const QString dev = QString::fromLatin1(name);
    if (fd < 0 || runProgram(u"ip"_s, QStringList {u"addr"_s, u"add"_s} + address + QStringList {u"dev"_s, dev}) != 0
        || runProgram(u"ip"_s, {u"link"_s, u"set"_s, dev, u"up"_s}) != 0)
        return -1;
    return fd;
}

int makeLanAndTunnel()
{
    using namespace Qt::StringLiterals;
    // A veth end has a carrier only while its peer is up, so lan1 is brought up as well although
    // it gets no address.
    ip({u"link"_s, u"add"_s, u"lan0"_s, u"type"_s, u"veth"_s, u"peer"_s, u"name"_s, u"lan1"_s});
    ip({u"link"_s, u"set"_s, u"lan0"_s, u"address"_s, u"02:00:00:00:0a:01"_s});
    ip({u"addr"_s, u"add"_s, u"192.0.2.10/24"_s, u"dev"_s, u"lan0"_s});
    ip({u"link"_s, u"set"_s, u"lan0"_s, u"up"_s});
    ip({u"link"_s, u"set"_s, u"lan1"_s, u"up"_s});
    // Nothing answers ARP for the gateway, so its hardware address is entered by hand.
    ip({u"neigh"_s, u"add"_s, u"192.0.2.1"_s, u"lladdr"_s, u"02:00:5e:00:00:01"_s, u"dev"_s, u"lan0"_s, u"nud"_s,
        u"permanent"_s});
    // The kernel refuses a gateway it cannot reach directly, so lan0 must have its address and be
    // up by now.
    ip({u"route"_s, u"add"_s, u"default"_s, u"via"_s, u"192.0.2.1"_s, u"dev"_s, u"lan0"_s, u"proto"_s, u"dhcp"_s,
        u"metric"_s, u"100"_s});
    const int tun = createTun("tun0");
    if (tun < 0)
        return -1;
    ip({u"addr"_s, u"add"_s, u"198.51.100.2"_s, u"peer"_s, u"198.51.100.1"_s, u"dev"_s, u"tun0"_s});
    ip({u"link"_s, u"set"_s, u"tun0"_s, u"up"_s});
    return tun;
}

void addIpv6Uplink(const QString &dev)
{
    using namespace Qt::StringLiterals;
    // Without "nodad" the address would stay tentative during duplicate address detection and
    // could not be used at once.
    ip({u"-6"_s, u"addr"_s, u"add"_s, u"2001:db8:1::10/64"_s, u"dev"_s, dev, u"nodad"_s});
    ip({u"-6"_s, u"neigh"_s, u"add"_s, u"2001:db8:1::1"_s, u"lladdr"_s, u"02:00:5e:00:00:06"_s, u"dev"_s, dev,
        u"nud"_s, u"permanent"_s});
    ip({u"-6"_s, u"route"_s, u"add"_s, u"default"_s, u"via"_s, u"2001:db8:1::1"_s, u"dev"_s, dev, u"metric"_s,
        u"1024"_s});
}

void addLanPeers(const QStringList &addresses, const QString &dev)
{
    using namespace Qt::StringLiterals;
    // Peers get hardware addresses ending in 10, 11 and so on in hex. The last byte has room for
    // 240 addresses, up to ff.
    int n = 0x10;
    for (const QString &a : addresses)
        ip({a.contains(u':') ? u"-6"_s : u"-4"_s, u"neigh"_s, u"add"_s, a, u"lladdr"_s,
            u"02:00:5e:00:01:%1"_s.arg(n++, 2, 16, QChar(u'0')), u"dev"_s, dev, u"nud"_s, u"permanent"_s});
}

void addIpv6RoutesAround(const QString &dev)
{
    using namespace Qt::StringLiterals;
    // The gateway must already be on-link on `dev`, as addIpv6Uplink() makes it.
    ip({u"-6"_s, u"route"_s, u"add"_s, u"2001:db8:77::/48"_s, u"via"_s, u"2001:db8:1::1"_s, u"dev"_s, dev, u"proto"_s,
        u"ra"_s});
    // Covers 2000:: to 2fff:..., so it beats a default route but loses to the /48: 2001:db8:77::5
    // takes the /48, 2001:db8:5::1 this route, and 3000::1 the default.
    ip({u"-6"_s, u"route"_s, u"add"_s, u"2000::/4"_s, u"via"_s, u"2001:db8:1::1"_s, u"dev"_s, dev});
}

QByteArray routeGet6(const QString &address)
{
    QByteArray out;
    // The exit code is ignored and the error output is merged in, so for an address without a
    // route the result is the error text.
    runProgram(QStringLiteral("ip"), {QStringLiteral("-6"), QStringLiteral("route"), QStringLiteral("get"), address},
               &out);
    return out.trimmed();
}

QByteArray nftRuleset()
{
    QByteArray out;
    runProgram(QStringLiteral("nft"), {QStringLiteral("list"), QStringLiteral("ruleset")}, &out);
    return out;
}

QByteArray nftHelperTable()
{
    QByteArray out;
    // Here the exit code counts: when the table does not exist, the result is empty rather than
    // nft's error message.
    if (runProgram(QStringLiteral("nft"), {QStringLiteral("list"), QStringLiteral("table"), QStringLiteral("inet"),
                                           QStringLiteral("nivora")},
                   &out)
        != 0)
        return {};
    return out;
}

QString bindFile(const QString &target, const QByteArray &content)
{
    // The mount keeps the file alive; its name goes when this object does.
    QTemporaryFile file;
    if (!file.open())
        return QStringLiteral("cannot make a temporary file");
    file.write(content);
    file.flush();
    // `target` must already exist, since a bind mount covers a path and does not create it.
    if (::mount(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(target).constData(), nullptr,
                MS_BIND, nullptr)
        != 0)
        return errnoText("bind mount");
    return {};
}

} // namespace nivora::test
