// SPDX-License-Identifier: MIT
#include "secret_box.h"
#include "settings_store.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace nivora;
using namespace Qt::StringLiterals;

// Runs the settings classes against real files in a temporary directory that is new for each test.
// init() points the XDG variables at that directory, so user stores opened afterwards land in it,
// while the machine store is given its path outright. Most tests write through one object, then
// read through a second one or look at the raw file, so that a passing check speaks for what is on
// disk and not for what the writer remembers. Failures are expected in two forms: a SettingsError
// from the accessor, or guarded() returning false because its block was abandoned.
class TestSettingsStore : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void firstStart();
    void typesAsStored();
    void wrongTypeAbandonsBlock();
    void accessorKeys();
    void rememberedPassword();
    void userStoreIsPrivate_data();
    void userStoreIsPrivate();
    void machineStore();
    void machineStoreUnwritable();
    void storedIndex_data();
    void storedIndex();

private:
    QString userFile() const { return m_dir->filePath(u"config/razuvudivir/settings.ini"_s); }
    // Reads the file afresh on each call, past the settings classes, so tests can check the stored
    // form itself. A file that cannot be opened gives an empty array.
    QByteArray userFileText() const
    {
        QFile f(userFile());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void writeUserFile(const QByteArray &text) const
    {
        // init() makes only the temporary directory itself, so the levels below it have to exist
        // before the file can be opened for writing.
        QDir().mkpath(QFileInfo(userFile()).absolutePath());
        QFile f(userFile());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestSettingsStore::init()
{
    // Replacing the pointer destroys the previous test's QTemporaryDir, which removes its files.
    // Qt Test calls init() before each test function and each data row, so no row sees another's
    // store.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir->filePath(u"config"_s)));
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir->filePath(u"data"_s)));
    // Proves that the redirection took effect. Without it the tests could read and overwrite the
    // settings of the user running them.
    QCOMPARE(userSettingsFile(), userFile());
}

void TestSettingsStore::firstStart()
{
    UserSettings store; // creates the key
    QVERIFY(QFile::exists(userFile()));
    // Walks the enumerators by number from 0, so it relies on taskmincheck being the last one; a
    // value added after it would not be covered.
    for (int i = 0; i <= int(UserValue::taskmincheck); ++i) {
        const auto v = UserValue(i);
        const UserValueInfo &info = userValueInfo(v);
        QVERIFY2(!store.exists(v), info.name);
        // An absent boolean reads false except taskmincheck, which reads true.
        if (info.isBool)
            QCOMPARE(store.readBool(v), v == UserValue::taskmincheck);
        else
            QCOMPARE(store.readText(v), QString());
    }
    QCOMPARE(store.readPassword(), QString());

    SettingsAccessor acc;
    QVERIFY(acc.openKey(QString::fromUtf16(UserKeyPath), false));
    acc.selectValue(u"missing"_s);
    QCOMPARE(acc.readInteger(), 0);
    QCOMPARE(acc.readBool(), false);
    QCOMPARE(acc.readText(), QString());
}

void TestSettingsStore::typesAsStored()
{
    {
        UserSettings store;
        store.writeBool(UserValue::savepassword, true);
        store.writeBool(UserValue::taskmincheck, false);
        store.writeText(UserValue::savelang, u"2"_s);
        store.writeText(UserValue::selectdnsvalue, u"8.8.8.8,8.8.4.4"_s);
        // The outer blanks, the non-ASCII characters and the ampersand must all survive the trip
        // through the file.
        store.writeText(UserValue::username, u"  玩家 a&b  "_s);
    }
    const QByteArray text = userFileText();
    QVERIFY2(text.contains("savepassword=1"), text.constData());
    QVERIFY2(text.contains("taskmincheck=0"), text.constData());

    UserSettings store;
    QCOMPARE(store.readBool(UserValue::savepassword), true);
    QCOMPARE(store.readBool(UserValue::taskmincheck), false); // stored false beats the absent default
    QCOMPARE(store.readText(UserValue::savelang), u"2"_s);
    QCOMPARE(store.readText(UserValue::selectdnsvalue), u"8.8.8.8,8.8.4.4"_s);
    QCOMPARE(store.readText(UserValue::username), u"  玩家 a&b  "_s);
}

void TestSettingsStore::wrongTypeAbandonsBlock()
{
    writeUserFile("[General]\nsavepassword=yes\nshortcutkeycheck=1\nsavelang=7\n"
                  "selectdnsvalue=1.1.1.1, 1.0.0.1\n");
    UserSettings store;
    bool reachedAfter = false;
    // The text "yes" is no stored boolean, so readBool() throws inside the block: guarded()
    // returns false and the line after the read is not reached.
    const bool completed = guarded([&] {
        store.readBool(UserValue::savepassword);
        reachedAfter = true;
    });
    QVERIFY(!completed);
    QVERIFY(!reachedAfter);
    // Other values are still readable in their own blocks.
    QCOMPARE(store.readBool(UserValue::shortcutkeycheck), true);
    QCOMPARE(store.readText(UserValue::shortcutname), QString()); // checked but no name: no hotkey
    QCOMPARE(store.readText(UserValue::savelang), u"7"_s);
    // A hand-written list without quotes still reads as one text.
    QCOMPARE(store.readText(UserValue::selectdnsvalue), u"1.1.1.1,1.0.0.1"_s);
}

