// SPDX-License-Identifier: MIT
// Generated options files read by the real pppd: `pppd file F dryrun` parses
// everything, prints the options in effect into the logfile and exits 0.
// pppd refuses to start without /dev/ppp, which this kernel lacks, so the
// test runs in its own mount namespace with a /dev of its own in which
// /dev/ppp is an empty regular file; the host's /dev is never touched.
#include "hostile_credentials.h"
#include "netns_sandbox.h"
#include "ppp_options.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

using namespace nivora::dial;
using namespace Qt::StringLiterals;

namespace {

const QString Pppd = u"/usr/sbin/pppd"_s;

QString errnoText(const QString &what) { return what + u": "_s + QString::fromLocal8Bit(std::strerror(errno)); }

QByteArray path8(const QString &p) { return QFile::encodeName(p); }

// A /dev for this mount namespace only: a tmpfs with the few devices pppd
// and QProcess use bound in from the real /dev, a devpts instance of its own
// and an empty regular file as /dev/ppp, bound over /dev.
QString makePrivateDev(const QString &dir)
{
    const QString dev = dir + u"/dev"_s;
    if (!QDir().mkpath(dev))
        return u"cannot make "_s + dev;
    if (::mount("tmpfs", path8(dev).constData(), "tmpfs", MS_NOSUID, "mode=0755") != 0)
        return errnoText(u"tmpfs for /dev"_s);
    for (const char *name : {"null", "zero", "full", "random", "urandom", "tty"}) {
        const QByteArray target = path8(dev) + '/' + name;
        const int fd = ::open(target.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0)
            return errnoText(QString::fromLatin1(target));
        ::close(fd);
        if (::mount(QByteArray(QByteArray("/dev/") + name).constData(), target.constData(), nullptr, MS_BIND, nullptr) != 0)
            return errnoText(u"bind /dev/"_s + QLatin1StringView(name));
    }
    const QByteArray pts = path8(dev + u"/pts"_s);
    if (::mkdir(pts.constData(), 0755) != 0
        || ::mount("devpts", pts.constData(), "devpts", MS_NOSUID | MS_NOEXEC, "newinstance,ptmxmode=0666,mode=0620")
            != 0)
        return errnoText(u"devpts"_s);
    if (::symlink("pts/ptmx", path8(dev + u"/ptmx"_s).constData()) != 0
        || ::symlink("/proc/self/fd", path8(dev + u"/fd"_s).constData()) != 0)
        return errnoText(u"symlinks in /dev"_s);
    QFile ppp(dev + u"/ppp"_s);
    if (!ppp.open(QIODevice::WriteOnly))
        return u"cannot make the empty /dev/ppp"_s;
    ppp.close();
    if (::mount(path8(dev).constData(), "/dev", nullptr, MS_BIND | MS_REC, nullptr) != 0)
        return errnoText(u"bind over /dev"_s);
    return {};
}

// pppd prints string options with its %q format: \ and " escaped, control
// bytes and 0x80-0x9f as \t, \n, \b, \f or \xHH. An escape cut off at the
// end (pppd cuts printed lines at 255 bytes) is dropped.
QByteArray unprint(const QByteArray &printed)
{
    QByteArray out;
    for (qsizetype i = 0; i < printed.size(); ++i) {
        const char c = printed[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        if (i + 1 >= printed.size())
            break;
        const char e = printed[++i];
        switch (e) {
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'x': {
            if (i + 2 >= printed.size())
                return out;
            out += char(printed.mid(i + 1, 2).toInt(nullptr, 16));
            i += 2;
            break;
        }
        default: out += e;
        }
    }
    return out;
}

struct Effective
{
    QByteArray value;
    QByteArray source; // "(from ...)"; empty when pppd cut the line
};

// "pppd options in effect:" and then one "name value\t\t# (from F)" line
// per option.
QMap<QByteArray, Effective> optionsInEffect(const QByteArray &log)
{
    QMap<QByteArray, Effective> options;
    const qsizetype start = log.indexOf("pppd options in effect:\n");
    if (start < 0)
        return options;
    const QByteArray marker = "\t\t# (from ";
    for (const QByteArray &line : log.mid(start).split('\n').mid(1)) {
        const qsizetype at = line.indexOf(marker);
        const QByteArray body = at < 0 ? line : line.left(at);
        if (body.isEmpty())
            continue;
        const qsizetype blank = body.indexOf(' ');
        Effective e;
        e.value = blank < 0 ? QByteArray() : body.mid(blank + 1);
        if (at >= 0)
            e.source = line.mid(at + marker.size()).chopped(1);
        options.insert(blank < 0 ? body : body.left(blank), e);
    }
    return options;
}

} // namespace

Q_DECLARE_METATYPE(Strategy)

class TestPppdParser : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void generatedFileParses_data();
    void generatedFileParses();
    void brokenQuotingIsCaught();
    void cleanupTestCase();

private:
    // pppd's exit code; its output in `output`, its logfile in `log`.
    int dryrun(const QStringList &args, QByteArray *output, QByteArray *log);

