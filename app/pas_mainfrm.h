// SPDX-License-Identifier: MIT
// Tfrmmain: the main window. Its creation runs the login; its start-up timer
// fills the line list and restores the saved selections; its menus and tray
// icon open the other windows; its close puts the machine back in order.
// The window only moves data between its controls and the logic classes:
// the connection's life is the ConnectionController's, which the window
// serves as its ConnectionView. The parts of the window live in
// mainfrm_*.cpp by concern.
#pragma once

#include "area_selection.h"
#include "connection_view.h"
#include "elided_label.h"
#include "failure_report.h"
#include "hotkey_status.h"
#include "icmp_echo.h"
#include "latency_view.h"
#include "line_list_model.h"

#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QDBusConnection;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSystemTrayIcon;
class QTabWidget;
class QTimer;
class QToolButton;
class QTreeView;

namespace nivora {

class ConnectionController;
class DesktopNotifier;
class QualityGraph;
class LineHistoryStore;
class FailureDialog;
class DiagnosticCollector;
struct DiagnosticFacts;
class GlobalHotkey;
class LatencyBatch;
class LineListModel;
class SingleLatencyTest;
class TForm1;

namespace net {
class NetPlatform;
}
namespace dial {
class DialPlatform;
}
namespace helper {
class HelperClient;
}

class Tfrmmain : public QMainWindow, public ConnectionView, public LatencyView
{
    Q_OBJECT
public:
    // `platform` makes the privileged changes and `dialer` the dials (both the
    // root helper's client); either may be null, and then every such change
    // is simply not made (a dial fails with the connection-failure message).
    explicit Tfrmmain(net::NetPlatform *platform = nullptr, dial::DialPlatform *dialer = nullptr,
                      QWidget *parent = nullptr);
    ~Tfrmmain() override;

    // Runs the login window modally; false when the login did not succeed
    // (the program then ends with code 0).
    bool FormCreate();

    // --- captions (the language box of the login window switches them)
    void applyLanguage();

    // --- start-up, close
    void FormShow();
    void mainshowTimer();
    void FormClose();

    // --- line catalogue
    bool fillareas();
    void AreaTxt2Change();
    void AreaTxtChange();
    void areaitemClick(int entry);
    void N14Click();
    void vt1Click();
    void vt1HeaderClick(int column);
    void linenamesearchClick();
    void N19Click();

    // --- the mode radios (the connection itself is connection()'s)
    void rb_pptpClick();
    void rb_lp2pClick();

    // --- latency: the batch test is latency()'s; the single test
    void cesuClick();
    void sortByRecentLatency();
    void connectBestLine();
    // How echoes are sent (the program picks a socket or the helper).
    void setEchoFunction(net::EchoFunction echo);
    // How far a long route list is on its way to the kernel; hidden again
    // once `done` reaches `total`.
    void showRouteProgress(qsizetype done, qsizetype total);
    // The helper went away (`why`); `restarted`: a new one put the machine
    // back and serves from now on.
    void helperLost(const QString &why, bool restarted);
    // Another start of the client asked for this one: the window comes
    // forward, out of the tray if it was there.
    void bringForward() { showFromTray(); }
    LatencyBatch *latency() const { return m_latency.get(); }
    LineHistoryStore *lineHistory() const { return m_history; }
    TForm1 *speedForm() const { return TForm1_; }

    // --- the diagnostic summary (main menu): what a user hands to support,
    // without a secret. The helper, when there is one, gives its lines.
    void setDiagnosticHelper(helper::HelperClient *helper);
    void copyDiagnosticsClick();
    void saveDiagnosticsClick();

    // --- other handlers
    void sPageControl1Change(int index);
    void HotKeyDown();
    // Makes `keyName` the rotation hotkey; false when it is not in force
    // (the log says why, hotkeyReport() too).
    bool SetHotKeyClick(const QString &keyName);
    void releaseHotKey();
    bool hotKeyRegistered() const;
    // What the user is told about the hotkey in this session: whether a key
    // can be had at all, and why the last one asked for does not fire as asked.
    HotkeyReport hotkeyReport() const;
    // The settings window, modal ("高级设置" of the main and tray menus),
    // and the game window ("选择游戏").
    void N15Click();
    void addgameClick();
    // The account windows: registration, top-up, password change.
    void N11Click();
    void N3Click();
    void N4Click();
    void updateGameButton();

