// SPDX-License-Identifier: MIT
#include "ras_connection.h"

#include "delay.h"

#include <QElapsedTimer>
#include <QLoggingCategory>

#include <cerrno>

// Presents dials made through a DialPlatform in the style of the Windows RAS calls, with integer
// results where 0 means the call itself went through. ConnectEx starts a dial and remembers its
// handle; from then on the state moves by events from the platform's listener, by polling with
// CurrentStatusEx, or by DisconnectEx. These paths meet in setState, which keeps code, text and
// detail in step. Other calls look up entries and active links and leave their findings in
// public-style fields such as ClientIP and CurRasConn.
Q_LOGGING_CATEGORY(lcRasCon, "nivora.tunnel.dial", QtInfoMsg)

using namespace Qt::StringLiterals;

namespace nivora::tunnel {

namespace {

constexpr int ErrorPortOpen = 602;
constexpr int ErrorNoEntry = 623;
constexpr int ErrorPortNotConfigured = 633;
constexpr int ErrorAlreadyExists = 183;
constexpr int ErrorInvalidName = 123;

// Tells DisconnectEx to keep waiting: a link still connected has not yet acted on the hang-up.
// StateUnknown ends the wait.
bool stillDialling(int state) { return state < dial::StateUnknown || state == dial::StateConnected; }

} // namespace

RasConnection::RasConnection(dial::DialPlatform &platform, QObject *parent)
    : QObject(parent)
    , m_platform(platform)
{
    // The callback holds a bare this, so the destructor replaces it with an empty one; the
    // platform has to outlive this object.
    m_platform.setLinkListener([this](const dial::LinkStatus &status) { onLinkChanged(status); });
}

RasConnection::~RasConnection() { m_platform.setLinkListener({}); }

QString RasConnection::stateText(int state)
{
    switch (state) {
    case dial::StateOpenPort:
        return u"Opening port"_s;
    case dial::StateConnectDevice:
        return u"Connecting device"_s;
    case dial::StateAuthenticate:
        return u"Authenticating"_s;
    case dial::StateConnected:
        return u"Connected"_s;
    case dial::StateDisconnected:
        return u"Disconnected"_s;
    case dial::StateUnknown:
        return u"No connection state"_s;
    case 619:
        return u"Error 619: the connection to the remote computer could not be established"_s;
    case 633:
        return u"Error 633: the modem or other connecting device is already in use or not configured"_s;
    case 691:
        return u"Error 691: access was denied because the user name or password is not valid"_s;
    case 756:
        return u"Error 756: this connection is already being dialed"_s;
    case 800:
        return u"Error 800: unable to establish the VPN connection"_s;
    case 930:
        return u"Error 930: the authentication server did not respond"_s;
    default:
        break;
    }
    // Reached by codes without a text of their own; the number is kept so the user can still
    // report it.
    if (dial::isErrorState(state))
        return u"Error %1: the connection could not be made"_s.arg(state);
    return u"State %1"_s.arg(state);
}

// StatusStr is rebuilt from the code on each call, so the reason ConnectEx appends lasts only
// until the next state change.
void RasConnection::setState(int state, const QString &detail)
{
    ConnectState = state;
    StatusStr = stateText(state);
    Detail = detail;
}

void RasConnection::onLinkChanged(const dial::LinkStatus &status)
{
    // Only the dial this component started moves its state.
    if (status.handle == 0 || status.handle != m_handle)
        return;
    qCDebug(lcRasCon) << "dial" << status.handle << "state" << status.state;
    setState(status.state, status.detail);
    // The address stays in ClientIP after the link drops; GetProtocolEx is what clears it.
    if (status.state == dial::StateConnected)
        ClientIP = status.clientAddress;
    if (dial::isErrorState(status.state) && !status.detail.isEmpty())
        qCInfo(lcRasCon).noquote() << "dial failed with" << status.state << "-" << status.detail;
}

int RasConnection::GetDialParams() { return m_platform.hasCredentials(EntryName) ? 0 : ErrorNoEntry; }

int RasConnection::ConnectEx(quint32 &handle)
{
    quint32 h = 0;
    const net::OpResult r = m_platform.dial(EntryName, &h);
    if (!r.ok) {
        handle = 0;
        // ENOENT becomes 623, EBUSY becomes 602, and any other failure becomes 633.
        const int error = r.errnum == ENOENT ? ErrorNoEntry
            : r.errnum == EBUSY              ? ErrorPortOpen
                                             : ErrorPortNotConfigured;
        setState(error, r.error);
        // Must follow setState, which overwrites StatusStr. An error text "no pppd" under code 633
        // ends the message with "not configured (no pppd)".
        StatusStr += u" ("_s + r.error + u')';
        qCWarning(lcRasCon).noquote() << "dial of" << EntryName << "not started:" << r.error;
        return error;
    }
    handle = h;
    // onLinkChanged ignores events for this handle until m_handle is set, so the status is read
    // only afterwards to catch up with anything missed.
    m_handle = h;
    // The helper may already know more (a dial refused at once).
    const dial::LinkStatus now = m_platform.linkStatus(h);
    // A dial just accepted may have no status yet and is shown as opening its port. The result is
    // 0 even if the state read here is already an error, so callers must look at ConnectState too.
    setState(now.state == dial::StateUnknown ? dial::StateOpenPort : now.state);
    return 0;
}

int RasConnection::CurrentStatusEx(quint32 handle, int subEntry)
{
    Q_UNUSED(subEntry)
    if (handle == 0) {
        setState(dial::StateUnknown);
        return dial::StateUnknown;
    }
    const dial::LinkStatus status = m_platform.linkStatus(handle);
    setState(status.state, status.detail);
    if (status.state == dial::StateUnknown)
        return dial::StateUnknown;
    if (status.state == dial::StateConnected)
        ClientIP = status.clientAddress;
    PeerIP = status.peerAddress;
    return 0;
}

QString RasConnection::GetMessText() const
{
    return ConnectState == dial::StateConnected ? u"Connected/Online"_s : StatusStr;
}

int RasConnection::DisconnectEx(quint32 handle, int subEntry, int waitMs, bool events)
{
    Q_UNUSED(subEntry)
    Q_UNUSED(events)
    if (handle == 0)
        return 0;
    const net::OpResult r = m_platform.hangUp(handle);
    if (!r.ok) {
        qCWarning(lcRasCon).noquote() << "hang-up refused:" << r.error;
        return ErrorPortNotConfigured;
    }
    QElapsedTimer clock;
    clock.start();
    // The hang-up has been accepted by now, so running out of waitMs still counts as success; a
    // waitMs of 0 does not wait at all.
    while (clock.elapsed() < waitMs) {
        if (!stillDialling(m_platform.linkStatus(handle).state))
            break;
        if (!delayms(50))
            break;
    }
    // Hanging up another link, such as one found by GetConnection, must not change the state of
    // this component's own dial.
    if (handle == m_handle)
        setState(dial::StateDisconnected);
    return 0;
}

// 0 means the name is well formed and still free; an existing entry gives 183.
int RasConnection::ValidateName(const QString &name)
{
    if (!dial::isValidEntryName(name))
        return ErrorInvalidName;
    const auto names = m_platform.entryNames();
    // An unreadable entry list is not an empty one: treating it so would report a taken name as
    // free.
    if (!names)
        return ErrorPortNotConfigured;
    return names->contains(name) ? ErrorAlreadyExists : 0;
}

// Reports the first active link only. The result is 0 even without one, so callers test CurRasConn
// for 0.
int RasConnection::GetConnection()
{
    const QList<dial::LinkStatus> links = m_platform.activeLinks();
    CurConnName = links.isEmpty() ? QString() : links.first().entryName;
    CurRasConn = links.isEmpty() ? 0 : links.first().handle;
    return 0;
}

int RasConnection::DeletePhonebook()
{
    const net::OpResult r = m_platform.deleteEntry(EntryName);
    return r.ok ? 0 : ErrorNoEntry;
}

int RasConnection::GetProtocolEx(quint32 handle)
{
    ClientIP.clear();
    PeerIP.clear();
    if (handle == 0)
        return dial::StateUnknown;
    const dial::LinkStatus status = m_platform.linkStatus(handle);
    if (status.state != dial::StateConnected || status.clientAddress.isEmpty())
        return ErrorPortNotConfigured;
    ClientIP = status.clientAddress;
    PeerIP = status.peerAddress;
    return 0;
}

int RasConnection::GetEntryProperties()
{
    // Emptied first for the same reason: a missing entry must not show the previous entry's
    // number.
    PhoneCanonical.clear();
    const auto props = m_platform.entryProperties(EntryName);
    if (!props)
        return ErrorNoEntry;
    PhoneCanonical = props->localPhoneNumber;
    return 0;
}

} // namespace nivora::tunnel
