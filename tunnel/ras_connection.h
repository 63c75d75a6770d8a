// SPDX-License-Identifier: MIT
// rascon: dials an entry and follows the dial. The state is polled by the
// window's timers: ConnectState changes as the helper reports the dial's
// progress (between polls, from the event loop), and CurrentStatusEx asks
// the helper at once.
#pragma once

#include "dial_platform.h"

#include <QObject>
#include <QString>

namespace nivora::tunnel {

class RasConnection : public QObject
{
    Q_OBJECT
public:
    explicit RasConnection(dial::DialPlatform &platform, QObject *parent = nullptr);
    ~RasConnection() override;

    QString EntryName;
    int PBLocation = 1;
    int ConnectState = dial::StateUnknown;
    QString StatusStr;
    // Why the dial is in its state, as the helper explained it (a failure's
    // log line, a refusal's reason); empty when nothing was said.
    QString Detail;
    QString CurConnName; // GetConnection
    quint32 CurRasConn = 0;
    QString ClientIP;      // GetProtocolEx
    QString PeerIP;        // GetProtocolEx: the tunnel's far end, when pppd named it
    QString PhoneCanonical; // GetEntryProperties

    // 0 when credentials are stored with the entry EntryName.
    int GetDialParams();
    // Starts the dial of EntryName; 0 and the handle in `handle`, else the
    // error number (ConnectState and StatusStr tell it too).
    int ConnectEx(quint32 &handle);
    // Refreshes ConnectState from the helper; 601 (and ConnectState 601)
    // when no state can be read, handle 0 included.
    int CurrentStatusEx(quint32 handle, int subEntry);
    // "Connected/Online" exactly when ConnectState is 8192.
    QString GetMessText() const;
    // Hangs up and waits, keeping the window alive, until the dial has
    // ended or `waitMs` has passed.
    int DisconnectEx(quint32 handle, int subEntry, int waitMs, bool events);
    // Non-zero when the name is taken by an entry, or cannot be used.
    int ValidateName(const QString &name);
    // The first active connection into CurConnName and CurRasConn (empty
    // and 0 when none).
    int GetConnection();
    // Removes the entry EntryName.
    int DeletePhonebook();
    // 0 when ClientIP holds the tunnel's own address.
    int GetProtocolEx(quint32 handle);
    // 0 when PhoneCanonical holds the server address of EntryName.
    int GetEntryProperties();

    // The component's text for a state or error number.
    static QString stateText(int state);

private:
    void onLinkChanged(const dial::LinkStatus &status);
    void setState(int state, const QString &detail = {});

    dial::DialPlatform &m_platform;
    quint32 m_handle = 0; // the dial this component started last
};

} // namespace nivora::tunnel