    // Controls, by the names the rest of the program uses. The web panes
    // are made, with their pages, once the login succeeded, before the
    // window is shown (null before, and for good without the browser engine).
    QWidget *web1 = nullptr;
    QWidget *web2 = nullptr;
    QWidget *web3 = nullptr;
    QTabWidget *sPageControl1 = nullptr;
    QWidget *sTabSheet1 = nullptr; // "游戏加速"
    QWidget *sTabSheet2 = nullptr; // "综合应用"
    QComboBox *routetype = nullptr;
    QLabel *sLabel2 = nullptr, *sLabel3 = nullptr, *sLabel4 = nullptr, *sLabel5 = nullptr, *sLabel6 = nullptr,
           *sLabel7 = nullptr;
    QLabel *gameareainfo = nullptr, *gamenameinfo = nullptr, *gameclassinfo = nullptr;
    QPushButton *addgame = nullptr;
    QComboBox *AreaTxt2 = nullptr;
    QComboBox *IPAddrTxt = nullptr;
    QComboBox *AreaTxt = nullptr;   // hidden twin of AreaTxt2
    QComboBox *com_game = nullptr;  // hidden, never given items
    QTreeView *vt1 = nullptr;
    QLineEdit *linenametxt = nullptr;
    QPushButton *linenamesearch = nullptr;
    QRadioButton *rb_pptp = nullptr, *rb_lp2p = nullptr, *rb_mod3 = nullptr, *rb_mod4 = nullptr;
    QCheckBox *sCheckBox1 = nullptr;
    QPushButton *btn_speed = nullptr, *cesu = nullptr, *btn_conn = nullptr, *btn_disconn = nullptr;
    QPushButton *btn_conn2 = nullptr; // hidden; line rotation presses it
    QLabel *protocollabel = nullptr;
    QualityGraph *qualitygraph = nullptr; // the tunnel's round trip while connected
    QLabel *lbl_info = nullptr; // the batch test's pool figures (hidden)
    QLabel *sb001 = nullptr;    // a status text outside the visible area (hidden)
    QLabel *datalabel = nullptr; // traffic and online time
    QLabel *linelabel = nullptr, *userlabel = nullptr, *localiplabel = nullptr;
    ElidedLabel *statuslabel = nullptr;
    // Beside the status line while it tells of a failed connect: opens the
    // failure's details (hidden otherwise).
    QToolButton *failuredetails = nullptr;
    // The first two panels of the status bar: connection state, traffic.
    ElidedLabel *StatusBar1Panel0 = nullptr, *StatusBar1Panel1 = nullptr;
    QProgressBar *routeProgress = nullptr;
    // The network lock, while it is asked for (hidden otherwise).
    QLabel *blocklabel = nullptr;

    // Main menu mm1 and the menus of the tray and the line view.
    QMenu *N2 = nullptr, *H1 = nullptr, *O1 = nullptr;
    QAction *N11 = nullptr, *N3 = nullptr, *N4 = nullptr, *N10 = nullptr, *V1 = nullptr, *A1 = nullptr,
            *N12 = nullptr, *N13 = nullptr, *N1 = nullptr, *N14 = nullptr, *L2TPQ1 = nullptr, *N15 = nullptr,
            *onechangeline = nullptr, *copydiagnostics = nullptr, *savediagnostics = nullptr;
    QSystemTrayIcon *RzTrayIcon1 = nullptr;
    QMenu *taskmenu1 = nullptr;
    QAction *N9 = nullptr, *N7 = nullptr, *N5 = nullptr, *N6 = nullptr, *N16 = nullptr, *N8 = nullptr;
    QMenu *linemenu = nullptr;
    QAction *N17 = nullptr, *N18 = nullptr, *N19 = nullptr;
    // The line menu's history commands: sort by the recent median, and
    // connect the area's best line.
    QAction *N20 = nullptr, *N21 = nullptr;

    // The window's own timers, created stopped: the start-up timer, and the
    // batch latency test's (latency()'s). The connection's are connection()'s.
    QTimer *mainshow = nullptr, *Timer1 = nullptr;

    // The area bar: one entry per area plus a duplicate of the selected one;
    // its start entry is `_zz`, its highlighted entry `_XZ`.
    AreaBar sb;

    LineListModel *lineModel() const { return m_lines; }
    net::NetPlatform *platform() const { return m_platform; }
    // The connection: connect, monitor, disconnect, redial, rotation, with
    // its dial components and timers.
    ConnectionController *connection() const { return m_connection.get(); }

