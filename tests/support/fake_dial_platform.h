// SPDX-License-Identifier: MIT
// An in-memory dial platform for tests of the connection without a helper:
// entries and credentials are kept, each dial gets a handle and at once the
// state `outcome` names (connected, an error number, or a progress state
// that stays), and the test moves a dial on as the helper's events would
// (report(), with the helper's words). A `refusal` refuses every dial with
// that reason. Hang-ups end a dial at once.
#pragma once

#include "dial_platform.h"

#include <QMap>
#include <QStringList>

#include <cerrno>

// Keeps entries and links in plain maps that a test can also read and change directly. A dial
// needs putEntry() and then putCredentials() under the same name; dial() records both in dials and
// files a LinkStatus under a new handle, which linkStatus(), report(), setTraffic() and hangUp()
// then work on. Later state changes go through report(), which calls the listener synchronously,
// while the state a dial starts with is only stored. Nothing here locks, so calls must not overlap
// between threads.
class FakeDialPlatform : public nivora::dial::DialPlatform
{
public:
    struct Entry
    {
        nivora::dial::EntryProperties props;
        // Empty until putCredentials() is called; dial() refuses the entry while it is.
        std::optional<nivora::dial::Credentials> credentials;
    };
    // A copy taken at dial time, so changing or deleting the entry later leaves the record as it
    // was.
    struct Dial
    {
        QString entry;
        nivora::dial::EntryProperties props;
        nivora::dial::Credentials credentials;
    };

    QMap<QString, Entry> entries;
    // Ended links stay here with their last state. Handles only grow in dial(), so the last key is
    // the newest dial.
    QMap<quint32, nivora::dial::LinkStatus> links;
    QList<Dial> dials;    // every dial started, in order
    QStringList calls;    // hangUp, prohibitIpsec, stopTunnelService, startTunnelService
    // Read when a dial starts; changing it leaves existing links alone.
    int outcome = nivora::dial::StateConnected;
    QString refusal;
    QString clientAddress = QStringLiteral("10.64.0.2");
    QString peerAddress = QStringLiteral("10.64.0.1");
    nivora::dial::TunnelService service{true, true, {}};
    bool serviceRunning = true;

    // The last dial's handle, 0 before any.
    quint32 lastHandle() const { return links.isEmpty() ? 0 : links.lastKey(); }
    // Needs at least one successful dial() before it, since an empty list has no last element.
    const Dial &lastDial() const { return dials.constLast(); }

    // A dial's state changes as the helper would announce it, with what the
    // helper said of it (pppd's log line, ...).
    void report(quint32 handle, int state, const QString &detail = {})
    {
        // Indexing creates the link if the handle is new, so a test can report on a handle that
        // dial() never gave out; its entry name then stays unset.
        nivora::dial::LinkStatus &s = links[handle];
        s.handle = handle;
        s.state = state;
        s.detail = detail;
        if (state != nivora::dial::StateConnected) {
            s.bytesSent = 0;
            s.bytesReceived = 0;
        }
        // Called last, so a listener that asks linkStatus() already sees the new state.
        if (m_listener)
            m_listener(s);
    }
    void setTraffic(quint32 handle, quint64 sent, quint64 received)
    {
        // Silent: the listener is not told, so new counters show up only when the status is next
        // read.
        links[handle].bytesSent = sent;
        links[handle].bytesReceived = received;
    }

