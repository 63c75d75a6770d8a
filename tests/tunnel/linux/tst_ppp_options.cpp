// SPDX-License-Identifier: MIT
#include "hostile_credentials.h"
#include "ppp_options.h"
#include "pppd_words.h"

#include <QMap>
#include <QSet>
#include <QTest>

#include <functional>

using namespace nivora::dial;
using namespace nivora::test;
using namespace Qt::StringLiterals;

namespace {

using Options = QList<QPair<QByteArray, QByteArray>>;
using Change = std::function<void(PppOptionsInput &)>;

PppOptionsInput entry(Strategy mode = Strategy::PptpFirst)
{
    PppOptionsInput in;
    in.entryName = u"vpn-1"_s;
    in.props.strategy = mode;
    in.props.localPhoneNumber = u"203.0.113.7"_s;
    in.credentials = {u"alice"_s, u"secret"_s};
    in.serverAddress = u"203.0.113.7"_s;
    in.pptpProgram = u"/usr/sbin/pptp"_s;
    in.hookProgram = u"/usr/libexec/nivora/nivora-ppp-hook"_s;
    in.logFile = u"/run/nivora/entries/vpn-1/ppp.log"_s;
    return in;
}

// The file as pppd reads it; fails the test when it was refused or a quote
// runs away.
Options readBack(const GeneratedFile &file)
{
    if (!file.error.isEmpty())
        qWarning().noquote() << "refused:" << file.error;
    const PppdWords words = pppdWords(file.text);
    if (words.quoteRunsToEnd)
        qWarning() << "a quoted word runs to the end of the file";
    return file.error.isEmpty() && !words.quoteRunsToEnd ? pppdOptions(words.words) : Options();
}

QByteArray argument(const Options &options, const QByteArray &name)
{
    QByteArrayList found;
    for (const auto &[option, value] : options)
        if (option == name)
            found << value;
    return found.size() == 1 ? found.first() : QByteArray("<" + QByteArray::number(found.size()) + " times>");
}

QSet<QByteArray> names(const Options &options)
{
    QSet<QByteArray> set;
    for (const auto &option : options)
        set.insert(option.first);
    return set;
}

const QSet<QByteArray> AuthOptions {"require-mppe-128", "refuse-pap", "refuse-chap", "refuse-mschap",
                                    "refuse-mschap-v2"};

// xl2tpd's reading of a control command: "@FIFO VERB NAME rest", the rest
// split at ';' into trimmed "key=value" settings.
struct ControlCommand
{
    QByteArray fifo;
    QByteArray verb;
    QByteArray name;
    QMap<QByteArray, QByteArray> settings;
    bool wellFormed = false;
};

ControlCommand parseControl(QByteArray text)
{
    ControlCommand c;
    if (!text.endsWith('\n') || !text.startsWith('@'))
        return c;
    text.chop(1);
    const QByteArrayList head = text.mid(1).split(' ');
    if (head.size() < 3)
        return c;
    c.fifo = head[0];
    c.verb = head[1];
    c.name = head[2];
    const QByteArray rest = text.mid(1 + c.fifo.size() + 1 + c.verb.size() + 1 + c.name.size());
    if (!rest.isEmpty()) {
        if (!rest.startsWith(' '))
            return c;
        for (const QByteArray &setting : rest.mid(1).split(';')) {
            const qsizetype eq = setting.indexOf('=');
            if (setting.trimmed().isEmpty() || eq < 0)
                return c;
            c.settings.insert(setting.left(eq).trimmed(), setting.mid(eq + 1).trimmed());
        }
    }
    c.wellFormed = true;
    return c;
}

} // namespace

Q_DECLARE_METATYPE(Change)
Q_DECLARE_METATYPE(Strategy)

class TestPppOptions : public QObject
{
    Q_OBJECT
private slots:
    void credentialsComeBackExactly_data();
    void credentialsComeBackExactly();
    void refusesEntry_data();
    void refusesEntry();
    void authentication_data();
    void authentication();
    void compression_data();
    void compression();
    void linkAndProcessOptions_data();
    void linkAndProcessOptions();
    void pptpCommand();
    void safePaths_data();
    void safePaths();
    void xl2tpdConfigHasOnlyGlobalSettings();
    void lacAddCommand();
    void lacAddRefuses_data();
    void lacAddRefuses();
    void lacCommands_data();
    void lacCommands();
};

void TestPppOptions::credentialsComeBackExactly_data()
{
    QTest::addColumn<QString>("value");
    for (const auto &[name, value] : hostileCredentials())
        QTest::newRow(name) << value;
}