    // Tests: close without ending the process; read the saved selections
    // from another file.
    void setEndProcessOnClose(bool end) { m_endProcess = end; }
    void setMachineSettingsFile(const QString &path) { m_machineFile = path; }
    // The desktop notifications go through the notification server on
    // `bus` (the session bus; tests give a private one).
    void useNotificationBus(const QDBusConnection &bus);
    // The details of the failure the status line tells of, in a window of
    // their own (not modal to the application; one at a time).
    void showFailureDialog();
    FailureDialog *failureDialog() const;
    QString machineSettingsFile() const;
    // Where the start-up reads the remembered selections from.
    QString selectionsFile() const;
    // --- ConnectionView
    QString areaName() const override;
    QString lineName() const override;
    LineRef focusedLine() const override;
    tunnel::DialMode dialMode() const override;
    // The connect is in all-traffic mode: all games, or the applications tab.
    bool allTrafficMode() const override;
    QString routeType() const override;
    void lockConnectionControls(bool locked) override;
    void setControlEnabled(ConnectionControl control, bool enabled) override;
    void focusLineBox() override;
    void focusLineView() override;
    void selectPptpMode() override;
    void selectLine(int row) override;
    void setStatus(const QString &text, bool red) override;
    void setStatusDetail(const QString &text) override;
    void showFailureDetails(const FailureReport &report) override;
    void setConnectionPanel(const QString &text) override;
    void setLineLabel(const QString &text) override;
    void showTraffic(const QString &text) override;
    void clearTraffic() override;
    void uncolourTraffic() override;
    void message(const QString &text) override;
    void warning(const QString &text) override;
    QString caption() const override;
    void showBalloon(NoticeKind kind, const QString &title, const QString &message) override;
    void setTrayHint(const QString &text) override;
    void showQuality(const QualitySeries *series) override;
    void setLocalBlockIndicator(const QString &text, const QString &detail, bool failed) override;
    void minimiseToTray() override;
    void endBatchLatencyTest() override;
    // --- LatencyView (lineName and focusLineBox are shared with ConnectionView)
    QString speedCaption() const override;
    void setSpeedCaption(const QString &text) override;
    void clearHiddenStatus() override;
    void setPoolInfo(const QString &text) override;
    void showEchoUnavailable(const QString &text, const QString &detail) override;
    bool cleanCookies() override;
    bool cleanCache() override;

signals:
    // A notice went out, as a desktop notification or the tray's balloon
    // (tests watch this: there may be neither).
    void balloonShown(const QString &title, const QString &message);
    // What hotkeyReport() says may have changed: a registration, a release,
    // the desktop's portal answering.
    void hotkeyReportChanged();
    // A diagnostic summary was made (tests watch this).
    void diagnosticSummaryMade(const QString &text);

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // The tray's hint: what the connection last set, and the network lock.
    void updateTrayHint();
    QString m_trayHint;
    QString m_blockHint;
    QString m_qualityHint;
    LineHistoryStore *m_history = nullptr; // the lines' recent latency results
    struct SingleLine
    {
        QString area, name, address;
    } m_singleLine; // the line of the single test running
    // The failure the status line tells of (empty status: none).
    FailureReport m_failure;
    QPointer<FailureDialog> m_failureDialog;
    std::unique_ptr<DesktopNotifier> m_notifier;
    void buildWindow();
    void openWebPanes();
    QWidget *m_panePlaces[3] = {}; // where web1, web2 and web3 go
    void buildMenus();
    void buildTimers();
    void connectControls();
    void buildLatency();
    void buildHotkey();
    void setLayoutCaptions();
    void restoreSelections();
    bool refuseWhileSpeedTesting();
    LineFillResult fillView(const QString &area, const QString &filter);
    void rebuildAreas();
    void setLineKeys(const QStringList &keys);
    void showCurrentLine();
    void writeMachineSettings();
    void showFromTray();
    DiagnosticFacts knownDiagnosticFacts() const;
    bool portalOffered() const;
    void withDiagnosticSummary(std::function<void(const QString &)> use);

    net::NetPlatform *m_platform = nullptr;
    LineListModel *m_lines = nullptr;
    std::unique_ptr<GlobalHotkey> m_hotkey;
    std::unique_ptr<ConnectionController> m_connection;
    net::EchoFunction m_echo;
    std::unique_ptr<LatencyBatch> m_latency;
    std::unique_ptr<SingleLatencyTest> m_single;
    std::unique_ptr<DiagnosticCollector> m_diagnostics;
    helper::HelperClient *m_diagnosticHelper = nullptr;
    TForm1 *TForm1_ = nullptr;
    QString m_machineFile;
    bool m_endProcess = true;
    bool m_closing = false;
};

} // namespace nivora
