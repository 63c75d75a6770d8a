// SPDX-License-Identifier: MIT
// The settings window's logic without its window: loading the per-user
// preferences into the controls and into the session (the program's
// start-up instance does only this, every opening does it again), and the
// OK command's steps: the DNS choice first, then the checks with their
// messages, then storing and applying the rest.
//
//   SettingsFields shown = loadSettings(host);     // FormCreate
//   ... the user edits the controls ...
//   if (applySettings(edited, host)) close();      // sButton1Click
#pragma once

#include <QString>
#include <QStringList>

namespace nivora {

// The DNS options, by the index the store keeps for them.
enum class DnsOption { None = 0, Default = 1, Google = 2, Ali = 3, OpenDns = 4, Secure = 5, Manual = 6 };

// The controls' contents, with the window's initial values.
struct SettingsFields
{
    DnsOption dns = DnsOption::None;                        // the radio group
    QString dnsManual = QStringLiteral("202.96.128.86,202.96.134.33"); // dnsiptxt
    bool hotkeyClean = false;                               // shortcutdelcheck
    bool hotkeyOn = false;                                  // shortcutkeycheck
    QString hotkeyName = QStringLiteral("F6");              // shortcutname
    bool rotationClean = false;                             // acldelcheck
    bool rotationOn = false;                                // aclcheck
    QString rotationSecs = QStringLiteral("180");           // acltime
    bool redialOn = false;                                  // redialcheck
    QString redialSecs = QStringLiteral("30");              // redialtime
    bool stopLocal = false;                                 // stoplocalcheck
    bool minimiseToTray = true;                             // taskmincheck

    bool operator==(const SettingsFields &) const = default;
};

// What the settings logic asks of the rest of the program.
class SettingsHost
{
public:
    virtual ~SettingsHost() = default;
    // The main window's rotation hotkey. A name that is not one of the nine
    // the window offers registers nothing and leaves any key as it is.
    virtual void registerHotkey(const QString &name) = 0;
    virtual void releaseHotkey() = 0;
    // The default DNS option was chosen: the local adapter's own servers go
    // back at once when the tunnel's are in force.
    virtual void restoreLocalDns() = 0;
    // A warning box; the window stays open.
    virtual void warn(const QString &text) = 0;
};

// The server pair of an option; the manual option's is the text as typed.
QString dnsServersFor(DnsOption option, const QString &manual);

// Reads the store into the controls' contents and the session's preference
// fields, and registers the hotkey when it is on (releases it otherwise).
// Each part of the loading stands alone: a store error abandons the rest of
// that part only.
SettingsFields loadSettings(SettingsHost &host);

// OK: true when every check passed and the window may close. The DNS choice
// is stored and in force even when a later check refuses.
bool applySettings(const SettingsFields &fields, SettingsHost &host);

} // namespace nivora