void TestPppOptions::credentialsComeBackExactly()
{
    QFETCH(QString, value);
    for (const Strategy mode : {Strategy::PptpFirst, Strategy::L2tpOnly}) {
        PppOptionsInput in = entry(mode);
        in.credentials = {value, value};
        const Options options = readBack(pppOptions(in));
        QVERIFY(!options.isEmpty());
        QCOMPARE(argument(options, "user"), value.toUtf8());
        QCOMPARE(argument(options, "password"), value.toUtf8());

        // Nothing else changed: no word leaked out of the quotes and no
        // option was swallowed into them.
        Options rest = options;
        rest.removeIf([](const auto &o) { return o.first == "user" || o.first == "password"; });
        Options expected = readBack(pppOptions(entry(mode)));
        expected.removeIf([](const auto &o) { return o.first == "user" || o.first == "password"; });
        QCOMPARE(rest, expected);
    }
}

void TestPppOptions::refusesEntry_data()
{
    QTest::addColumn<Change>("change");
    auto user = [](QString v) { return Change([v](PppOptionsInput &in) { in.credentials.userName = v; }); };
    auto password = [](QString v) { return Change([v](PppOptionsInput &in) { in.credentials.password = v; }); };
    auto name = [](QString v) { return Change([v](PppOptionsInput &in) { in.entryName = v; }); };
    auto server = [](QString v) { return Change([v](PppOptionsInput &in) { in.serverAddress = v; }); };
    auto l2tpServer = [](QString v) {
        return Change([v](PppOptionsInput &in) {
            in.props.strategy = Strategy::L2tpOnly;
            in.serverAddress = v;
        });
    };
    auto pptp = [](QString v) { return Change([v](PppOptionsInput &in) { in.pptpProgram = v; }); };
    auto hook = [](QString v) { return Change([v](PppOptionsInput &in) { in.hookProgram = v; }); };
    auto log = [](QString v) { return Change([v](PppOptionsInput &in) { in.logFile = v; }); };
    auto props = [](std::function<void(EntryProperties &)> f) {
        return Change([f](PppOptionsInput &in) { f(in.props); });
    };

    QTest::newRow("user with NUL") << user(u"a"_s + QChar(0) + u"b"_s);
    QTest::newRow("user with newline") << user(u"a\nb"_s);
    QTest::newRow("user with carriage return") << user(u"a\rb"_s);
    QTest::newRow("user with tab") << user(u"a\tb"_s);
    QTest::newRow("user with escape") << user(u"a\x1b[0m"_s);
    QTest::newRow("user with DEL") << user(u"a\x7f"_s);
    QTest::newRow("user with C1 control") << user(u"a"_s + QChar(0x85));
    QTest::newRow("user of 256 bytes") << user(QString(256, u'a'));
    QTest::newRow("user of 257 bytes of CJK") << user(QString(85, QChar(0x6587)) + u"ab"_s);
    QTest::newRow("user with a lone surrogate") << user(u"a"_s + QChar(0xd800));
    QTest::newRow("empty user") << user(QString());
    QTest::newRow("password with newline") << password(u"pw\nnoauth"_s);
    QTest::newRow("password with NUL") << password(QString(1, QChar(0)));
    QTest::newRow("password of 256 bytes") << password(QString(256, u'p'));

    QTest::newRow("name ../x") << name(u"../x"_s);
    QTest::newRow("name with blank") << name(u"a b"_s);
    QTest::newRow("name of 33 characters") << name(QString(33, u'n'));
    QTest::newRow("empty name") << name(QString());
    QTest::newRow("name with semicolon") << name(u"vpn;id"_s);
    QTest::newRow("name with non-ASCII letter") << name(u"vpné"_s);

    QTest::newRow("server with command") << server(u"1.2.3.4;id"_s);
    QTest::newRow("server host name") << server(u"host.example"_s);
    QTest::newRow("server leading zero") << server(u"01.2.3.4"_s);
    QTest::newRow("server three parts") << server(u"1.2.3"_s);
    QTest::newRow("server five parts") << server(u"1.2.3.4.5"_s);
    QTest::newRow("server 0.0.0.0") << server(u"0.0.0.0"_s);
    QTest::newRow("server broadcast") << server(u"255.255.255.255"_s);
    QTest::newRow("server multicast") << server(u"224.0.0.1"_s);
    QTest::newRow("server part over 255") << server(u"1.2.3.256"_s);
    QTest::newRow("server with trailing blank") << server(u"1.2.3.4 "_s);
    QTest::newRow("server option") << server(u"--help"_s);
    QTest::newRow("empty server") << server(QString());
    QTest::newRow("mode 2 server host name") << l2tpServer(u"host.example"_s);

    QTest::newRow("pptp relative") << pptp(u"pptp"_s);
    QTest::newRow("pptp with command") << pptp(u"/usr/sbin/pptp;id"_s);
    QTest::newRow("pptp with blank") << pptp(u"/usr/sbin/pptp --x"_s);
    QTest::newRow("pptp with ..") << pptp(u"/usr/sbin/../../bin/sh"_s);
    QTest::newRow("pptp with //") << pptp(u"/usr//sbin/pptp"_s);
    QTest::newRow("pptp too long for a pppd word") << pptp(u"/"_s + QString(1000, u'p'));
    QTest::newRow("hook relative") << hook(u"hooks/up"_s);
    QTest::newRow("hook with quote") << hook(u"/usr/lib/a\"b"_s);
    QTest::newRow("empty hook") << hook(QString());
    QTest::newRow("log with substitution") << log(u"/tmp/$(id)"_s);
    QTest::newRow("log with newline") << log(u"/tmp/x\nnoauth"_s);
    QTest::newRow("log with non-ASCII") << log(u"/tmp/é"_s);

    QTest::newRow("encryption with PAP only") << props([](EntryProperties &p) {
        p.requireDataEncryption = true;
        p.requirePap = true;
    });
    QTest::newRow("encryption with PAP and CHAP") << props([](EntryProperties &p) {
        p.requireDataEncryption = true;
        p.requirePap = true;
        p.requireChap = true;
    });
    QTest::newRow("unknown tunnel kind") << props([](EntryProperties &p) { p.strategy = static_cast<Strategy>(3); });
}

