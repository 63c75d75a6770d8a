// SPDX-License-Identifier: MIT
// The two settings stores and the accessor through which they are reached.
//
// Per-user store: $XDG_CONFIG_HOME/razuvudivir/settings.ini (default
// ~/.config/razuvudivir/settings.ini). Machine store:
// /var/lib/razuvudivir/machine.ini, written only by the privileged helper.
// Both are INI files; booleans are kept as the integers 0/1, everything else
// as text. A value of the wrong type, or a file that cannot be read or
// written, raises SettingsError; callers run each block of store work inside
// `guarded`, which abandons the rest of the block silently.
#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

class QSettings;

namespace nivora {

class SettingsError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Runs `block`; a SettingsError inside it ends the block and is swallowed.
// Returns false when the block was abandoned.
bool guarded(const std::function<void()> &block);

enum class SettingsRoot { CurrentUser, LocalMachine };

// The product key under either root.
inline constexpr char16_t UserKeyPath[] = u"Software\\razuvudivir";
inline constexpr char16_t MachineKeyPath[] = u"\\SOFTWARE\\razuvudivir";

// File locations of the two roots.
QString userSettingsFile();
QString defaultMachineSettingsFile();

// The window's remembered selections (the machine store's values) where a
// run that never needed the helper keeps them: in the user's own directory,
// so the close asks no administrator to write the machine store.
QString userSelectionsFile();
// The store the start-up reads the selections from: whichever of the two
// was written last (the machine store when neither exists).
QString selectionsToRead(const QString &machineFile, const QString &userFile);

class SettingsAccessor
{
public:
    explicit SettingsAccessor(SettingsRoot root = SettingsRoot::CurrentUser);
    ~SettingsAccessor();
    SettingsAccessor(const SettingsAccessor &) = delete;
    SettingsAccessor &operator=(const SettingsAccessor &) = delete;

    // Tests and the helper: use this file for the machine root.
    void setMachineFile(const QString &path) { m_machineFile = path; }

    void setRoot(SettingsRoot root);
    // Closes any open key, drops one leading '\', and opens the path below
    // the root; with `create` a missing key (and its file) is created.
    // Returns false when the key is missing and may not be created.
    bool openKey(const QString &path, bool create);
    void selectValue(const QString &name) { m_name = name; }

    QString readText() const;   // empty when absent
    int readInteger() const;    // 0 when absent; SettingsError when not an integer
    bool readBool() const;      // false when absent; SettingsError when not an integer
    void writeText(const QString &value);
    void writeInteger(int value);
    void writeBool(bool value) { writeInteger(value ? 1 : 0); }
    bool valueExists(const QString &name) const;

    QString f_prekey;           // key prefix; always empty in this program
    const QString &f_key() const { return m_key; }
    const QString &f_name() const { return m_name; }

private:
    QSettings &open() const;
    QString qualified(const QString &name) const;
    void sync();

    SettingsRoot m_root;
    QString m_machineFile;
    QString m_key;
    QString m_group;
    QString m_name;
    std::unique_ptr<QSettings> m_settings;
};

// ---------------------------------------------------------------- per user

// Every value of the per-user store, with its type and the value a reader
// uses when it is absent.
enum class UserValue {
    savepassword,
    saveautodial,
    savelang,
    username,
    password,
    selectdnsindex,
    selectdnsvalue,
    shortcutkeycheck,
    shortcutname,
    shortcutdelcheck,
    aclcheck,
    acltime,
    acldelcheck,
    redialcheck,
    redialtime,
    stoplocalcheck,
    taskmincheck,
};

struct UserValueInfo
{
    const char *name;
    bool isBool;
    bool absentBool; // for booleans: the value read when absent
};
const UserValueInfo &userValueInfo(UserValue v);

// The per-user store, opened (and created when missing) on construction.
class UserSettings
{
public:
    UserSettings();

    bool exists(UserValue v) const;
    bool readBool(UserValue v) const;      // absent: the table's default
    QString readText(UserValue v) const;   // absent: empty
    void writeBool(UserValue v, bool value);
    void writeText(UserValue v, const QString &value);

    // The remembered password, stored protected (see secret_box.h). A value
    // in plain text left by an earlier version reads as itself.
    QString readPassword() const;
    void writePassword(const QString &plain);

private:
    mutable SettingsAccessor m_acc;
};

// ---------------------------------------------------------------- machine

namespace machinevalue {
inline constexpr char16_t AREACombobox2[] = u"AREACombobox2";
inline constexpr char16_t IPCombobox2[] = u"IPCombobox2";
inline constexpr char16_t apptype[] = u"apptype";
inline constexpr char16_t routetype[] = u"routetype";
inline constexpr char16_t gameareainfo[] = u"gameareainfo";
inline constexpr char16_t gamenameinfo[] = u"gamenameinfo";
inline constexpr char16_t gameclassinfo[] = u"gameclassinfo";
} // namespace machinevalue

// The machine store: text values only; an absent value reads as empty.
class MachineSettings
{
public:
    explicit MachineSettings(QString path = defaultMachineSettingsFile());

    QString read(const QString &name) const;
    bool exists(const QString &name) const;
    void write(const QString &name, const QString &value);
    // Writes the values in the given order, in one pass.
    void writeAll(const std::vector<std::pair<QString, QString>> &values);
    const QString &path() const { return m_path; }

private:
    QString m_path;
};

// A remembered item index: absent, empty or "-1" give 0; anything else must
// be a decimal number (SettingsError otherwise).
int storedIndexOrZero(const QString &stored);

} // namespace nivora
