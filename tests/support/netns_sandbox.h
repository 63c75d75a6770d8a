// SPDX-License-Identifier: MIT
// Tests that change routes, addresses or resolv.conf run in namespaces of
// their own: nothing they do is seen outside, and it all vanishes when the
// test process exits. Child processes inherit the namespaces.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <QTest>

#include <cstdio>

namespace nivora::test {

// Moves this process into new network and mount namespaces with private
// mounts, a fresh /sys, /run and /var/log, and the loopback interface up, and into a
// new PID namespace with its own /proc: the caller goes on in a child that
// is that namespace's first process (the original process waits for it and
// exits with its status). Must run before any thread exists (first thing in
// main). Returns an error text, empty on success.
QString enterPrivateNamespaces();
// For a benchmark's main(): `enter()` (enterPrivateNamespaces or the
// window's), and false after saying why on stderr when it failed.
bool entered(QString (*enter)());

// Runs a program (no shell) and returns its exit code; output in `out`.
int runProgram(const QString &program, const QStringList &args, QByteArray *out = nullptr);
// `ip` with the arguments; fails the current test when it exits non-zero.
QByteArray ip(const QStringList &args);

// Creates a TUN device with this name and returns its descriptor (the device
// lives as long as the descriptor stays open), or -1.
int createTun(const QByteArray &name);
// The same, up, with an address given in `ip addr add`'s words ("10.0.0.2/24",
// or "198.51.100.2 peer 198.51.100.1"); -1 when any step fails.
int createTunWithAddress(const QByteArray &name, const QStringList &address);

// The test network most namespace tests use: a veth "LAN" lan0 (02:00:00:00:0a:01,
// 192.0.2.10/24) with a permanent gateway neighbour 192.0.2.1 and a default
// route through it (proto dhcp, metric 100), and a TUN "tunnel" tun0 with
// 198.51.100.2 and peer 198.51.100.1. Returns the TUN descriptor (keep it
// open: the device lives with it), or -1; failures fail the current test.
int makeLanAndTunnel();

// An IPv6 uplink on `dev`: 2001:db8:1::10/64 with a permanent router
// neighbour 2001:db8:1::1 and a default route through it (metric 1024, as
// a router advertisement makes it).
void addIpv6Uplink(const QString &dev);
// Hosts on `dev`'s network that answer neighbour discovery at once
// (permanent neighbours, IPv4 or IPv6), so a datagram to them leaves
// without waiting for an answer nobody gives.
void addLanPeers(const QStringList &addresses, const QString &dev);
// Routes other programs add that go around a block made of routes: a
// router advertisement's route-information /48 (2001:db8:77::/48) and an
// administrator's 2000::/4, both through addIpv6Uplink's router.
void addIpv6RoutesAround(const QString &dev);
// Where IPv6 traffic to `address` goes: `ip -6 route get`'s line, or its
// error ("No route to host") when no route leads there.
QByteArray routeGet6(const QString &address);

// The packet filter's whole rule set as `nft list ruleset` prints it (empty
// when there is none), and the helper's own table alone (empty when it is
// not there).
QByteArray nftRuleset();
QByteArray nftHelperTable();

// Bind-mounts a new file holding `content` over `target` (which must exist).
QString bindFile(const QString &target, const QByteArray &content);

} // namespace nivora::test

// A main() for QtTest classes that need their own namespaces. Not being root
// is a failure, never a skip: these tests must run wherever the suite runs.
#define NIVORA_NAMESPACE_TEST_MAIN(TestObject)                                             \
    int main(int argc, char *argv[])                                                       \
    {                                                                                      \
        const QString error = nivora::test::enterPrivateNamespaces();                      \
        if (!error.isEmpty()) {                                                            \
            std::fprintf(stderr, "FAIL: cannot make private namespaces (run as root): %s\n", \
                         qPrintable(error));                                               \
            return 1;                                                                      \
        }                                                                                  \
        QCoreApplication app(argc, argv);                                                  \
        TestObject tc;                                                                     \
        QTEST_SET_MAIN_SOURCE_PATH                                                         \
        return QTest::qExec(&tc, argc, argv);                                              \
    }
