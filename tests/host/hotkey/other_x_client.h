// SPDX-License-Identifier: MIT
// Another program on the tests' private X server: a second X connection
// that holds keys, and tells whether a key is still grabbed by someone.
#pragma once

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdint>
#include <cstdlib>

namespace nivora::test {

// Another X client on the same display.
class OtherClient
{
public:
    OtherClient()
        : m_connection(xcb_connect(nullptr, nullptr))
    {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    }
    ~OtherClient() { xcb_disconnect(m_connection); }
    OtherClient(const OtherClient &) = delete;
    OtherClient &operator=(const OtherClient &) = delete;

    bool ok() const { return xcb_connection_has_error(m_connection) == 0; }

    xcb_keycode_t keycode(xcb_keysym_t keysym) const
    {
        xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(m_connection);
        xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols, keysym);
        const xcb_keycode_t code = codes ? codes[0] : 0;
        std::free(codes);
        xcb_key_symbols_free(symbols);
        return code;
    }

    // Grabs the key in one lock state; false when someone else holds it.
    bool grab(xcb_keysym_t keysym, std::uint16_t modifiers)
    {
        const xcb_void_cookie_t cookie = xcb_grab_key_checked(
            m_connection, 0, m_root, modifiers, keycode(keysym), XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        if (xcb_generic_error_t *error = xcb_request_check(m_connection, cookie)) {
            std::free(error);
            return false;
        }
        return true;
    }

    // Whether the key can be taken in every lock state, i.e. nobody else
    // holds any of them. Leaves nothing grabbed.
    bool isFree(xcb_keysym_t keysym)
    {
        bool free = true;
        const std::uint16_t lock = XCB_MOD_MASK_LOCK;
        const std::uint16_t num = XCB_MOD_MASK_2;
        for (const std::uint16_t mods : { std::uint16_t(0), lock, num, std::uint16_t(lock | num) })
            free = grab(keysym, mods) && free;
        ungrabAll();
        return free;
    }

    void ungrabAll()
    {
        xcb_ungrab_key(m_connection, XCB_GRAB_ANY, m_root, XCB_MOD_MASK_ANY);
        sync();
    }

private:
    // A round trip: the server has handled every request sent before it.
    void sync() { std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr)); }

    xcb_connection_t *m_connection;
    xcb_window_t m_root = 0;
};

} // namespace nivora::test
