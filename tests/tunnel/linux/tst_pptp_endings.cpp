// SPDX-License-Identifier: MIT
// The generated pty command run as pppd runs it (/bin/sh -c, stdin and
// stdout on the tty, stderr into pppd's log), with the real pptp against
// servers that are not there, inside a network namespace of the test's own.
// What pptp writes must read as the classic "server unreachable".
#include "dial_errors.h"
#include "netns_sandbox.h"
#include "ppp_options.h"
#include "pppd_words.h"

#include <QFileInfo>
#include <QProcess>
#include <QTest>

using namespace nivora::dial;
using namespace Qt::StringLiterals;

namespace {

const QString Pptp = u"/usr/sbin/pptp"_s;

QByteArray ptyCommand(const QString &server)
{
    PppOptionsInput in;
    in.entryName = u"vpn-1"_s;
    in.credentials = {u"alice"_s, u"secret"_s};
    in.serverAddress = server;
    in.pptpProgram = Pptp;
    in.hookProgram = u"/usr/libexec/nivora/nivora-ppp-hook"_s;
    in.logFile = u"/run/nivora/vpn-1/ppp.log"_s;
    const GeneratedFile file = pppOptions(in);
    for (const auto &[option, value] : nivora::test::pppdOptions(nivora::test::pppdWords(file.text).words))
        if (option == "pty")
            return value;
    return {};
}

} // namespace

class TestPptpEndings : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void controlConnectionFails_data();
    void controlConnectionFails();
};

void TestPptpEndings::initTestCase()
{
    QVERIFY2(QFileInfo(Pptp).isExecutable(), "pptp (Debian package pptp-linux) is not installed");
    // A LAN with an address: pptp resolves the server with AI_ADDRCONFIG,
    // which finds nothing while only loopback has one.
    using nivora::test::ip;
    ip({u"link"_s, u"add"_s, u"lan0"_s, u"type"_s, u"veth"_s, u"peer"_s, u"name"_s, u"lan1"_s});
    ip({u"addr"_s, u"add"_s, u"192.0.2.10/24"_s, u"dev"_s, u"lan0"_s});
    ip({u"link"_s, u"set"_s, u"lan0"_s, u"up"_s});
    ip({u"link"_s, u"set"_s, u"lan1"_s, u"up"_s});
}

void TestPptpEndings::controlConnectionFails_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QByteArray>("reason");
    // Our own address: the kernel answers the SYN to TCP 1723 with a reset.
    QTest::newRow("nothing listening") << u"192.0.2.10"_s << QByteArray("connect: Connection refused");
    // Nobody answers ARP on the LAN.
    QTest::newRow("no host at the address") << u"192.0.2.99"_s << QByteArray("connect: No route to host");
}

void TestPptpEndings::controlConnectionFails()
{
    QFETCH(QString, server);
    QFETCH(QByteArray, reason);
    const QByteArray command = ptyCommand(server);
    QVERIFY(!command.isEmpty());

    QProcess pptp;
    pptp.setStandardInputFile(QProcess::nullDevice());
    pptp.setStandardOutputFile(QProcess::nullDevice());
    pptp.start(u"/bin/sh"_s, {u"-c"_s, QString::fromLatin1(command)});
    QVERIFY(pptp.waitForFinished(60000));
    QCOMPARE(pptp.exitStatus(), QProcess::NormalExit);
    QVERIFY(pptp.exitCode() != 0);
    const QByteArray stderrText = pptp.readAllStandardError();

    // Every line is marked with the entry's name (--logstring), and the
    // reason and the failed control connection are there.
    const QByteArrayList lines = stderrText.trimmed().split('\n');
    QVERIFY2(lines.size() >= 2, stderrText.constData());
    for (const QByteArray &line : lines)
        QVERIFY2(line.startsWith("vpn-1 "), line.constData());
    QVERIFY2(stderrText.contains(reason), stderrText.constData());
    const QByteArray noControl = "Could not open control connection to " + server.toLatin1();
    QVERIFY2(stderrText.contains(noControl), stderrText.constData());

    // pppd then sees the pty close: "Modem hangup", exit 16.
    DialEnding ending;
    ending.mode = Strategy::PptpFirst;
    ending.pppdExit = 16;
    ending.pppdLog = QString::fromUtf8(stderrText) + u"Modem hangup\n"_s;
    QCOMPARE(dialErrorFor(ending), ErrorServerUnreachable);
    QVERIFY2(endingDetail(ending).endsWith(QString::fromLatin1(noControl)), qPrintable(endingDetail(ending)));
}

NIVORA_NAMESPACE_TEST_MAIN(TestPptpEndings)
#include "tst_pptp_endings.moc"