    nivora::net::OpResult putEntry(const QString &name, const nivora::dial::EntryProperties &props) override
    {
        // Replaces the properties only; credentials stored earlier under this name survive.
        entries[name].props = props;
        return nivora::net::OpResult::success();
    }
    nivora::net::OpResult putCredentials(const QString &name, const nivora::dial::Credentials &credentials) override
    {
        if (!entries.contains(name))
            return nivora::net::OpResult::failure(ENOENT, QStringLiteral("no such entry"));
        entries[name].credentials = credentials;
        return nivora::net::OpResult::success();
    }
    bool hasCredentials(const QString &name) override
    {
        return entries.contains(name) && entries[name].credentials.has_value();
    }
    std::optional<nivora::dial::EntryProperties> entryProperties(const QString &name) override
    {
        if (!entries.contains(name))
            return std::nullopt;
        return entries[name].props;
    }
    std::optional<QStringList> entryNames() override { return entries.keys(); }
    nivora::net::OpResult deleteEntry(const QString &name) override
    {
        // The credentials go with the entry, but links already dialled from it remain.
        return entries.remove(name) ? nivora::net::OpResult::success()
                                    : nivora::net::OpResult::failure(ENOENT, QStringLiteral("no such entry"));
    }
    nivora::net::OpResult dial(const QString &name, quint32 *handle) override
    {
        // Covers a missing entry as well as one without credentials, and comes before the refusal
        // check. Either failure leaves the handle untouched and records no dial.
        if (!hasCredentials(name))
            return nivora::net::OpResult::failure(ENOENT, QStringLiteral("no such entry"));
        if (!refusal.isEmpty())
            return nivora::net::OpResult::failure(EIO, refusal);
        // Incremented before use, so the first handle is 1 and 0 stays free to mean no dial in
        // lastHandle().
        const quint32 h = ++m_nextHandle;
        *handle = h;
        dials.append({name, entries[name].props, *entries[name].credentials});
        nivora::dial::LinkStatus &s = links[h];
        s.handle = h;
        s.entryName = name;
        s.state = outcome;
        s.interfaceName = QStringLiteral("ppp0");
        s.clientAddress = clientAddress;
        s.peerAddress = peerAddress;
        s.serverAddress = entries[name].props.localPhoneNumber;
        return nivora::net::OpResult::success();
    }
    nivora::dial::LinkStatus linkStatus(quint32 handle) override
    {
        if (!links.contains(handle)) {
            // Built apart from the map, because indexing links here would add the unknown handle
            // and change what lastHandle() returns.
            nivora::dial::LinkStatus unknown;
            unknown.handle = handle;
            return unknown;
        }
        return links[handle];
    }
    nivora::net::OpResult hangUp(quint32 handle) override
    {
        calls << QStringLiteral("hangUp %1").arg(handle);
        // Only a link that has not ended is reported. A second hang-up is still logged in calls
        // but raises no second event, and a link that failed keeps its error state.
        if (links.contains(handle) && !nivora::dial::isErrorState(links[handle].state)
            && links[handle].state != nivora::dial::StateDisconnected)
            report(handle, nivora::dial::StateDisconnected);
        return nivora::net::OpResult::success();
    }
    QList<nivora::dial::LinkStatus> activeLinks() override
    {
        QList<nivora::dial::LinkStatus> active;
        for (const nivora::dial::LinkStatus &s : std::as_const(links))
            if (s.state == nivora::dial::StateConnected || s.state < nivora::dial::StateUnknown)
                active.append(s);
        return active;
    }
    nivora::dial::TunnelService tunnelService() override { return service; }
    nivora::net::OpResult prohibitIpsec() override
    {
        calls << QStringLiteral("prohibitIpsec");
        service.ipsecProhibited = true;
        return nivora::net::OpResult::success();
    }
    bool stopTunnelService() override
    {
        calls << QStringLiteral("stopTunnelService");
        // The result tells whether the service was running before, so a second stop in a row
        // returns false.
        const bool was = serviceRunning;
        serviceRunning = false;
        return was;
    }
    nivora::net::OpResult startTunnelService() override
    {
        calls << QStringLiteral("startTunnelService");
        serviceRunning = true;
        return nivora::net::OpResult::success();
    }
    // Holds one listener at a time: a new one replaces the old, and an empty one turns
    // notification off.
    void setLinkListener(LinkListener listener) override { m_listener = std::move(listener); }

private:
    LinkListener m_listener;
    quint32 m_nextHandle = 0;
};
