// SPDX-License-Identifier: MIT
// Tfrmmain as the connection's view: what the connection controller reads
// from the window and shows in it, and the keys and radios that reach it.
#include "pas_mainfrm.h"

#include "app_title.h"
#include "connection_controller.h"
#include "desktop_notifier.h"
#include "failure_dialog.h"
#include "language.h"
#include "latency_batch.h"
#include "modal.h"
#include "quality_graph.h"
#include "quality_texts.h"
#include "session_state.h"
#include "web_pane.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

using namespace Qt::StringLiterals;

namespace nivora {

namespace {

// Gives the connection controller its view of the main window: getters hand over the chosen area,
// line, mode and route type, and setters write progress back to labels, buttons and the tray. The
// dialling lies behind m_connection, to which the Enter key and the loss of the helper are passed
// on. Colour is shared state: setStatus and showTraffic turn labels red, and a later plain
// setStatus does not undo it. setStatus also clears the detail, so setStatusDetail has to follow
// it.
const QString Red = u"color: red;"_s;

// The main keyboard's Enter arrives as Key_Return, the keypad's as Key_Enter.
bool isEnter(const QKeyEvent *event) { return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter; }

// The desktop notification a notice belongs to: the connection's states
// replace each other, the rest have one each.
QString noticeGroup(NoticeKind kind)
{
    switch (kind) {
    case NoticeKind::Connected:
    case NoticeKind::Dropped:
    case NoticeKind::Redialling:
    case NoticeKind::Rotating:
    case NoticeKind::ConnectFailed:
        return u"connection"_s;
    case NoticeKind::HelperLost:
        return u"helper"_s;
    case NoticeKind::AccountReminder:
        return u"account"_s;
    case NoticeKind::UpdateReminder:
        return u"update"_s;
    }
    return u"other"_s;
}

} // namespace

QString Tfrmmain::areaName() const { return AreaTxt2->currentText(); }

QString Tfrmmain::lineName() const { return IPAddrTxt->currentText(); }

// A view without a current row gives a default LineRef, so the caller gets no invalid index to
// test.
LineRef Tfrmmain::focusedLine() const
{
    const QModelIndex focused = vt1->currentIndex();
    return focused.isValid() ? m_lines->refAt(focused.row()) : LineRef();
}

tunnel::DialMode Tfrmmain::dialMode() const
{
    return rb_lp2p->isChecked() ? tunnel::DialMode::L2tp : tunnel::DialMode::Pptp;
}

// With sTabSheet2 open the result is true whatever route type is selected.
bool Tfrmmain::allTrafficMode() const
{
    return routetype->currentIndex() == 0 || sPageControl1->currentWidget() == sTabSheet2;
}

QString Tfrmmain::routeType() const { return routetype->currentText(); }

// Disconnect gets the opposite state, so either connecting or disconnecting stays open to the
// user.
void Tfrmmain::lockConnectionControls(bool locked)
{
    for (QWidget *w : std::initializer_list<QWidget *>{IPAddrTxt, AreaTxt2, routetype, btn_conn, rb_pptp, rb_lp2p,
                                                       sCheckBox1, cesu, btn_speed, vt1, linenametxt,
                                                       linenamesearch, addgame})
        w->setEnabled(!locked);
    btn_disconn->setEnabled(locked);
}

void Tfrmmain::setControlEnabled(ConnectionControl control, bool enabled)
{
    switch (control) {
    case ConnectionControl::Connect:
        btn_conn->setEnabled(enabled);
        break;
    case ConnectionControl::Disconnect:
        btn_disconn->setEnabled(enabled);
        break;
    case ConnectionControl::SpeedTest:
        btn_speed->setEnabled(enabled);
        break;
    case ConnectionControl::LineView:
        vt1->setEnabled(enabled);
        break;
    case ConnectionControl::GameChoice:
        com_game->setEnabled(enabled);
        break;
    }
}

void Tfrmmain::focusLineBox() { IPAddrTxt->setFocus(); }

void Tfrmmain::focusLineView() { vt1->setFocus(); }

// setChecked does not emit clicked, so the caption is brought up to date by calling the handler
// directly.
void Tfrmmain::selectPptpMode()
{
    rb_pptp->setChecked(true);
    rb_lp2p->setChecked(false);
    rb_pptpClick();
}

// Moves the table and the line box together, because focusedLine reads the one and lineName the
// other. The row has to exist in m_lines, as its record is read without a check.
void Tfrmmain::selectLine(int row)
{
    vt1->setCurrentIndex(m_lines->index(row, 0));
    // A name the line box does not hold leaves it empty: the connect then
    // only moves the focus there.
    IPAddrTxt->setCurrentIndex(
        IPAddrTxt->findText(m_lines->record(row).name, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

void Tfrmmain::setStatus(const QString &text, bool red)
{
    // The label tells a screen reader its new name itself.
    statuslabel->setText(text);
    statuslabel->setDetail({});
    if (red)
        statuslabel->setStyleSheet(Red);
    m_failure = {};
    failuredetails->hide();
}

void Tfrmmain::setStatusDetail(const QString &text) { statuslabel->setDetail(text); }

void Tfrmmain::showFailureDetails(const FailureReport &report)
{
    m_failure = report;
    statuslabel->setDetail(failureSummary(report));
    // The button is heard as what it opens and the failure it is about;
    // setting the description tells a screen reader of the change.
    failuredetails->setAccessibleDescription(failureNoticeText(report));
    failuredetails->show();
    // With the window in front and nothing modal over it, the focus goes to
    // the button: a screen reader says the failure at once, and Enter opens
    // its details. Behind another window, the desktop notification says it.
    if (isActiveWindow() && !QApplication::activeModalWidget())
        failuredetails->setFocus(Qt::OtherFocusReason);
}

FailureDialog *Tfrmmain::failureDialog() const { return m_failureDialog; }

void Tfrmmain::showFailureDialog()
{
    if (m_failure.status.isEmpty())
        return;
    if (m_failureDialog) {
        m_failureDialog->raise();
        m_failureDialog->activateWindow();
        return;
    }
    m_failureDialog = new FailureDialog(m_failure, this);
    m_failureDialog->setAttribute(Qt::WA_DeleteOnClose);
    m_failureDialog->show();
}

void Tfrmmain::setConnectionPanel(const QString &text) { StatusBar1Panel0->setText(text); }

void Tfrmmain::helperLost(const QString &why, bool restarted)
{
    // Hidden first, since a lost helper may send no further progress that would take the bar away.
    routeProgress->hide();
    connection()->helperLost(why, restarted);
}

void Tfrmmain::showRouteProgress(qsizetype done, qsizetype total)
{
    // A total of zero ends here too, before it could become the divisor below.
    if (total <= 0 || done >= total) {
        routeProgress->hide();
        return;
    }
    routeProgress->setAccessibleName(txt(u"Setting up routes", u"正在设置路由"));
    routeProgress->setFormat(txt(u"Routes %p%", u"路由 %p%"));
    routeProgress->setRange(0, 1000);
    // The bar counts in thousandths, which keeps the value within int however many routes there
    // are: 500 of 2000 gives 250, shown as 25%.
    routeProgress->setValue(int(done * 1000 / total));
    routeProgress->show();
}

void Tfrmmain::setLineLabel(const QString &text) { linelabel->setText(text); }

void Tfrmmain::showTraffic(const QString &text)
{
    StatusBar1Panel1->setText(text);
    datalabel->setText(text);
    datalabel->setStyleSheet(Red);
    statuslabel->setStyleSheet(Red);
    linelabel->setStyleSheet(Red);
}

void Tfrmmain::clearTraffic() { datalabel->clear(); }

// Only the line and traffic labels lose their colour; statuslabel keeps the style it has.
void Tfrmmain::uncolourTraffic()
{
    linelabel->setStyleSheet({});
    datalabel->setStyleSheet({});
}

void Tfrmmain::message(const QString &text) { modal::message(this, text); }

void Tfrmmain::warning(const QString &text) { modal::warning(this, text); }

QString Tfrmmain::caption() const { return windowTitle(); }

void Tfrmmain::showBalloon(NoticeKind kind, const QString &title, const QString &message)
{
    // Normal urgency for all, failures and drops too: a critical notice
    // stays on the screen, over a game too, until it is dismissed, and the
    // status line keeps the failure with its details.
    m_notifier->notify(noticeGroup(kind), title, message, DesktopNotifier::Urgency::Normal, 10000);
    emit balloonShown(title, message);
}

void Tfrmmain::useNotificationBus(const QDBusConnection &bus)
{
    // Notices carry the program's name, and its launcher's icon and name.
    m_notifier = std::make_unique<DesktopNotifier>(
        DesktopNotifier::Identity{QStringLiteral("Nivora"), applicationId(), applicationId()}, bus);
    // Without a notification server, the tray's balloon, when there is a
    // tray; otherwise the notice is only in the window.
    connect(m_notifier.get(), &DesktopNotifier::unposted, this, [this](const QString &title, const QString &body) {
        if (RzTrayIcon1->isVisible())
            RzTrayIcon1->showMessage(title, body, QSystemTrayIcon::Information, 10000);
    });
}

void Tfrmmain::setTrayHint(const QString &text)
{
    m_trayHint = text;
    updateTrayHint();
}

void Tfrmmain::setLocalBlockIndicator(const QString &text, const QString &detail, bool failed)
{
    blocklabel->setText(text);
    blocklabel->setToolTip(detail);
    blocklabel->setAccessibleName(text);
    blocklabel->setAccessibleDescription(detail);
    blocklabel->setStyleSheet(failed ? Red : QString());
    blocklabel->setVisible(!text.isEmpty());
    m_blockHint = text;
    updateTrayHint();
}

void Tfrmmain::showQuality(const QualitySeries *series)
{
    qualitygraph->setSeries(series);
    qualitygraph->setVisible(series != nullptr);
    const QString hint = series ? qualitySummary(*series) : QString();
    if (hint != m_qualityHint) {
        m_qualityHint = hint;
        updateTrayHint();
    }
}

void Tfrmmain::updateTrayHint()
{
    QString tip = m_trayHint;
    for (const QString &more : {m_qualityHint, m_blockHint})
        if (!more.isEmpty())
            tip += u'\n' + more;
    RzTrayIcon1->setToolTip(tip);
}

void Tfrmmain::minimiseToTray()
{
    if (RzTrayIcon1->isVisible()) {
        hide();
        // A window started in the tray is never shown: the start-up fill
        // (the line list with the remembered area and line) runs all the
        // same, for the hotkey's rotation and for what the close keeps.
        FormShow();
    } else {
        showMinimized();
    }
}

void Tfrmmain::endBatchLatencyTest() { m_latency->stop(); }

bool Tfrmmain::cleanCookies() { return cleancookies(); }

bool Tfrmmain::cleanCache() { return cleanurlcache(); }

void Tfrmmain::rb_pptpClick() { protocollabel->setText(tunnel::protocolCaption(tunnel::DialMode::Pptp)); }

void Tfrmmain::rb_lp2pClick() { protocollabel->setText(tunnel::protocolCaption(tunnel::DialMode::L2tp)); }

bool Tfrmmain::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == IPAddrTxt || watched == vt1) && event->type() == QEvent::KeyPress
        && isEnter(static_cast<QKeyEvent *>(event))) {
        m_connection->btn_connClick();
        return true;
    }
    // Enter opens the failure's details, as Space does.
    if (watched == failuredetails && event->type() == QEvent::KeyPress && isEnter(static_cast<QKeyEvent *>(event))) {
        showFailureDialog();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void Tfrmmain::keyPressEvent(QKeyEvent *event)
{
    // Enter on the window itself connects, while the connect button could be
    // pressed (not while a tunnel is up or being dialled). An Enter that a
    // control let through (the line search box runs its search with it, a
    // button ignores it) is that control's, not the window's.
    const QWidget *focus = focusWidget();
    const bool onWindow = !focus || focus == this;
    if (isEnter(event) && onWindow && btn_conn->isEnabled()) {
        m_connection->btn_connClick();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

} // namespace nivora