void TestPppOptions::refusesEntry()
{
    QFETCH(Change, change);
    PppOptionsInput in = entry();
    change(in);
    const GeneratedFile file = pppOptions(in);
    QVERIFY(!file.error.isEmpty());
    QVERIFY(file.text.isEmpty());
}

// The flags of an entry: P(AP), C(HAP), M(S-CHAP), 2 (MS-CHAP v2),
// E(ncrypted password required), D(ata encryption required), O (encryption
// optional), and W: the attempt without MPPE that follows a server's refusal.
void TestPppOptions::authentication_data()
{
    QTest::addColumn<QString>("flags");
    QTest::addColumn<QByteArrayList>("expected");

    QTest::newRow("nothing required: everything allowed") << u""_s << QByteArrayList {};
    QTest::newRow("encrypted password: all but PAP") << u"E"_s << QByteArrayList {"refuse-pap"};
    QTest::newRow("PAP only") << u"P"_s << QByteArrayList {"refuse-chap", "refuse-mschap", "refuse-mschap-v2"};
    QTest::newRow("MS-CHAP v2 only") << u"2"_s << QByteArrayList {"refuse-pap", "refuse-chap", "refuse-mschap"};
    QTest::newRow("CHAP and MS-CHAP v2") << u"C2"_s << QByteArrayList {"refuse-pap", "refuse-mschap"};
    QTest::newRow("all four") << u"PCM2"_s << QByteArrayList {};
    QTest::newRow("the four override encrypted password") << u"PE"_s
                                                           << QByteArrayList {"refuse-chap", "refuse-mschap",
                                                                              "refuse-mschap-v2"};
    QTest::newRow("encryption: both MS-CHAPs")
        << u"D"_s << QByteArrayList {"require-mppe-128", "refuse-pap", "refuse-chap"};
    QTest::newRow("encryption: MS-CHAP v2 only")
        << u"D2"_s << QByteArrayList {"require-mppe-128", "refuse-pap", "refuse-chap", "refuse-mschap"};
    QTest::newRow("encryption: MS-CHAP only")
        << u"DM"_s << QByteArrayList {"require-mppe-128", "refuse-pap", "refuse-chap", "refuse-mschap-v2"};
    QTest::newRow("encryption: PAP and CHAP dropped, MS-CHAP v2 kept")
        << u"DPC2"_s << QByteArrayList {"require-mppe-128", "refuse-pap", "refuse-chap", "refuse-mschap"};
    QTest::newRow("required encryption has no attempt without MPPE")
        << u"DW"_s << QByteArrayList {"require-mppe-128", "refuse-pap", "refuse-chap"};
    QTest::newRow("optional: MPPE asked first") << u"DOPCM2E"_s
                                                << QByteArrayList {"require-mppe-128", "refuse-pap", "refuse-chap"};
    QTest::newRow("optional without the required flag") << u"O"_s
                                                        << QByteArrayList {"require-mppe-128", "refuse-pap",
                                                                           "refuse-chap"};
    QTest::newRow("optional, after the refusal: what the entry allows") << u"DOPCM2EW"_s << QByteArrayList {};
    QTest::newRow("optional, after the refusal: encrypted password") << u"DOEW"_s << QByteArrayList {"refuse-pap"};
    QTest::newRow("optional with no MS-CHAP: no MPPE at all")
        << u"DOPC"_s << QByteArrayList {"refuse-mschap", "refuse-mschap-v2"};
}

