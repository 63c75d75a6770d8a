// SPDX-License-Identifier: MIT
// What the connection controller asks of the main window: the user's
// choices, the connection controls, the status texts and a failure's
// report, boxes and notices, and the web panes' clean-up. `Tfrmmain` implements it; tests implement it
// with a recorder.
#pragma once

#include "connect_values.h"
#include "failure_report.h"
#include "session_state.h"

#include <QString>

namespace nivora {

class QualitySeries;

// Controls the connection sets one by one (the rest move together, see
// lockConnectionControls).
enum class ConnectionControl {
    Connect,     // btn_conn
    Disconnect,  // btn_disconn
    SpeedTest,   // btn_speed
    LineView,    // vt1
    GameChoice,  // com_game
};

// What a notice is about. The connection's states (connected, dropped,
// redialling, rotating, a connect that failed) are one story: each of
// their notices replaces the one before on the desktop; the others have
// a notification each.
enum class NoticeKind {
    Connected,
    Dropped,
    Redialling,
    Rotating,
    ConnectFailed,
    HelperLost,
    AccountReminder, // the backend's remaining-days reminder
    UpdateReminder,
};

class ConnectionView
{
public:
    virtual ~ConnectionView() = default;

    // --- what the user chose
    virtual QString areaName() const = 0; // AreaTxt2
    virtual QString lineName() const = 0; // IPAddrTxt
    // The focused row of the line view; a null reference when none is.
    virtual LineRef focusedLine() const = 0;
    virtual tunnel::DialMode dialMode() const = 0; // rb_pptp or rb_lp2p
    // All games chosen in `routetype`, or the applications tab showing.
    virtual bool allTrafficMode() const = 0;
    virtual QString routeType() const = 0; // the text of `routetype`

    // --- controls
    // The connection controls as one set: IPAddrTxt, AreaTxt2, routetype,
    // btn_conn, the mode radios, sCheckBox1, cesu, btn_speed, vt1, the line
    // search and addgame disabled when locked; btn_disconn the other way.
    virtual void lockConnectionControls(bool locked) = 0;
    virtual void setControlEnabled(ConnectionControl control, bool enabled) = 0;
    virtual void focusLineBox() = 0;  // IPAddrTxt
    virtual void focusLineView() = 0; // vt1
    // Mode 1 chosen: rb_pptp checked, rb_lp2p not, the mode caption to match.
    virtual void selectPptpMode() = 0;
    // The line view's current row, and the line box showing its name (empty
    // when the box does not hold that name).
    virtual void selectLine(int row) = 0;

    // --- texts
    // statuslabel; `red` colours it red, otherwise its colour stays.
    virtual void setStatus(const QString &text, bool red) = 0;
    // The whole story behind the status, shown on demand (statuslabel's
    // tool tip); a new status clears it.
    virtual void setStatusDetail(const QString &text) = 0;
    // The status just set is a connect that failed: its report is there on
    // demand, for the mouse and the keyboard alike, and a screen reader
    // hears of it; a new status clears it.
    virtual void showFailureDetails(const FailureReport &report) = 0;
    virtual void setConnectionPanel(const QString &text) = 0; // panel 0 of StatusBar1
    virtual void setLineLabel(const QString &text) = 0;        // linelabel
    // Panel 1 of StatusBar1 and datalabel; datalabel, statuslabel and
    // linelabel turn red.
    virtual void showTraffic(const QString &text) = 0;
    virtual void clearTraffic() = 0;     // datalabel emptied
    virtual void uncolourTraffic() = 0;  // linelabel and datalabel lose their colour

    // --- boxes, tray, window
    virtual void message(const QString &text) = 0;
    virtual void warning(const QString &text) = 0;
    virtual QString caption() const = 0; // the window's title
    // A desktop notification (the tray's balloon where the desktop has no
    // notification server).
    virtual void showBalloon(NoticeKind kind, const QString &title, const QString &message) = 0;
    virtual void setTrayHint(const QString &text) = 0;
    // The tunnel's measured quality: the series of the tunnel's peer while
    // it is measured (called again at each new sample), none once it ends.
    virtual void showQuality(const QualitySeries *series) = 0;
    // Whether the network lock (stop-local's block) is in force, in a place
    // of its own that the status texts do not overwrite, and in the tray's
    // hint: `text` short (empty hides it), `detail` the whole story,
    // `failed` when it was asked for and is not there.
    virtual void setLocalBlockIndicator(const QString &text, const QString &detail, bool failed) = 0;
    // Into the tray when there is one, otherwise minimised.
    virtual void minimiseToTray() = 0;
    // A batch latency test stops, whether or not one runs.
    virtual void endBatchLatencyTest() = 0;

    // --- the web panes' profile; false when the engine did not confirm
    virtual bool cleanCookies() = 0;
    virtual bool cleanCache() = 0;
};

} // namespace nivora
