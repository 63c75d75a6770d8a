// SPDX-License-Identifier: MIT
// The system-wide rotation hotkey: one key without modifiers that reaches the
// program whichever window has the focus.
//
// On X11 the key is grabbed on the root window, together with its Caps Lock
// and Num Lock variants so that those locks do not disable it, and its presses
// are picked out of the event stream. Where there is no X11 connection
// (Wayland, offscreen) there is nothing to register: SetHotKeyClick returns
// false. Every registration leaves its outcome (hotkey_status.h), which the
// windows turn into what the user is told.
//
// As with the system hotkeys this replaces, registering a key does not release
// one registered before it; release() frees every key registered since the
// last release, and the destructor does the same.
#pragma once

#include "hotkey_status.h"

#include <QAbstractNativeEventFilter>
#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>

namespace nivora {

struct SessionState;

class GlobalHotkey : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT
public:
    explicit GlobalHotkey(QObject *parent = nullptr);
    explicit GlobalHotkey(SessionState &state, QObject *parent = nullptr);
    ~GlobalHotkey() override;

    // Registers `keyName` ("F6" to "F12", "HOME", "END"). True when the key is
    // now grabbed; false for an unknown name, without an X11 connection, or
    // when another program holds the key. On success `hotkeyid` of the
    // session is the key's X key code.
    bool SetHotKeyClick(const QString &keyName);

    // Makes `keyName` the one key: every key registered before is released
    // first. An unknown name changes nothing and gives false.
    bool useOnly(const QString &keyName);

    // Ungrabs every key registered since the last release and sets
    // `hotkeyid` to 0. Harmless when nothing is registered.
    void release();

    bool isRegistered() const { return !m_grabs.isEmpty(); }
    // What became of the last registration; NotAsked after a release.
    HotkeyOutcome outcome() const { return m_outcome; }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

signals:
    // A registered key was pressed. Delivered through the event loop, never
    // from inside the event filter.
    void HotKeyDown();

private:
    struct Grab
    {
        std::uint32_t root;
        std::uint8_t keycode;
        std::uint16_t modifiers;
        bool operator==(const Grab &) const = default;
    };

    SessionState &m_state;
    QList<Grab> m_grabs;
    bool m_filtering = false;
    HotkeyOutcome m_outcome = HotkeyOutcome::NotAsked;
};

} // namespace nivora