void TestPppOptions::authentication()
{
    QFETCH(QString, flags);
    QFETCH(QByteArrayList, expected);
    PppOptionsInput in = entry();
    in.props.requirePap = flags.contains(u'P');
    in.props.requireChap = flags.contains(u'C');
    in.props.requireMsChap = flags.contains(u'M');
    in.props.requireMsChap2 = flags.contains(u'2');
    in.props.requireEncryptedPassword = flags.contains(u'E');
    in.props.requireDataEncryption = flags.contains(u'D');
    in.props.encryptionOptional = flags.contains(u'O');
    in.withoutMppe = flags.contains(u'W');

    const Options options = readBack(pppOptions(in));
    QVERIFY(!options.isEmpty());
    QCOMPARE(names(options) & AuthOptions, QSet<QByteArray>(expected.begin(), expected.end()));
    // Never asks the server to authenticate; never EAP.
    QVERIFY(names(options).contains("noauth"));
    QVERIFY(names(options).contains("refuse-eap"));
}

void TestPppOptions::compression_data()
{
    QTest::addColumn<bool>("header");
    QTest::addColumn<bool>("software");
    QTest::addColumn<QByteArrayList>("expected");
    QTest::newRow("defaults: header on, software off") << true << false << QByteArrayList {"nobsdcomp", "nodeflate"};
    QTest::newRow("both on: pppd's defaults") << true << true << QByteArrayList {};
    QTest::newRow("both off") << false << false << QByteArrayList {"novj", "novjccomp", "nobsdcomp", "nodeflate"};
    QTest::newRow("header off") << false << true << QByteArrayList {"novj", "novjccomp"};
}

void TestPppOptions::compression()
{
    QFETCH(bool, header);
    QFETCH(bool, software);
    QFETCH(QByteArrayList, expected);
    PppOptionsInput in = entry();
    in.props.headerCompression = header;
    in.props.softwareCompression = software;
    const Options options = readBack(pppOptions(in));
    QVERIFY(!options.isEmpty());
    const QSet<QByteArray> compression {"novj", "novjccomp", "nobsdcomp", "nodeflate"};
    QCOMPARE(names(options) & compression, QSet<QByteArray>(expected.begin(), expected.end()));
}

void TestPppOptions::linkAndProcessOptions_data()
{
    QTest::addColumn<Strategy>("mode");
    QTest::addColumn<bool>("remoteDefaultGateway");
    QTest::newRow("mode 1") << Strategy::PptpFirst << true;
    QTest::newRow("mode 1, no remote gateway") << Strategy::PptpFirst << false;
    QTest::newRow("mode 2") << Strategy::L2tpOnly << true;
}

void TestPppOptions::linkAndProcessOptions()
{
    QFETCH(Strategy, mode);
    QFETCH(bool, remoteDefaultGateway);
    PppOptionsInput in = entry(mode);
    in.props.remoteDefaultGateway = remoteDefaultGateway;
    if (mode == Strategy::L2tpOnly)
        in.pptpProgram.clear(); // not needed: xl2tpd supplies the tty
    const GeneratedFile file = pppOptions(in);
    QVERIFY2(file.error.isEmpty(), qPrintable(file.error));
    QVERIFY(file.text.startsWith("# generated by nivora; do not edit\n"));
    const Options options = readBack(file);

    const QMap<QByteArray, QByteArray> withValues {
        {"linkname", "vpn-1"},
        {"ipparam", "vpn-1"},
        {"ip-up-script", "/usr/libexec/nivora/nivora-ppp-hook"},
        {"ip-down-script", "/usr/libexec/nivora/nivora-ppp-hook"},
        {"logfile", "/run/nivora/entries/vpn-1/ppp.log"},
        {"maxfail", "1"},
        {"lcp-echo-interval", "10"},
        {"lcp-echo-failure", "3"},
    };
    for (auto it = withValues.begin(); it != withValues.end(); ++it)
        QCOMPARE(argument(options, it.key()), it.value());
    const QSet<QByteArray> present = names(options);
    for (const QByteArray flag : {"noauth", "refuse-eap", "nodefaultroute", "noreplacedefaultroute", "nodetach",
                                  "nopersist", "usepeerdns", "noipv6"})
        QVERIFY2(present.contains(flag), flag.constData());
    // The client owns the routes.
    QVERIFY(!present.contains("defaultroute"));
    QVERIFY(!present.contains("replacedefaultroute"));
    QCOMPARE(present.contains("pty"), mode == Strategy::PptpFirst);
    // Every option appears once.
    QCOMPARE(qsizetype(present.size()), options.size());
}