    QTemporaryDir m_dir {u"/run/tst_pppd_parser-XXXXXX"_s};
    int m_ptyMaster = -1;
    QString m_ptySlave;
};

void TestPppdParser::initTestCase()
{
    QVERIFY2(::geteuid() == 0, "needs root");
    QVERIFY2(QFileInfo(Pppd).isExecutable(), "pppd (Debian package ppp) is not installed");
    QVERIFY(m_dir.isValid());
    const QString error = makePrivateDev(m_dir.path());
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(QFileInfo(u"/dev/ppp"_s).isFile());
    // Debian's /etc/ppp/options says "lock".
    QVERIFY(QDir().mkpath(u"/run/lock"_s));

    // xl2tpd without kernel L2TP hands pppd the slave of a pty.
    m_ptyMaster = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    QVERIFY2(m_ptyMaster >= 0, "no pty");
    QVERIFY(::grantpt(m_ptyMaster) == 0 && ::unlockpt(m_ptyMaster) == 0);
    m_ptySlave = QString::fromLocal8Bit(::ptsname(m_ptyMaster));
}

int TestPppdParser::dryrun(const QStringList &args, QByteArray *output, QByteArray *log)
{
    const QString logFile = m_dir.filePath(u"ppp.log"_s);
    QFile::remove(logFile);
    QProcess pppd;
    pppd.setProcessChannelMode(QProcess::MergedChannels);
    pppd.setStandardInputFile(QProcess::nullDevice());
    pppd.start(Pppd, args + QStringList {u"dryrun"_s});
    if (!pppd.waitForFinished(30000)) {
        pppd.kill();
        pppd.waitForFinished();
        return -1;
    }
    *output = pppd.readAll();
    QFile file(logFile);
    *log = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    return pppd.exitStatus() == QProcess::NormalExit ? pppd.exitCode() : -1;
}

void TestPppdParser::generatedFileParses_data()
{
    QTest::addColumn<Strategy>("mode");
    QTest::addColumn<QString>("credential");
    QTest::addColumn<bool>("encryption");
    QTest::newRow("mode 1, encryption required") << Strategy::PptpFirst << u"alice"_s << true;
    QTest::newRow("mode 2, encryption required") << Strategy::L2tpOnly << u"alice"_s << true;
    // The file's syntax is the same in both modes; mode 2 differs in the
    // command line and in having no pty (and each run there takes pppd a
    // second: it drops DTR on the tty and waits).
    const QByteArrayList inMode2 {"option injection", "trailing backslash", "unicode"};
    for (const auto &[name, value] : nivora::test::hostileCredentials()) {
        QTest::addRow("mode 1, %s", name) << Strategy::PptpFirst << value << false;
        if (inMode2.contains(name))
            QTest::addRow("mode 2, %s", name) << Strategy::L2tpOnly << value << false;
    }
}

