// SPDX-License-Identifier: MIT
#include "settings_store.h"

#include "log_scrubber.h"
#include "secret_box.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nivora {

// Reads and writes settings in two INI files, the user's and the machine's, and reports failures
// to open, convert or save as SettingsError. An accessor works in steps: openKey picks the file
// and group, selectValue the name, and the reads and writes act on that pair. UserSettings keeps
// one accessor open and takes names and defaults from a table; MachineSettings opens a fresh one
// for each read and writes through QSettings directly. A write is saved before its call returns.
// Only SettingsError stops at guarded: other exceptions pass through, and what the block wrote
// before it ended stays written.
bool guarded(const std::function<void()> &block)
{
    try {
        block();
        return true;
    } catch (const SettingsError &) {
        return false;
    }
}

QString userSettingsFile()
{
    // A relative XDG_CONFIG_HOME counts as unset, so the store's place never depends on the
    // working directory.
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/razuvudivir/settings.ini");
}

QString defaultMachineSettingsFile() { return QStringLiteral("/var/lib/razuvudivir/machine.ini"); }

QString userSelectionsFile() { return QFileInfo(userSettingsFile()).absolutePath() + QStringLiteral("/selections.ini"); }

QString selectionsToRead(const QString &machineFile, const QString &userFile)
{
    const QFileInfo machine(machineFile);
    const QFileInfo user(userFile);
    if (!user.exists())
        return machineFile;
    if (!machine.exists())
        return userFile;
    // Strictly later: with equal times the machine file wins. Both files exist by now, so both
    // times are real.
    return user.lastModified() > machine.lastModified() ? userFile : machineFile;
}

namespace {

// The product key is the file itself; any other key is a group inside it.
QString groupForKey(const QString &key)
{
    // The two roots spell the product key in different case, hence the case-blind compare. An
    // empty group puts the values at the top level of the file, which is where
    // MachineSettings::writeAll writes them too.
    if (key.compare(QStringLiteral("software\\razuvudivir"), Qt::CaseInsensitive) == 0)
        return {};
    QString group = key;
    // QSettings separates groups with '/', so the key "a\b" becomes the group "a/b".
    group.replace(u'\\', u'/');
    return group;
}

// The per-user store keeps the login name and the sealed password, so its
// directory and file are for the user alone whatever the umask: created
// 0700 and 0600, and one left open to others by an earlier version is closed
// (group and other bits dropped) when the store is saved, if it is ours.
constexpr mode_t privateDirMode = S_IRWXU;
constexpr mode_t privateFileMode = S_IRUSR | S_IWUSR;

void closeToOthers(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st{};
    // A file that is missing or belongs to another user is left as it is, without an error.
    if (::stat(native.constData(), &st) != 0 || st.st_uid != ::geteuid())
        return;
    const mode_t mode = st.st_mode & 07777;
    // Only the group and other bits go: 0644 becomes 0600 and 0755 becomes 0700, and a mode that
    // is already private causes no chmod.
    if (mode & (S_IRWXG | S_IRWXO))
        ::chmod(native.constData(), mode & ~mode_t(S_IRWXG | S_IRWXO));
}

// Creates the missing user store: its directory (0700 when this makes it)
// and the empty file, 0600.
bool createUserStore(const QString &file)
{
    const QString dir = QFileInfo(file).absolutePath();
    if (!QFileInfo::exists(dir)) {
        // mkpath creates the directory under the umask, so its mode is set afterwards. Only the
        // last directory gets 0700; parents made on the way keep what the umask gave them.
        if (!QDir().mkpath(dir) || ::chmod(QFile::encodeName(dir).constData(), privateDirMode) != 0)
            return false;
    }
    // O_EXCL makes the open fail if the name has come into being since the caller looked, so a
    // file made by someone else is never adopted here.
    const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                          privateFileMode);
    if (fd < 0)
        return false;
    // The umask can take bits away from the mode given to open; fchmod sets exactly 0600.
    const bool ok = ::fchmod(fd, privateFileMode) == 0;
    ::close(fd);
    return ok;
}

int toInteger(const QVariant &v)
{
    bool ok = false;
    // INI values come back as text, so the number is parsed from text with blanks around it
    // allowed: " 5 " gives 5. A value that is present but empty throws, unlike an absent one,
    // which readInteger turns into 0.
    const int n = v.toString().trimmed().toInt(&ok);
    if (!ok)
        throw SettingsError("value is not an integer");
    return n;
}

} // namespace

SettingsAccessor::SettingsAccessor(SettingsRoot root)
    : m_root(root)
    , m_machineFile(defaultMachineSettingsFile())
{
}

