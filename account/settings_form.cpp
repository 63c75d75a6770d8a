// SPDX-License-Identifier: MIT
#include "settings_form.h"

#include "language.h"
#include "session_state.h"
#include "settings_store.h"

#include <optional>

using namespace Qt::StringLiterals;

namespace nivora {

namespace {

// Moves the settings between the store, the shared SessionState and the window's contents in
// SettingsFields. loadSettings reads the store, applySettings checks the edited fields and writes
// them back, and both go through the same three apply helpers, so a loaded setting and a confirmed
// one reach the session alike. Each block of store access runs in its own guarded call with its
// own UserSettings. The session holds its switches as text, which this function makes.
QString flag(bool on) { return flagText(on); }

// The hotkey as the session and the main window should have it.
void applyHotkey(const SettingsFields &f, SessionState &state, SettingsHost &host)
{
    if (f.hotkeyOn) {
        state.hotkeyon = flag(true);
        state.hotkeyname = f.hotkeyName;
        // A name outside the nine is kept; the host registers nothing for it.
        host.registerHotkey(f.hotkeyName);
    } else {
        state.hotkeyon = flag(false);
        host.releaseHotkey();
    }
}

void applyRotation(const SettingsFields &f, SessionState &state)
{
    state.autochangeip = flag(f.rotationOn);
    // With rotation off the session keeps the interval it had; applyRedial treats its own interval
    // the same way.
    if (f.rotationOn)
        state.autochangesecs = f.rotationSecs;
    state.autochangeclean = flag(f.rotationClean);
}

void applyRedial(const SettingsFields &f, SessionState &state)
{
    state.redialon = flag(f.redialOn);
    if (f.redialOn)
        state.redialsecs = f.redialSecs;
}

// An interval as a whole number; the message for a text that is none.
std::optional<int> wholeNumber(const QString &text, SettingsHost &host)
{
    bool ok = false;
    // Base 10 is fixed and an overflow clears ok, so "0x1E", "1.5" and "3000000000" all end in the
    // warning, while " 45 " gives 45.
    const int n = text.trimmed().toInt(&ok, 10);
    if (!ok) {
        host.warn(txt(u"'%1' is not a valid integer value", u"'%1' 不是有效的整数").arg(text));
        return std::nullopt;
    }
    return n;
}

} // namespace

QString dnsServersFor(DnsOption option, const QString &manual)
{
    switch (option) {
    case DnsOption::Google:
        return u"8.8.8.8,8.8.4.4"_s;
    case DnsOption::Ali:
        return u"223.5.5.5,223.6.6.6"_s;
    case DnsOption::OpenDns:
        return u"208.67.222.222,208.67.220.220"_s;
    case DnsOption::Secure:
        return u"114.114.114.119,114.114.115.119"_s;
    case DnsOption::Manual:
        return manual;
    // Named instead of being left to a default label, so a compiler that checks switches can point
    // out a new DnsOption that has no case.
    case DnsOption::None:
    case DnsOption::Default:
        break;
    }
    return {};
}

SettingsFields loadSettings(SettingsHost &host)
{
    auto &state = SessionState::instance();
    SettingsFields f;

    guarded([&] {
        UserSettings store;
        state.dnsindex = store.readText(UserValue::selectdnsindex);
        const QString index = state.dnsindex;
        // An empty index counts as the default option, just like "1".
        if (index.isEmpty() || index == u"1") {
            f.dns = DnsOption::Default;
            state.dnsvalue.clear();
        } else if (index.size() == 1 && index[0] >= u'2' && index[0] <= u'6') {
            // The digit is the enum's number: '4' minus '0' is 4, OpenDns. Any other text leaves
            // the choice at None and dnsvalue untouched, and applySettings stores no DNS choice
            // for None.
            f.dns = DnsOption(index[0].unicode() - u'0');
            state.dnsvalue = store.readText(UserValue::selectdnsvalue);
            if (f.dns == DnsOption::Manual)
                f.dnsManual = state.dnsvalue;
        }
    });
    guarded([&] {
        UserSettings store;
        f.hotkeyClean = store.readBool(UserValue::shortcutdelcheck);
        // Decides whether the stored name is read at all; with the hotkey off the field keeps its
        // initial "F6". Rotation and redial below handle their intervals in the same way.
        f.hotkeyOn = store.readBool(UserValue::shortcutkeycheck);
        if (f.hotkeyOn)
            f.hotkeyName = store.readText(UserValue::shortcutname);
        // Reached only when the reads above went through. After a store error the session's hotkey
        // fields and the registered key stay as they were, whereas applySettings makes this call
        // outside guarded.
        applyHotkey(f, state, host);
        state.hotkeyclean = flag(f.hotkeyClean);
    });
    guarded([&] {
        UserSettings store;
        f.rotationClean = store.readBool(UserValue::acldelcheck);
        f.rotationOn = store.readBool(UserValue::aclcheck);
        if (f.rotationOn)
            f.rotationSecs = store.readText(UserValue::acltime);
        applyRotation(f, state);
    });
    guarded([&] {
        UserSettings store;
        f.redialOn = store.readBool(UserValue::redialcheck);
        if (f.redialOn)
            f.redialSecs = store.readText(UserValue::redialtime);
        applyRedial(f, state);
    });
    guarded([&] {
        UserSettings store;
        f.stopLocal = store.readBool(UserValue::stoplocalcheck);
        // Never saved: on.
        f.minimiseToTray = store.readBool(UserValue::taskmincheck);
        state.taskminon = flag(f.minimiseToTray);
        state.stoplocalon = flag(f.stopLocal);
    });
    return f;
}

bool applySettings(const SettingsFields &f, SettingsHost &host)
{
    auto &state = SessionState::instance();

    // The DNS choice first: it is stored, and the local servers restored,
    // even when a check below refuses the rest.
    switch (f.dns) {
    case DnsOption::Default:
        host.restoreLocalDns();
        // An empty server text goes into the store together with index 1, replacing the servers of
        // an earlier choice.
        state.dnsvalue.clear();
        break;
    case DnsOption::Manual:
        if (f.dnsManual.isEmpty()) {
            host.warn(txt(u"DNS IP can not be empty", u"DNS IP不能为空"));
            return false;
        }
        state.dnsvalue = f.dnsManual;
        break;
    case DnsOption::None:
        break;
    default:
        state.dnsvalue = dnsServersFor(f.dns, f.dnsManual);
        break;
    }
    if (f.dns != DnsOption::None) {
        guarded([&] {
            UserSettings store;
            // loadSettings turns this number back into the enum, so the existing DnsOption values
            // must keep their numbers or stored choices would change meaning.
            store.writeText(UserValue::selectdnsindex, QString::number(int(f.dns)));
            store.writeText(UserValue::selectdnsvalue, state.dnsvalue);
        });
    }

    // The checks, both intervals even when their feature is off.
    if (f.rotationOn && f.redialOn) {
        host.warn(txt(u"Auto redial and Auto Change IP cannot simultaneously enabled", u"自动换IP和自动重拨不能同时启用"));
        return false;
    }
    if (f.rotationSecs.isEmpty()) {
        host.warn(txt(u"Interval can not be empty", u"间隔时间不能为空"));
        return false;
    }
    const auto rotation = wholeNumber(f.rotationSecs, host);
    // wholeNumber has already shown its warning, so there is no second message here.
    if (!rotation)
        return false;
    // Also stops zero and negative numbers, which wholeNumber lets through. Exactly 30 passes.
    if (*rotation < 30) {
        host.warn(txt(u"Interval Time cannot be less than 30 seconds", u"间隔时间不能小于30秒"));
        return false;
    }
    if (f.redialSecs.isEmpty()) {
        host.warn(txt(u"auto redial Interval can not be empty", u"自动重拨间隔时间不能为空"));
        return false;
    }
    const auto redial = wholeNumber(f.redialSecs, host);
    if (!redial)
        return false;
    if (*redial < 15) {
        host.warn(txt(u"auto redial Interval Time cannot be less than 15 seconds", u"自动重拨间隔时间不能小于15秒"));
        return false;
    }

    // Storing: each part on its own; what the check boxes say applies even
    // when the store refuses.
    guarded([&] {
        UserSettings store;
        store.writeBool(UserValue::shortcutdelcheck, f.hotkeyClean);
        store.writeBool(UserValue::shortcutkeycheck, f.hotkeyOn);
        store.writeText(UserValue::shortcutname, f.hotkeyName);
    });
    applyHotkey(f, state, host);
    state.hotkeyclean = flag(f.hotkeyClean);

    guarded([&] {
        UserSettings store;
        store.writeBool(UserValue::taskmincheck, f.minimiseToTray);
        store.writeBool(UserValue::stoplocalcheck, f.stopLocal);
        store.writeBool(UserValue::acldelcheck, f.rotationClean);
        store.writeBool(UserValue::aclcheck, f.rotationOn);
        // Stored as typed: wholeNumber trimmed only its own copy, so " 45 " keeps its blanks here
        // and in the session.
        store.writeText(UserValue::acltime, f.rotationSecs);
    });
    applyRotation(f, state);
    state.taskminon = flag(f.minimiseToTray);
    state.stoplocalon = flag(f.stopLocal);

    guarded([&] {
        UserSettings store;
        store.writeBool(UserValue::redialcheck, f.redialOn);
        store.writeText(UserValue::redialtime, f.redialSecs);
    });
    applyRedial(f, state);
    // Reports that the checks passed, not that the writes succeeded; a store error inside guarded
    // doesn't change the result.
    return true;
}

} // namespace nivora
