// SPDX-License-Identifier: MIT
// What the X server says about top-level windows: a connection of its own
// that watches the root window's children being created, mapped, unmapped
// and destroyed, with the moment each notice was read. Tests count how often
// a window's native window is made and mapped; benchmarks time a program's
// first window from its start.
//
//   XMapWatch watch;                      // DISPLAY's server
//   ... start the program ...
//   watch.waitFor([&] { return watch.maps().size() >= 1; }, 10000);
#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>

struct xcb_connection_t;

namespace nivora::test {

class XMapWatch
{
public:
    enum class Kind { Created, Mapped, Unmapped, Destroyed };
    struct Notice
    {
        Kind kind;
        uint32_t window;
        bool overrideRedirect; // menus, tooltips: not a window of the window manager's
        int64_t atNs;          // CLOCK_MONOTONIC, when read
    };

    // Connects to `display` (DISPLAY when empty).
    explicit XMapWatch(const QString &display = {});
    ~XMapWatch();
    XMapWatch(const XMapWatch &) = delete;
    XMapWatch &operator=(const XMapWatch &) = delete;

    bool isConnected() const { return m_connection != nullptr; }
    // Reads the notices that have arrived, waiting up to `ms` for the first.
    void read(int ms = 0);
    // Reads until `done` or `ms` have passed; false on the time-out. Only
    // this connection is served meanwhile, not the caller's event loop.
    bool waitFor(const std::function<bool()> &done, int ms);

    const QList<Notice> &notices() const { return m_notices; }
    // Windows of the window manager's (not override-redirect) of one kind.
    QList<Notice> managed(Kind kind) const;
    // Notices about one window.
    QList<Notice> of(uint32_t window) const;
    void clear() { m_notices.clear(); }

private:
    xcb_connection_t *m_connection = nullptr;
    QList<Notice> m_notices;
};

} // namespace nivora::test