SettingsAccessor::~SettingsAccessor() = default;

void SettingsAccessor::setRoot(SettingsRoot root)
{
    // The open file belongs to the old root. Until the next openKey, reads and writes throw.
    m_settings.reset();
    m_root = root;
}

bool SettingsAccessor::openKey(const QString &path, bool create)
{
    // The old key is closed before anything can fail, so after a false return or an exception no
    // key is open and a later write cannot land in the previous one.
    m_settings.reset();
    m_key.clear();
    m_group.clear();
    QString key = path.startsWith(u'\\') ? path.mid(1) : path;
    // The prefix goes on after the leading '\' was dropped, so the joined key has a single
    // separator.
    if (!f_prekey.isEmpty())
        key = f_prekey + u'\\' + key;

    const QString file = m_root == SettingsRoot::CurrentUser ? userSettingsFile() : m_machineFile;
    const QFileInfo info(file);
    if (!info.exists()) {
        // A plain read never creates a file: the missing store is reported as a missing key.
        if (!create)
            return false;
        if (m_root == SettingsRoot::CurrentUser) {
            if (!createUserStore(file))
                throw SettingsError("cannot create the settings file");
        } else {
            QFile created(file);
            if (!QDir().mkpath(info.absolutePath()) || !created.open(QIODevice::WriteOnly | QIODevice::NewOnly))
                throw SettingsError("cannot create the settings file");
        }
    }
    auto settings = std::make_unique<QSettings>(file, QSettings::IniFormat);
    if (settings->status() != QSettings::NoError)
        throw SettingsError("cannot read the settings file");
    const QString group = groupForKey(key);
    // childGroups lists only the groups directly below the top level, so the first part of the
    // path is what is looked up: for "a/b" that is "a". The product key has an empty group and
    // skips this test, so it counts as present whenever its file exists.
    if (!group.isEmpty() && !create && !settings->childGroups().contains(group.section(u'/', 0, 0)))
        return false;
    // The members are set only now, when nothing can fail any more.
    m_settings = std::move(settings);
    m_key = key;
    m_group = group;
    return true;
}

QSettings &SettingsAccessor::open() const
{
    // Every read, write and existence test comes through here, so using the accessor without a
    // successful openKey ends in SettingsError rather than a null pointer.
    if (!m_settings)
        throw SettingsError("no key is open");
    return *m_settings;
}

QString SettingsAccessor::qualified(const QString &name) const
{
    return m_group.isEmpty() ? name : m_group + u'/' + name;
}

QString SettingsAccessor::readText() const
{
    const QVariant v = open().value(qualified(m_name));
    if (!v.isValid())
        return {};
    // An unquoted value holding commas comes back as a list: put it together.
    if (v.typeId() == QMetaType::QStringList)
        return v.toStringList().join(u',');
    return v.toString();
}

int SettingsAccessor::readInteger() const
{
    const QVariant v = open().value(qualified(m_name));
    return v.isValid() ? toInteger(v) : 0;
}

bool SettingsAccessor::readBool() const { return readInteger() != 0; }

void SettingsAccessor::writeText(const QString &value)
{
    open().setValue(qualified(m_name), value);
    sync();
}

void SettingsAccessor::writeInteger(int value)
{
    open().setValue(qualified(m_name), value);
    sync();
}

bool SettingsAccessor::valueExists(const QString &name) const { return open().contains(qualified(name)); }

void SettingsAccessor::sync()
{
    const bool userStore = m_root == SettingsRoot::CurrentUser;
    const QString file = m_settings->fileName();
    if (userStore) {
        // Before the write: the file that replaces the old one takes its mode.
        closeToOthers(QFileInfo(file).absolutePath());
        closeToOthers(file);
    }
    m_settings->sync();
    if (userStore)
        closeToOthers(file); // in case the write had to make the file anew
    // Checked last, so that the user's file is closed to others even when the write failed.
    if (m_settings->status() != QSettings::NoError)
        throw SettingsError("cannot write the settings file");
}

// ---------------------------------------------------------------- per user