void TestPppOptions::pptpCommand()
{
    const Options options = readBack(pppOptions(entry()));
    // pppd hands the command to /bin/sh -c; split as the shell would (every
    // word is plain, so blanks are the only separators).
    const QByteArray pty = argument(options, "pty");
    QCOMPARE(pty.split(' '),
             QByteArrayList({"/usr/sbin/pptp", "203.0.113.7", "--nolaunchpppd", "--nohostroute", "--loglevel", "1",
                             "--logstring", "vpn-1"}));
}

void TestPppOptions::safePaths_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("safe");
    QTest::newRow("plain") << u"/usr/sbin/pptp"_s << true;
    QTest::newRow("dots, dashes, underscores") << u"/run/nivora/vpn_1/ppp-opt.2"_s << true;
    QTest::newRow("hidden file") << u"/run/x/.options"_s << true;
    QTest::newRow("relative") << u"usr/sbin/pptp"_s << false;
    QTest::newRow("dot relative") << u"./pptp"_s << false;
    QTest::newRow("root only") << u"/"_s << false;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("parent") << u"/run/../etc/shadow"_s << false;
    QTest::newRow("trailing parent") << u"/run/.."_s << false;
    QTest::newRow("double slash") << u"/run//x"_s << false;
    QTest::newRow("blank") << u"/run/a b"_s << false;
    QTest::newRow("semicolon") << u"/run/a;b"_s << false;
    QTest::newRow("quote") << u"/run/a\"b"_s << false;
    QTest::newRow("dollar") << u"/run/$x"_s << false;
    QTest::newRow("newline") << u"/run/a\nb"_s << false;
    QTest::newRow("hash") << u"/run/#x"_s << false;
    QTest::newRow("non-ASCII") << u"/run/é"_s << false;
    QTest::newRow("fullwidth slash") << u"/run"_s + QChar(0xff0f) + u"x"_s << false;
}

void TestPppOptions::safePaths()
{
    QFETCH(QString, path);
    QFETCH(bool, safe);
    QCOMPARE(isSafePath(path), safe);
}

