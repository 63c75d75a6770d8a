// SPDX-License-Identifier: MIT
#include "x_map_watch.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <poll.h>

namespace nivora::test {

namespace {

// Records what happens to the root window's children over a separate xcb connection. The
// constructor subscribes, read() moves waiting events into m_notices with a clock reading for
// each, and waitFor() repeats read() until its condition holds. managed() and of() filter that
// list, so they know nothing that read() has not yet collected.
int64_t monotonicNs()
{
    timespec ts {};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

} // namespace

XMapWatch::XMapWatch(const QString &display)
{
    const QByteArray name = display.toLocal8Bit();
    xcb_connection_t *c = xcb_connect(name.isEmpty() ? nullptr : name.constData(), nullptr);
    // xcb_connect() returns an object even when it fails, and that object still has to be
    // released. m_connection then stays null, which the other methods test for.
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // Several clients may select this mask on the root window, so the watch works beside a window
    // manager.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    // Round trip: every window made from now on is reported.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    m_connection = c;
}

XMapWatch::~XMapWatch()
{
    if (m_connection)
        xcb_disconnect(m_connection);
}

void XMapWatch::read(int ms)
{
    if (!m_connection)
        return;
    pollfd p {xcb_get_file_descriptor(m_connection), POLLIN, 0};
    if (ms > 0)
        ::poll(&p, 1, ms);
    while (xcb_generic_event_t *e = xcb_poll_for_event(m_connection)) {
        const int64_t at = monotonicNs();
        // The top bit marks events sent by another client with SendEvent; without the mask they
        // would match no case.
        switch (e->response_type & ~0x80) {
        case XCB_CREATE_NOTIFY: {
            const auto *n = reinterpret_cast<xcb_create_notify_event_t *>(e);
            m_notices.append({Kind::Created, n->window, n->override_redirect != 0, at});
            break;
        }
        case XCB_MAP_NOTIFY: {
            const auto *n = reinterpret_cast<xcb_map_notify_event_t *>(e);
            m_notices.append({Kind::Mapped, n->window, n->override_redirect != 0, at});
            break;
        }
        case XCB_UNMAP_NOTIFY: {
            const auto *n = reinterpret_cast<xcb_unmap_notify_event_t *>(e);
            // The unmap event carries no override-redirect flag, so false is a filler that
            // managed() corrects from the creation notice.
            m_notices.append({Kind::Unmapped, n->window, false, at});
            break;
        }
        case XCB_DESTROY_NOTIFY: {
            const auto *n = reinterpret_cast<xcb_destroy_notify_event_t *>(e);
            m_notices.append({Kind::Destroyed, n->window, false, at});
            break;
        }
        default:
            break;
        }
        std::free(e);
    }
}

bool XMapWatch::waitFor(const std::function<bool()> &done, int ms)
{
    const int64_t end = monotonicNs() + int64_t(ms) * 1000000;
    // Takes what xcb has already queued before any poll(), which sees only the socket.
    read();
    while (!done()) {
        const int64_t left = (end - monotonicNs()) / 1000000;
        if (left <= 0 || !m_connection)
            return false;
        // Waits in slices of at most 50 ms, so a condition that depends on something other than X
        // events is checked again too. With 120 ms left the slices are about 50, 50 and 20.
        read(int(std::min<int64_t>(left, 50)));
    }
    return true;
}

QList<XMapWatch::Notice> XMapWatch::managed(Kind kind) const
{
    // A window's override-redirect flag is told at its creation; its later
    // notices inherit it.
    QList<Notice> out;
    for (const Notice &n : m_notices) {
        if (n.kind != kind)
            continue;
        bool redirect = n.overrideRedirect;
        // A menu's Unmapped notice says false, but its Created notice says true, so it is dropped.
        // After clear() the creation is forgotten and only the notice's own flag counts.
        for (const Notice &c : m_notices)
            if (c.kind == Kind::Created && c.window == n.window)
                redirect = redirect || c.overrideRedirect;
        if (!redirect)
            out.append(n);
    }
    return out;
}

QList<XMapWatch::Notice> XMapWatch::of(uint32_t window) const
{
    QList<Notice> out;
    for (const Notice &n : m_notices)
        if (n.window == window)
            out.append(n);
    return out;
}

} // namespace nivora::test