void TestPppdParser::generatedFileParses()
{
    QFETCH(Strategy, mode);
    QFETCH(QString, credential);
    QFETCH(bool, encryption);

    PppOptionsInput in;
    in.entryName = u"vpn-1"_s;
    in.props.strategy = mode;
    in.props.requireDataEncryption = encryption;
    in.credentials = {credential, credential};
    in.serverAddress = u"203.0.113.7"_s;
    in.pptpProgram = u"/usr/sbin/pptp"_s;
    in.hookProgram = u"/usr/libexec/nivora/nivora-ppp-hook"_s;
    in.logFile = m_dir.filePath(u"ppp.log"_s);
    const GeneratedFile file = pppOptions(in);
    QVERIFY2(file.error.isEmpty(), qPrintable(file.error));
    const QString optionsFile = m_dir.filePath(u"options"_s);
    QFile out(optionsFile);
    QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(file.text);
    out.close();

    // Mode 2 as xl2tpd (without kernel L2TP) starts pppd.
    const QStringList args = mode == Strategy::PptpFirst
        ? QStringList {u"file"_s, optionsFile}
        : QStringList {m_ptySlave, u"passive"_s, u"nodetach"_s, u":"_s, u"file"_s, optionsFile};
    QByteArray output;
    QByteArray log;
    QCOMPARE(dryrun(args, &output, &log), 0);
    // Not even a warning (a quoted word running to the end of the file
    // would be one).
    QCOMPARE(output, QByteArray());
    const QMap<QByteArray, Effective> options = optionsInEffect(log);
    QVERIFY2(!options.isEmpty(), log.constData());

    // The user name as pppd holds it. pppd cuts the printed line at 255
    // bytes: a longer one shows only its beginning.
    const Effective user = options.value("user");
    const QByteArray expected = credential.toUtf8();
    if (user.source.isEmpty()) {
        QVERIFY2(!user.value.isEmpty() && expected.startsWith(unprint(user.value)), user.value.constData());
        QVERIFY(user.value.size() > 200);
    } else {
        QCOMPARE(unprint(user.value), expected);
        QCOMPARE(user.source, path8(optionsFile));
    }
    // dryrun never prints a password.
    QCOMPARE(options.value("password").value, "??????");

    // Every option after the credentials took effect: none was swallowed.
    const QMap<QByteArray, QByteArray> withValues {
        {"linkname", "vpn-1"},
        {"ipparam", "vpn-1"},
        {"maxfail", "1"},
        {"ip-up-script", "/usr/libexec/nivora/nivora-ppp-hook"},
        {"ip-down-script", "/usr/libexec/nivora/nivora-ppp-hook"},
        {"logfile", path8(in.logFile)},
        {"lcp-echo-interval", "10"},
        {"lcp-echo-failure", "3"},
    };
    for (auto it = withValues.begin(); it != withValues.end(); ++it) {
        QVERIFY2(options.contains(it.key()), it.key().constData());
        QCOMPARE(options.value(it.key()).value, it.value());
    }
    QByteArrayList flags {"noauth", "refuse-eap", "nodefaultroute", "noreplacedefaultroute", "nopersist",
                          "usepeerdns", "noipv6", "nobsdcomp", "nodeflate"};
    if (encryption)
        flags << "require-mppe-128" << "refuse-pap" << "refuse-chap";
    for (const QByteArray &flag : std::as_const(flags)) {
        QVERIFY2(options.contains(flag), flag.constData());
        QCOMPARE(options.value(flag).source, path8(optionsFile));
    }
    // Debian's /etc/ppp/options says "auth"; ours wins.
    QVERIFY(!options.contains("auth"));

    if (mode == Strategy::PptpFirst) {
        QCOMPARE(options.value("pty").value,
                 "/usr/sbin/pptp 203.0.113.7 --nolaunchpppd --nohostroute --loglevel 1 --logstring vpn-1");
    } else {
        QVERIFY(!options.contains("pty"));
    }
}

void TestPppdParser::cleanupTestCase()
{
    if (m_ptyMaster >= 0)
        ::close(m_ptyMaster);
    // Let the temporary directory go: nothing may stay mounted in it.
    ::umount2("/dev", MNT_DETACH);
    ::umount2(path8(m_dir.filePath(u"dev"_s)).constData(), MNT_DETACH);
}

// The check above can fail: a value written without quoting is two words,
// and pppd stops at the second.
void TestPppdParser::brokenQuotingIsCaught()
{
    const QString optionsFile = m_dir.filePath(u"broken"_s);
    QFile out(optionsFile);
    QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write("noauth\nuser alice smith\nlogfile " + path8(m_dir.filePath(u"ppp.log"_s)) + "\n");
    out.close();
    QByteArray output;
    QByteArray log;
    QCOMPARE(dryrun({u"file"_s, optionsFile}, &output, &log), 2);
    QVERIFY2(output.contains("unrecognized option 'smith'"), output.constData());
}

NIVORA_NAMESPACE_TEST_MAIN(TestPppdParser)
#include "tst_pppd_parser.moc"
