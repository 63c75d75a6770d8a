// SPDX-License-Identifier: MIT
// The settings window's steps without the window: what a first start loads,
// each check of OK with its message in order, the DNS choice stored before
// the checks, and a round trip through the store.
#include "language.h"
#include "session_state.h"
#include "settings_form.h"
#include "settings_store.h"

#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace nivora;
using namespace Qt::StringLiterals;

namespace {

// Records what the logic asks of the program.
class RecordingHost : public SettingsHost
{
public:
    QStringList calls; // register:NAME  release  restoreDns  warn:TEXT

    void registerHotkey(const QString &name) override { calls << u"register:"_s + name; }
    void releaseHotkey() override { calls << u"release"_s; }
    void restoreLocalDns() override { calls << u"restoreDns"_s; }
    void warn(const QString &text) override { calls << u"warn:"_s + text; }
    QStringList warnings() const { return calls.filter(QRegularExpression(u"^warn:"_s)); }
};

using Edit = std::function<void(SettingsFields &)>;

} // namespace

Q_DECLARE_METATYPE(Edit)

class TestSettingsForm : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_home;
    SessionState &m_state = SessionState::instance();

private slots:
    void init()
    {
        m_home = std::make_unique<QTemporaryDir>();
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home->filePath(u"config"_s)));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home->filePath(u"data"_s)));
        m_state.resetForTests();
    }

    // Nothing stored: the default DNS option, everything off but the
    // minimise after connecting, the window's own intervals.
    void firstStart()
    {
        m_state.dnsvalue = u"8.8.8.8,8.8.4.4"_s;
        RecordingHost host;
        const SettingsFields shown = loadSettings(host);
        SettingsFields expected;
        expected.dns = DnsOption::Default;
        QCOMPARE(shown, expected);
        QCOMPARE(shown.rotationSecs, u"180"_s);
        QCOMPARE(shown.redialSecs, u"30"_s);
        QCOMPARE(host.calls, QStringList{u"release"_s});
        QVERIFY(m_state.dnsvalue.isEmpty());
        QCOMPARE(m_state.hotkeyon, u"1"_s);
        QCOMPARE(m_state.autochangeip, u"1"_s);
        QCOMPARE(m_state.redialon, u"1"_s);
        QCOMPARE(m_state.taskminon, u"2"_s);
        QCOMPARE(m_state.stoplocalon, u"1"_s);
    }

    // OK's checks, in the order they run; each refusal keeps the window.
    void checks_data()
    {
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<QString>("warning"); // empty: accepted
        const Edit none = [](SettingsFields &) {};
        QTest::newRow("defaults") << none << QString();
        QTest::newRow("manual DNS empty") << Edit([](SettingsFields &f) {
            f.dns = DnsOption::Manual;
            f.dnsManual.clear();
            f.rotationOn = f.redialOn = true; // not looked at
        }) << u"DNS IP不能为空"_s;
        QTest::newRow("rotation and redial both on, intervals empty") << Edit([](SettingsFields &f) {
            f.rotationOn = f.redialOn = true;
            f.rotationSecs.clear();
        }) << u"自动换IP和自动重拨不能同时启用"_s;
        QTest::newRow("interval empty with rotation off") << Edit([](SettingsFields &f) { f.rotationSecs.clear(); })
                                                          << u"间隔时间不能为空"_s;
        QTest::newRow("interval 29") << Edit([](SettingsFields &f) { f.rotationSecs = u"29"_s; })
                                     << u"间隔时间不能小于30秒"_s;
        QTest::newRow("interval not a number") << Edit([](SettingsFields &f) { f.rotationSecs = u"3o"_s; })
                                               << u"'3o' 不是有效的整数"_s;
        QTest::newRow("redial empty") << Edit([](SettingsFields &f) { f.redialSecs.clear(); })
                                      << u"自动重拨间隔时间不能为空"_s;
        QTest::newRow("redial 14") << Edit([](SettingsFields &f) { f.redialSecs = u"14"_s; })
                                   << u"自动重拨间隔时间不能小于15秒"_s;
        QTest::newRow("redial sign alone") << Edit([](SettingsFields &f) { f.redialSecs = u"-"_s; })
                                           << u"'-' 不是有效的整数"_s;
        QTest::newRow("the bounds themselves") << Edit([](SettingsFields &f) {
            f.rotationSecs = u"30"_s;
            f.redialSecs = u"15"_s;
        }) << QString();
    }

    void checks()
    {
        QFETCH(Edit, edit);
        QFETCH(QString, warning);
        RecordingHost host;
        SettingsFields f = loadSettings(host);
        edit(f);
        host.calls.clear();
        QCOMPARE(applySettings(f, host), warning.isEmpty());
        QCOMPARE(host.warnings(), warning.isEmpty() ? QStringList() : QStringList{u"warn:"_s + warning});
        // Nothing but the DNS choice is stored by a refused OK.
        UserSettings store;
        QCOMPARE(store.exists(UserValue::aclcheck), warning.isEmpty());
    }

    // The DNS choice is in force and stored before the checks refuse the
    // rest; the default option gives the local servers back at once.
    void dnsChoiceComesFirst_data()
    {
        QTest::addColumn<int>("option");
        QTest::addColumn<QString>("servers");
        QTest::newRow("Google") << int(DnsOption::Google) << u"8.8.8.8,8.8.4.4"_s;
        QTest::newRow("Ali") << int(DnsOption::Ali) << u"223.5.5.5,223.6.6.6"_s;
        QTest::newRow("OpenDNS") << int(DnsOption::OpenDns) << u"208.67.222.222,208.67.220.220"_s;
        QTest::newRow("secure") << int(DnsOption::Secure) << u"114.114.114.119,114.114.115.119"_s;
        QTest::newRow("manual, not checked further") << int(DnsOption::Manual) << u"1.2.3.4;x"_s;
        QTest::newRow("default") << int(DnsOption::Default) << QString();
    }

    void dnsChoiceComesFirst()
    {
        QFETCH(int, option);
        QFETCH(QString, servers);
        RecordingHost host;
        SettingsFields f = loadSettings(host);
        f.dns = DnsOption(option);
        f.dnsManual = u"1.2.3.4;x"_s;
        f.rotationOn = f.redialOn = true;
        m_state.dnsvalue = u"9.9.9.9"_s;
        host.calls.clear();
        QVERIFY(!applySettings(f, host));
        QCOMPARE(m_state.dnsvalue, servers);
        QCOMPARE(host.calls.contains(u"restoreDns"_s), option == int(DnsOption::Default));
        UserSettings store;
        QCOMPARE(store.readText(UserValue::selectdnsindex), QString::number(option));
        QCOMPARE(store.readText(UserValue::selectdnsvalue), servers);
        // The next opening shows the same choice.
        const SettingsFields again = loadSettings(host);
        QCOMPARE(int(again.dns), option);
        if (option == int(DnsOption::Manual))
            QCOMPARE(again.dnsManual, servers);
    }

    // Every option on, stored and read back: the same controls and the
    // same session values, the hotkey registered each time.
    void roundTrip()
    {
        RecordingHost host;
        SettingsFields f = loadSettings(host);
        f.dns = DnsOption::Manual;
        f.dnsManual = u"10.1.1.1,10.1.1.2"_s;
        f.hotkeyOn = true;
        f.hotkeyName = u"F8"_s;
        f.hotkeyClean = true;
        f.rotationOn = true;
        f.rotationSecs = u"60"_s;
        f.rotationClean = true;
        f.redialSecs = u"45"_s;
        f.stopLocal = true;
        f.minimiseToTray = false;
        host.calls.clear();
        QVERIFY(applySettings(f, host));
        QCOMPARE(host.calls, QStringList{u"register:F8"_s});
        auto check = [this] {
            QCOMPARE(m_state.dnsvalue, u"10.1.1.1,10.1.1.2"_s);
            QCOMPARE(m_state.hotkeyon, u"2"_s);
            QCOMPARE(m_state.hotkeyname, u"F8"_s);
            QCOMPARE(m_state.hotkeyclean, u"2"_s);
            QCOMPARE(m_state.autochangeip, u"2"_s);
            QCOMPARE(m_state.autochangesecs, u"60"_s);
            QCOMPARE(m_state.autochangeclean, u"2"_s);
            QCOMPARE(m_state.redialon, u"1"_s);
            QCOMPARE(m_state.stoplocalon, u"2"_s);
            QCOMPARE(m_state.taskminon, u"1"_s);
        };
        check();

        m_state.resetForTests();
        host.calls.clear();
        SettingsFields reread = f;
        reread.redialSecs = u"30"_s; // read back only with redial on
        QCOMPARE(loadSettings(host), reread);
        QCOMPARE(host.calls, QStringList{u"register:F8"_s});
        check();
        QCOMPARE(m_state.dnsindex, u"6"_s);
        // A redial interval is read back only with redial on.
        QCOMPARE(m_state.redialsecs, QString());
    }

    // Switching a feature off keeps its interval in the session as it was;
    // the hotkey goes; a name outside the list is kept and handed on.
    void offAndOddValues()
    {
        RecordingHost host;
        SettingsFields f = loadSettings(host);
        f.redialOn = true;
        f.redialSecs = u"20"_s;
        QVERIFY(applySettings(f, host));
        QCOMPARE(m_state.redialsecs, u"20"_s);
        f.redialOn = false;
        f.redialSecs = u"90"_s;
        f.hotkeyOn = true;
        f.hotkeyName = u"PAUSE"_s;
        host.calls.clear();
        QVERIFY(applySettings(f, host));
        QCOMPARE(m_state.redialon, u"1"_s);
        QCOMPARE(m_state.redialsecs, u"20"_s);
        QCOMPARE(m_state.hotkeyon, u"2"_s);
        QCOMPARE(m_state.hotkeyname, u"PAUSE"_s);
        QCOMPARE(host.calls, (QStringList{u"restoreDns"_s, u"register:PAUSE"_s}));
        f.hotkeyOn = false;
        host.calls.clear();
        QVERIFY(applySettings(f, host));
        QCOMPARE(host.calls, (QStringList{u"restoreDns"_s, u"release"_s}));
        QCOMPARE(UserSettings().readText(UserValue::shortcutname), u"PAUSE"_s);
    }

    // Texts follow the interface language.
    void englishWarning()
    {
        m_state.langindex = LangEnglish;
        RecordingHost host;
        SettingsFields f = loadSettings(host);
        f.rotationSecs = u"10"_s;
        QVERIFY(!applySettings(f, host));
        QCOMPARE(host.warnings(), QStringList{u"warn:Interval Time cannot be less than 30 seconds"_s});
    }
};

QTEST_GUILESS_MAIN(TestSettingsForm)
#include "tst_settings_form.moc"