void TestPppOptions::xl2tpdConfigHasOnlyGlobalSettings()
{
    // Read as xl2tpd reads its file: ';' starts a comment, "[name]" a
    // section, "key = value" a setting.
    const GeneratedFile config = xl2tpdConfig();
    QVERIFY(config.error.isEmpty());
    QByteArrayList sections;
    QMap<QByteArray, QByteArray> settings;
    for (QByteArray line : config.text.split('\n')) {
        line = line.left(line.indexOf(';') < 0 ? line.size() : line.indexOf(';')).trimmed();
        if (line.isEmpty())
            continue;
        if (line.startsWith('[')) {
            sections << line;
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        QVERIFY2(eq > 0, line.constData());
        QVERIFY2(!sections.isEmpty(), "a setting outside a section");
        settings.insert(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
    }
    QCOMPARE(sections, QByteArrayList {"[global]"});
    const QMap<QByteArray, QByteArray> expected {{"port", "0"}, {"access control", "no"}};
    QCOMPARE(settings, expected);
}

void TestPppOptions::lacAddCommand()
{
    const GeneratedFile add = nivora::dial::lacAddCommand(u"/run/nivora/xl2tpd/result"_s, u"vpn-1"_s,
                                                          u"203.0.113.7"_s, u"/run/nivora/entries/vpn-1/options"_s);
    QVERIFY2(add.error.isEmpty(), qPrintable(add.error));
    const ControlCommand c = parseControl(add.text);
    QVERIFY2(c.wellFormed, add.text.constData());
    QCOMPARE(c.fifo, "/run/nivora/xl2tpd/result");
    QCOMPARE(c.verb, "a");
    QCOMPARE(c.name, "vpn-1");
    const QMap<QByteArray, QByteArray> expected {
        {"lns", "203.0.113.7"},
        {"pppoptfile", "/run/nivora/entries/vpn-1/options"},
        {"redial", "no"},
        {"autodial", "no"},
        {"length bit", "yes"},
        {"require pap", "no"},
        {"require chap", "no"},
        {"require authentication", "no"},
        {"refuse pap", "no"},
        {"refuse chap", "no"},
        {"refuse authentication", "no"},
        {"ppp debug", "no"},
    };
    QCOMPARE(c.settings, expected);
}

void TestPppOptions::lacAddRefuses_data()
{
    QTest::addColumn<QString>("fifo");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("options");
    const QString fifo = u"/run/x/result"_s;
    const QString name = u"vpn-1"_s;
    const QString server = u"203.0.113.7"_s;
    const QString options = u"/run/x/options"_s;
    QTest::newRow("fifo with blank") << u"/run/x/a b"_s << name << server << options;
    QTest::newRow("relative fifo") << u"result"_s << name << server << options;
    QTest::newRow("name with blank") << fifo << u"vpn 1"_s << server << options;
    QTest::newRow("name with semicolon") << fifo << u"vpn;lns=1.1.1.1"_s << server << options;
    QTest::newRow("server with semicolon") << fifo << name << u"1.2.3.4;autodial=yes"_s << options;
    QTest::newRow("server host name") << fifo << name << u"lns.example"_s << options;
    QTest::newRow("server with port") << fifo << name << u"1.2.3.4:1702"_s << options;
    QTest::newRow("options with semicolon") << fifo << name << server << u"/run/x;redial=yes"_s;
    QTest::newRow("options relative") << fifo << name << server << u"options"_s;
    QTest::newRow("options of 80 bytes") << fifo << name << server << u"/"_s + QString(79, u'o');
}

void TestPppOptions::lacAddRefuses()
{
    QFETCH(QString, fifo);
    QFETCH(QString, name);
    QFETCH(QString, server);
    QFETCH(QString, options);
    const GeneratedFile add = nivora::dial::lacAddCommand(fifo, name, server, options);
    QVERIFY(!add.error.isEmpty());
    QVERIFY(add.text.isEmpty());
    // The longest path xl2tpd keeps whole is still fine.
    QVERIFY(nivora::dial::lacAddCommand(u"/run/x/result"_s, u"vpn-1"_s, u"203.0.113.7"_s,
                                        u"/"_s + QString(Xl2tpdPathMax - 1, u'o'))
                .error.isEmpty());
}

void TestPppOptions::lacCommands_data()
{
    QTest::addColumn<char>("verb");
    QTest::addColumn<QString>("fifo");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("expected");
    const QString fifo = u"/run/x/result"_s;
    QTest::newRow("connect") << 'c' << fifo << u"vpn-1"_s << QByteArray("@/run/x/result c vpn-1\n");
    QTest::newRow("disconnect") << 'd' << fifo << u"vpn-1"_s << QByteArray("@/run/x/result d vpn-1\n");
    QTest::newRow("remove") << 'r' << fifo << u"vpn-1"_s << QByteArray("@/run/x/result r vpn-1\n");
    QTest::newRow("add is not a plain command") << 'a' << fifo << u"vpn-1"_s << QByteArray();
    QTest::newRow("status is not offered") << 's' << fifo << u"vpn-1"_s << QByteArray();
    QTest::newRow("NUL verb") << '\0' << fifo << u"vpn-1"_s << QByteArray();
    QTest::newRow("name with blank: a second argument") << 'c' << fifo << u"vpn-1 user"_s << QByteArray();
    QTest::newRow("empty name") << 'd' << fifo << QString() << QByteArray();
    QTest::newRow("fifo with blank") << 'c' << u"/run/x/a b"_s << u"vpn-1"_s << QByteArray();
    QTest::newRow("no fifo") << 'c' << QString() << u"vpn-1"_s << QByteArray();
}

void TestPppOptions::lacCommands()
{
    QFETCH(char, verb);
    QFETCH(QString, fifo);
    QFETCH(QString, name);
    QFETCH(QByteArray, expected);
    QCOMPARE(lacCommand(fifo, verb, name), expected);
}

QTEST_GUILESS_MAIN(TestPppOptions)
#include "tst_ppp_options.moc"
