// SPDX-License-Identifier: MIT
#include "global_hotkey.h"

#include "hotkey_keys.h"
#include "session_state.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <array>
#include <cstdlib>

Q_LOGGING_CATEGORY(lcHotkey, "nivora.hotkey")

namespace nivora {

namespace {

// The lock states a key is grabbed in: none, Caps Lock, Num Lock (Mod2) and
// both. No other modifier may be held.
constexpr std::uint16_t LockMasks = XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2;
constexpr std::array<std::uint16_t, 4> LockVariants
    = { 0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2 };
// The modifier bits of a key event's state; the rest are pointer buttons.
constexpr std::uint16_t ModifierBits = 0xff;

// The display connection, or null where the platform is not X11 (offscreen
// and Wayland have a native interface too, but no connection).
xcb_connection_t *x11Connection()
{
    if (!qGuiApp || QGuiApplication::platformName() != u"xcb")
        return nullptr;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

QList<xcb_keycode_t> keycodesFor(xcb_connection_t *connection, std::uint32_t keysym)
{
    QList<xcb_keycode_t> codes;
    xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(connection);
    if (!symbols)
        return codes;
    if (xcb_keycode_t *list = xcb_key_symbols_get_keycode(symbols, keysym)) {
        for (xcb_keycode_t *code = list; *code != XCB_NO_SYMBOL; ++code)
            if (!codes.contains(*code))
                codes.append(*code);
        std::free(list);
    }
    xcb_key_symbols_free(symbols);
    return codes;
}

QList<xcb_window_t> rootWindows(xcb_connection_t *connection)
{
    QList<xcb_window_t> roots;
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(connection)); it.rem > 0; xcb_screen_next(&it))
        roots.append(it.data->root);
    return roots;
}

} // namespace

GlobalHotkey::GlobalHotkey(QObject *parent)
    : GlobalHotkey(SessionState::instance(), parent)
{
}

GlobalHotkey::GlobalHotkey(SessionState &state, QObject *parent)
    : QObject(parent)
    , m_state(state)
{
}

GlobalHotkey::~GlobalHotkey()
{
    release();
}

bool GlobalHotkey::useOnly(const QString &keyName)
{
    if (!hotkeyKeysym(keyName)) {
        m_outcome = HotkeyOutcome::UnknownKey;
        return false;
    }
    release();
    return SetHotKeyClick(keyName);
}

bool GlobalHotkey::SetHotKeyClick(const QString &keyName)
{
    const auto keysym = hotkeyKeysym(keyName);
    if (!keysym) {
        m_outcome = HotkeyOutcome::UnknownKey;
        return false;
    }
    xcb_connection_t *connection = x11Connection();
    if (!connection) {
        m_outcome = HotkeyOutcome::NoX11;
        return false;
    }
    const QList<xcb_keycode_t> keycodes = keycodesFor(connection, *keysym);
    if (keycodes.isEmpty()) {
        qCInfo(lcHotkey).noquote() << "the keyboard has no key for" << keyName;
        m_outcome = HotkeyOutcome::NoSuchKey;
        return false;
    }

    // Each key is taken with all its lock variants or not at all, so a key
    // that another program holds in one variant leaves nothing behind.
    QList<Grab> taken;
    bool refused = false;
    for (const xcb_window_t root : rootWindows(connection)) {
        for (const xcb_keycode_t keycode : keycodes) {
            std::array<xcb_void_cookie_t, LockVariants.size()> cookies{};
            for (size_t i = 0; i < LockVariants.size(); ++i)
                cookies[i] = xcb_grab_key_checked(
                    connection, 0, root, LockVariants[i], keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
            for (size_t i = 0; i < LockVariants.size(); ++i) {
                if (xcb_generic_error_t *error = xcb_request_check(connection, cookies[i])) {
                    refused = true;
                    std::free(error);
                } else {
                    taken.append({ root, keycode, LockVariants[i] });
                }
            }
        }
    }
    if (refused) {
        // Grabs this object already held stay; only the new ones go.
        for (const Grab &g : std::as_const(taken))
            if (!m_grabs.contains(g))
                xcb_ungrab_key(connection, g.keycode, g.root, g.modifiers);
        xcb_flush(connection);
        qCInfo(lcHotkey).noquote() << "another program holds" << keyName;
        m_outcome = HotkeyOutcome::HeldByAnotherProgram;
        return false;
    }

    for (const Grab &g : std::as_const(taken))
        if (!m_grabs.contains(g))
            m_grabs.append(g);
    if (!m_filtering) {
        qGuiApp->installNativeEventFilter(this);
        m_filtering = true;
    }
    m_state.hotkeyid = keycodes.first();
    m_outcome = HotkeyOutcome::Registered;
    return true;
}

void GlobalHotkey::release()
{
    if (!m_grabs.isEmpty()) {
        if (xcb_connection_t *connection = x11Connection()) {
            for (const Grab &g : std::as_const(m_grabs))
                xcb_ungrab_key(connection, g.keycode, g.root, g.modifiers);
            xcb_flush(connection);
        }
        m_grabs.clear();
    }
    m_state.hotkeyid = 0;
    m_outcome = HotkeyOutcome::NotAsked;
}

bool GlobalHotkey::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (m_grabs.isEmpty() || eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if ((event->response_type & 0x7f) != XCB_KEY_PRESS)
        return false;
    const auto *key = reinterpret_cast<const xcb_key_press_event_t *>(event);
    const Grab pressed{ key->root, key->detail, std::uint16_t(key->state & ModifierBits) };
    if (key->event != key->root || (pressed.modifiers & ~LockMasks) != 0 || !m_grabs.contains(pressed))
        return false;
    // The handler may run a whole line rotation with its own waits: run it
    // from the event loop, not from inside the X event dispatch.
    QMetaObject::invokeMethod(this, &GlobalHotkey::HotKeyDown, Qt::QueuedConnection);
    return true;
}

} // namespace nivora
