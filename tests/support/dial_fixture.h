// SPDX-License-Identifier: MIT
// Dials on a kernel without PPP: the pppd stand-in (a test fixture that
// follows pppd's observable contract), its rules, and ways to see which
// dial processes are left.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

class QProcess;

#include <sys/types.h>

namespace nivora::test {

// Beside the test executables.
QString standinProgram();
QString hookProgram();
QString helperProgram();

// The stand-in's rules: lines of "USER<TAB>ACTION<TAB>ARGS", "*" for anyone.
// Written into the private /run of the test's namespaces.
void writeStandinRules(const QByteArray &rules);
// Every call the stand-in had so far, one line each.
QByteArray standinCalls();
// One field ("user", "password", "linkname", ...) of each call of a dial,
// in order (the server side of an L2TP pair is left out).
QStringList standinCallField(const QString &field);
// A yes/no field ("require_mppe", "usepeerdns", ...) of each call of a dial.
QList<bool> standinCallFlag(const QString &field);

// Puts the stand-in at /usr/sbin/pppd for this mount namespace (xl2tpd
// starts pppd by that path). Returns an error text, empty on success.
QString bindStandinOverPppd();

// A LAN interface with an address: without one besides loopback, the
// resolver refuses even numeric addresses (AI_ADDRCONFIG), and pptp with it.
void makeLan();

// The L2TP server of mode-2 tests: a real xl2tpd on UDP 1701 of every
// address (loopback ones included) handing out 10.64.0.2 onwards, its files
// under /run/nivora-test/lns. Its pppd is the stand-in in server role.
// False when it does not come up.
bool startL2tpServer(QProcess &lns);
void stopL2tpServer(QProcess &lns);

// Processes whose command line names a dial entry's options file: pppd (or
// the stand-in) of a dial. Zombies do not count.
QList<pid_t> dialProcesses();
// Processes whose command line contains `needle`.
QList<pid_t> processesWith(const QByteArray &needle);

} // namespace nivora::test
