// SPDX-License-Identifier: MIT
#include "window_machine.h"

#include "dial_fixture.h"
#include "netns_sandbox.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdio>
#include <sys/mount.h>

using namespace Qt::StringLiterals;

namespace nivora::test {

namespace {

// Gives a window test a network and mounts of its own. enterWindowNamespaces() has to succeed
// before setUpWindowMachine() runs, because the mounts, addresses and routes would otherwise land
// on the real machine. An ip command that fails is only reported on stderr, and the setup goes on.
void ipOrSay(const QStringList &args)
{
    if (test::runProgram(u"ip"_s, args) != 0)
        std::fprintf(stderr, "ip %s failed\n", qPrintable(args.join(u' ')));
}

} // namespace

QString enterWindowNamespaces()
{
    const QString error = test::enterPrivateNamespaces();
    if (!error.isEmpty())
        return error;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    return {};
}

void setUpWindowMachine(const QTemporaryDir &home, const QByteArray &resolvConf)
{
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(u"config"_s)));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(u"data"_s)));
    ::mount("tmpfs", "/var/lib", "tmpfs", 0, "mode=0755");
    test::bindFile(u"/etc/resolv.conf"_s, resolvConf);
    test::bindStandinOverPppd();
    ipOrSay({u"link"_s, u"add"_s, u"lan0"_s, u"type"_s, u"veth"_s, u"peer"_s, u"name"_s, u"lan1"_s});
    ipOrSay({u"addr"_s, u"add"_s, u"10.200.0.10/24"_s, u"dev"_s, u"lan0"_s});
    ipOrSay({u"link"_s, u"set"_s, u"lan0"_s, u"up"_s});
    // One end of a veth pair has carrier only while the other is up too.
    ipOrSay({u"link"_s, u"set"_s, u"lan1"_s, u"up"_s});
    // No interface here holds the gateway's address, so nothing would answer ARP for it; the
    // permanent entry takes the place of that answer.
    ipOrSay({u"neigh"_s, u"add"_s, u"10.200.0.1"_s, u"lladdr"_s, u"02:00:5e:00:00:01"_s, u"dev"_s, u"lan0"_s, u"nud"_s,
        u"permanent"_s});
    ipOrSay({u"route"_s, u"add"_s, u"default"_s, u"via"_s, u"10.200.0.1"_s, u"dev"_s, u"lan0"_s});
    test::writeStandinRules("*\tup\t10.64.0.2 10.64.0.1 10.64.0.53\n");
}

} // namespace nivora::test