const UserValueInfo &userValueInfo(UserValue v)
{
    // Indexed by the enum's number, so the rows must stand in the order of UserValue. The
    // assertion below catches a missing row but not two swapped ones. The names are the keys in
    // the file: renaming one loses the value users have saved.
    static const UserValueInfo table[] = {
        {"savepassword", true, false},
        {"saveautodial", true, false},
        {"savelang", false, false},
        {"username", false, false},
        {"password", false, false},
        {"selectdnsindex", false, false},
        {"selectdnsvalue", false, false},
        {"shortcutkeycheck", true, false},
        {"shortcutname", false, false},
        {"shortcutdelcheck", true, false},
        {"aclcheck", true, false},
        {"acltime", false, false},
        {"acldelcheck", true, false},
        {"redialcheck", true, false},
        {"redialtime", false, false},
        {"stoplocalcheck", true, false},
        {"taskmincheck", true, true},
    };
    static_assert(std::size(table) == static_cast<size_t>(UserValue::taskmincheck) + 1);
    return table[static_cast<size_t>(v)];
}

namespace {
QString nameOf(UserValue v) { return QString::fromLatin1(userValueInfo(v).name); }
} // namespace

UserSettings::UserSettings()
    : m_acc(SettingsRoot::CurrentUser)
{
    // Creates the store when it is missing and throws when that fails, so the object has to be
    // constructed inside a guarded block as well.
    m_acc.openKey(QString::fromUtf16(UserKeyPath), true);
}

bool UserSettings::exists(UserValue v) const { return m_acc.valueExists(nameOf(v)); }

bool UserSettings::readBool(UserValue v) const
{
    // The accessor reads an absent boolean as false; asking first lets the table decide, which
    // matters for taskmincheck, whose absent value is true.
    if (!exists(v))
        return userValueInfo(v).absentBool;
    m_acc.selectValue(nameOf(v));
    return m_acc.readBool();
}

QString UserSettings::readText(UserValue v) const
{
    m_acc.selectValue(nameOf(v));
    return m_acc.readText();
}

void UserSettings::writeBool(UserValue v, bool value)
{
    m_acc.selectValue(nameOf(v));
    m_acc.writeBool(value);
}

void UserSettings::writeText(UserValue v, const QString &value)
{
    m_acc.selectValue(nameOf(v));
    m_acc.writeText(value);
}

QString UserSettings::readPassword() const
{
    const QString plain = SecretBox().unprotect(readText(UserValue::password));
    // Registered before it is returned, so the caller cannot log it ahead of the registration.
    addLogSecret(plain);
    return plain;
}

void UserSettings::writePassword(const QString &plain)
{
    QString stored;
    // An empty password is stored as empty text without sealing, which clears the remembered one.
    // It must not go through protect, whose empty result means failure.
    if (!plain.isEmpty()) {
        stored = SecretBox().protect(plain);
        // Never fall back to keeping the password in the clear.
        if (stored.isEmpty())
            throw SettingsError("the password cannot be protected");
    }
    writeText(UserValue::password, stored);
}

// ---------------------------------------------------------------- machine

MachineSettings::MachineSettings(QString path)
    : m_path(std::move(path))
{
}

QString MachineSettings::read(const QString &name) const
{
    SettingsAccessor acc(SettingsRoot::LocalMachine);
    acc.setMachineFile(m_path);
    // A missing file reads as empty, like an absent value; a file that cannot be read throws.
    if (!acc.openKey(QString::fromUtf16(MachineKeyPath), false))
        return {};
    acc.selectValue(name);
    return acc.readText();
}

bool MachineSettings::exists(const QString &name) const
{
    SettingsAccessor acc(SettingsRoot::LocalMachine);
    acc.setMachineFile(m_path);
    // The order matters: valueExists throws when no key is open.
    return acc.openKey(QString::fromUtf16(MachineKeyPath), false) && acc.valueExists(name);
}

void MachineSettings::write(const QString &name, const QString &value) { writeAll({{name, value}}); }

void MachineSettings::writeAll(const std::vector<std::pair<QString, QString>> &values)
{
    if (!QDir().mkpath(QFileInfo(m_path).absolutePath()))
        throw SettingsError("cannot create the machine settings directory");
    QSettings settings(m_path, QSettings::IniFormat);
    for (const auto &[name, value] : values)
        settings.setValue(name, value);
    // One save for the whole batch. Errors show up in the status only after it.
    settings.sync();
    if (settings.status() != QSettings::NoError)
        throw SettingsError("cannot write the machine settings file");
}

int storedIndexOrZero(const QString &stored)
{
    // -1 is the "nothing selected" index of a list. Other numbers pass unchecked, so "7" gives 7
    // and "-2" gives -2; the caller has to check the range.
    if (stored.isEmpty() || stored == u"-1")
        return 0;
    bool ok = false;
    const int n = stored.toInt(&ok);
    if (!ok)
        throw SettingsError("stored index is not a number");
    return n;
}

} // namespace nivora
