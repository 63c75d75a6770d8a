// SPDX-License-Identifier: MIT
// The real xl2tpd with the generated configuration, spoken to through its
// control FIFO with the generated commands, inside a network namespace of
// the test's own.
#include "dial_errors.h"
#include "netns_sandbox.h"
#include "ppp_options.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace nivora::dial;
using namespace Qt::StringLiterals;

namespace {

const QString Xl2tpd = u"/usr/sbin/xl2tpd"_s;

QByteArray path8(const QString &p) { return QFile::encodeName(p); }

} // namespace

class TestXl2tpdControl : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void listensOnAnEphemeralPort();
    void lacLifecycle();
    void unknownSettingIsRefused();
    void unansweredCallIsServerUnreachable();
    void cleanupTestCase();

private:
    // A result FIFO name not used before: xl2tpd removes the FIFO of a
    // command only after it has answered, and would remove a new FIFO made
    // under the same name in that moment.
    QString result();
    // Sends one command and returns xl2tpd's answer ("" when it wrote none).
    QByteArray send(const QByteArray &command);
    QString output();

    QTemporaryDir m_dir {u"/run/tst_xl2tpd_control-XXXXXX"_s};
    QProcess m_xl2tpd;
    QByteArray m_output;
    int m_results = 0;
    QString m_options;
};

void TestXl2tpdControl::initTestCase()
{
    QVERIFY2(QFileInfo(Xl2tpd).isExecutable(), "xl2tpd is not installed");
    QVERIFY(m_dir.isValid());
    m_options = m_dir.filePath(u"options"_s);
    QVERIFY(m_options.size() <= Xl2tpdPathMax);
    QFile options(m_options);
    QVERIFY(options.open(QIODevice::WriteOnly));
    options.write("noauth\n");
    options.close();

    const GeneratedFile config = xl2tpdConfig();
    QVERIFY(config.error.isEmpty());
    QFile file(m_dir.filePath(u"xl2tpd.conf"_s));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Fewer retransmissions than the default five: an unanswered call gives
    // up after seconds instead of half a minute, with the same line.
    file.write(config.text + "max retries = 2\n");
    file.close();

    const QString control = m_dir.filePath(u"control"_s);
    m_xl2tpd.setProcessChannelMode(QProcess::MergedChannels);
    m_xl2tpd.start(Xl2tpd, {u"-D"_s, u"-c"_s, file.fileName(), u"-C"_s, control, u"-p"_s, m_dir.filePath(u"pid"_s)});
    QVERIFY(m_xl2tpd.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(control).exists() && output().contains(u"Listening on IP address"_s), 10000);
}

QString TestXl2tpdControl::output()
{
    m_output += m_xl2tpd.readAll();
    return QString::fromUtf8(m_output);
}

QString TestXl2tpdControl::result() { return m_dir.filePath(u"result-%1"_s.arg(++m_results)); }

QByteArray TestXl2tpdControl::send(const QByteArray &command)
{
    // The answer FIFO is opened for reading before the command goes out:
    // xl2tpd opens it for writing and would block without a reader.
    const QByteArray result = command.mid(1, command.indexOf(' ') - 1);
    if (!command.startsWith('@') || ::mkfifo(result.constData(), 0600) != 0)
        return "<no result FIFO>";
    const int in = ::open(result.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const int out = ::open(path8(m_dir.filePath(u"control"_s)).constData(), O_WRONLY | O_CLOEXEC);
    if (in < 0 || out < 0 || ::write(out, command.constData(), size_t(command.size())) != command.size()) {
        ::close(in);
        ::close(out);
        return "<control FIFO failed>";
    }
    ::close(out);

    QByteArray answer;
    QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        pollfd p {in, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        char buf[512];
        const ssize_t n = ::read(in, buf, sizeof buf);
        if (n > 0)
            answer.append(buf, n);
        else if (n == 0 && (p.revents & POLLHUP))
            break; // xl2tpd has closed it
    }
    ::close(in);
    return answer;
}

void TestXl2tpdControl::listensOnAnEphemeralPort()
{
    static const QRegularExpression listening(uR"(Listening on IP address 0\.0\.0\.0, port (\d+))"_s);
    const QRegularExpressionMatch m = listening.match(output());
    QVERIFY2(m.hasMatch(), qPrintable(output()));
    const int port = m.captured(1).toInt();
    QVERIFY(port > 0);
    QVERIFY(port != 1701);
}

void TestXl2tpdControl::lacLifecycle()
{
    const GeneratedFile add = lacAddCommand(result(), u"vpn-1"_s, u"127.0.0.1"_s, m_options);
    QVERIFY2(add.error.isEmpty(), qPrintable(add.error));
    QCOMPARE(send(add.text), "00 OK\n");
    // An existing LAC is left as it is, without an answer.
    QCOMPARE(send(lacAddCommand(result(), u"vpn-1"_s, u"127.0.0.1"_s, m_options).text), "");
    QCOMPARE(send(lacCommand(result(), 'd', u"vpn-1"_s)), "01 Session 'vpn-1' not up\n");
    QCOMPARE(send(lacCommand(result(), 'r', u"vpn-1"_s)), "00 OK\n");
    QCOMPARE(send(lacCommand(result(), 'r', u"vpn-1"_s)), "01 No such tunnel 'vpn-1'\n");
}

// "00 OK" above means every setting was understood: one xl2tpd does not
// know is refused.
void TestXl2tpdControl::unknownSettingIsRefused()
{
    QByteArray add = lacAddCommand(result(), u"vpn-2"_s, u"127.0.0.1"_s, m_options).text;
    add.replace(";ppp debug=no", ";ppp debugging=no");
    QCOMPARE(send(add), "03 Configuration parse error\n");
}

void TestXl2tpdControl::unansweredCallIsServerUnreachable()
{
    // Nothing answers on 127.0.0.1:1701 in this namespace.
    const qsizetype from = output().size();
    QCOMPARE(send(lacAddCommand(result(), u"vpn-3"_s, u"127.0.0.1"_s, m_options).text), "00 OK\n");
    QCOMPARE(send(lacCommand(result(), 'c', u"vpn-3"_s)), "00 OK\n");
    QTRY_VERIFY_WITH_TIMEOUT(output().mid(from).contains(u"Maximum retries exceeded"_s), 60000);

    DialEnding ending;
    ending.mode = Strategy::L2tpOnly;
    ending.pppdStarted = false;
    ending.xl2tpdLog = output().mid(from);
    QCOMPARE(dialErrorFor(ending), ErrorServerUnreachable);
    QVERIFY2(endingDetail(ending).contains(u"Maximum retries exceeded for tunnel"_s), qPrintable(ending.xl2tpdLog));
    QCOMPARE(send(lacCommand(result(), 'r', u"vpn-3"_s)), "00 OK\n");
}

void TestXl2tpdControl::cleanupTestCase()
{
    if (m_xl2tpd.state() == QProcess::NotRunning)
        return;
    // SIGINT: xl2tpd closes its tunnels and removes its files.
    ::kill(pid_t(m_xl2tpd.processId()), SIGINT);
    if (!m_xl2tpd.waitForFinished(5000)) {
        m_xl2tpd.kill();
        m_xl2tpd.waitForFinished();
    }
}

NIVORA_NAMESPACE_TEST_MAIN(TestXl2tpdControl)
#include "tst_xl2tpd_control.moc"