void TestSettingsStore::accessorKeys()
{
    SettingsAccessor acc;
    QVERIFY(!acc.openKey(QString::fromUtf16(UserKeyPath), false)); // nothing on disk yet
    // The failed open leaves the accessor without a key, and reading in that state throws instead
    // of giving a default.
    QVERIFY_THROWS_EXCEPTION(SettingsError, acc.readText());
    QVERIFY(acc.openKey(u"\\Software\\razuvudivir"_s, true)); // one leading '\' dropped
    QCOMPARE(acc.f_key(), u"Software\\razuvudivir"_s);
    acc.selectValue(u"n"_s);
    acc.writeInteger(42);
    QVERIFY(acc.valueExists(u"n"_s));
    QCOMPARE(acc.readInteger(), 42);
    acc.writeText(u"forty-two"_s);
    // A value has the type last written: after 42 is replaced by "forty-two", an integer read
    // throws and does not fall back to 0, as it does for a missing value.
    QVERIFY_THROWS_EXCEPTION(SettingsError, acc.readInteger());

    // Any other key is its own group in the same file.
    QVERIFY(!acc.openKey(u"Software\\other"_s, false));
    QVERIFY(acc.openKey(u"Software\\other"_s, true));
    QVERIFY(!acc.valueExists(u"n"_s));
}

void TestSettingsStore::rememberedPassword()
{
    {
        UserSettings store;
        store.writePassword(u"hunter2 密"_s);
    }
    const QByteArray text = userFileText();
    QVERIFY(!text.contains("hunter2"));
    // Shows that something sealed was written; the check above would also pass if nothing had been
    // stored.
    QVERIFY(text.contains("nvgcm1:"));
    QCOMPARE(UserSettings().readPassword(), u"hunter2 密"_s);

    // An earlier version kept the password in the clear: it reads as itself,
    // and the next save seals it.
    writeUserFile("[General]\npassword=legacy-pw\n");
    UserSettings store;
    QCOMPARE(store.readPassword(), u"legacy-pw"_s);
    store.writePassword(store.readPassword());
    QVERIFY(!userFileText().contains("legacy-pw"));
    QCOMPARE(UserSettings().readPassword(), u"legacy-pw"_s);

    // A key file that is refused: the password is not stored at all, never in the clear.
    QVERIFY(QFile::setPermissions(SecretBox::defaultKeyFile(), QFileDevice::ReadOwner | QFileDevice::ReadGroup
                                                                   | QFileDevice::WriteOwner));
    // The mode just set is 0640, and the group read bit is enough for the refusal. This store
    // object has already sealed a password, so the key file must be checked again on each save.
    QVERIFY(!guarded([&] { store.writePassword(u"fresh-secret"_s); }));
    QVERIFY(!userFileText().contains("fresh-secret"));
    QCOMPARE(store.readPassword(), QString()); // sealed, but the key is refused
}

namespace {

// The permission bits of `path` in octal, "0600"; empty when it cannot be read.
QString modeOf(const QString &path)
{
    struct stat st{};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    // The mask drops the file type bits: a regular file's 0100600 becomes 0600, number() gives
    // "600", and the leading zero is put back.
    return u'0' + QString::number(st.st_mode & 07777, 8);
}

// Sets the umask for one scope. The umask belongs to the whole process, and a failing QCOMPARE
// returns early, so only a destructor restores it on every way out. A copy would restore it twice,
// hence no copying.
class UmaskScope
{
public:
    explicit UmaskScope(mode_t mask)
        : m_old(::umask(mask))
    {
    }
    ~UmaskScope() { ::umask(m_old); }
    UmaskScope(const UmaskScope &) = delete;
    UmaskScope &operator=(const UmaskScope &) = delete;

private:
    mode_t m_old;
};

} // namespace

void TestSettingsStore::userStoreIsPrivate_data()
{
    QTest::addColumn<int>("umask");
    QTest::addColumn<int>("existingFileMode"); // 0: no store on disk yet
    QTest::addColumn<int>("existingDirMode");
    QTest::newRow("new store, umask 022") << 022 << 0 << 0;
    QTest::newRow("new store, umask 000") << 0 << 0 << 0;
    // This umask takes away even the owner's write bit: a file asked for as 0600 would come out as
    // 0400 and a directory asked for as 0700 as 0500. The expected modes therefore cannot come
    // from the creation mode alone.
    QTest::newRow("new store, umask 277") << 0277 << 0 << 0;
    QTest::newRow("store left open by an earlier version") << 022 << 0644 << 0755;
    QTest::newRow("store open to all") << 0 << 0666 << 0777;
}

void TestSettingsStore::userStoreIsPrivate()
{
    QFETCH(int, umask);
    QFETCH(int, existingFileMode);
    QFETCH(int, existingDirMode);
    const QString dir = QFileInfo(userFile()).absolutePath();
    if (existingFileMode) {
        writeUserFile("[General]\nsavelang=1\n");
        QVERIFY(QFile::exists(userFile()));
        // chmod() ignores the umask, so the row's mode is set exactly, whatever umask the test
        // process started with.
        QCOMPARE(::chmod(QFile::encodeName(userFile()).constData(), mode_t(existingFileMode)), 0);
        QCOMPARE(::chmod(QFile::encodeName(dir).constData(), mode_t(existingDirMode)), 0);
    }
    // Set only after the existing store is laid out, so it affects what the store creates and not
    // the preparation. It stays in force for the second save below.
    const UmaskScope scope(mode_t(umask & 0777));
    {
        UserSettings store;
        store.writeText(UserValue::username, u"player"_s);
    }
    QCOMPARE(modeOf(userFile()), u"0600"_s);
    QCOMPARE(modeOf(dir), u"0700"_s);
    // Every later save replaces the file and keeps it private.
    UserSettings store;
    store.writeBool(UserValue::savepassword, true);
    QCOMPARE(modeOf(userFile()), u"0600"_s);
    // The first store's value must still be there after the second save has replaced the file.
    QCOMPARE(store.readText(UserValue::username), u"player"_s);
    QCOMPARE(store.readBool(UserValue::savepassword), true);
}

void TestSettingsStore::machineStore()
{
    const QString path = m_dir->filePath(u"var/lib/razuvudivir/machine.ini"_s);
    MachineSettings machine(path);
    QCOMPARE(machine.read(QString::fromUtf16(machinevalue::apptype)), QString());
    QVERIFY(!machine.exists(QString::fromUtf16(machinevalue::apptype)));
    QVERIFY(!QFile::exists(path)); // reading creates nothing

    // None of the directories under var exist yet, so this write has to create them.
    machine.writeAll({{QString::fromUtf16(machinevalue::AREACombobox2), u"3"_s},
                      {QString::fromUtf16(machinevalue::IPCombobox2), u"-1"_s},
                      {QString::fromUtf16(machinevalue::gamenameinfo), u"魔兽世界, 国服"_s}});
    MachineSettings again(path);
    QCOMPARE(again.read(QString::fromUtf16(machinevalue::AREACombobox2)), u"3"_s);
    QCOMPARE(again.read(QString::fromUtf16(machinevalue::IPCombobox2)), u"-1"_s);
    QCOMPARE(again.read(QString::fromUtf16(machinevalue::gamenameinfo)), u"魔兽世界, 国服"_s);
    QVERIFY(again.exists(QString::fromUtf16(machinevalue::IPCombobox2)));

    // The accessor reaches the same store under the machine root.
    SettingsAccessor acc(SettingsRoot::LocalMachine);
    // The file is chosen before openKey(), which looks for the key in it.
    acc.setMachineFile(path);
    QVERIFY(acc.openKey(QString::fromUtf16(MachineKeyPath), false));
    acc.selectValue(QString::fromUtf16(machinevalue::AREACombobox2));
    QCOMPARE(acc.readText(), u"3"_s);
}

void TestSettingsStore::machineStoreUnwritable()
{
    // A directory that cannot be made (its parent is a file): the write fails
    // as an error the caller's guard swallows.
    QFile blocker(m_dir->filePath(u"blocker"_s));
    // A regular file in the middle of a path blocks directory creation even for root, whom
    // permission bits would not stop.
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    MachineSettings machine(m_dir->filePath(u"blocker/machine.ini"_s));
    QVERIFY(!guarded([&] { machine.write(u"apptype"_s, u"1"_s); }));
    QCOMPARE(machine.read(u"apptype"_s), QString());
}

void TestSettingsStore::storedIndex_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("fails");
    QTest::newRow("absent") << QString() << 0 << false;
    QTest::newRow("minus one") << u"-1"_s << 0 << false;
    QTest::newRow("number") << u"3"_s << 3 << false;
    QTest::newRow("beyond the list stays as it is") << u"99"_s << 99 << false;
    // The index is not looked at in this row, since failing rows check only that SettingsError is
    // thrown.
    QTest::newRow("not a number") << u"abc"_s << 0 << true;
}

void TestSettingsStore::storedIndex()
{
    QFETCH(QString, stored);
    QFETCH(int, index);
    QFETCH(bool, fails);
    if (fails)
        QVERIFY_THROWS_EXCEPTION(SettingsError, storedIndexOrZero(stored));
    else
        QCOMPARE(storedIndexOrZero(stored), index);
}

QTEST_GUILESS_MAIN(TestSettingsStore)
#include "tst_settings_store.moc"
