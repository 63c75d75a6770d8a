// SPDX-License-Identifier: MIT
#include "mainfrm_control.h"

#include "connection_controller.h"
#include "language.h"
#include "latency_batch.h"
#include "line_choice.h"
#include "line_history_store.h"
#include "line_list_model.h"
#include "line_value.h"
#include "modal.h"
#include "pas_mainfrm.h"
#include "session_state.h"

#include <QAction>
#include <QComboBox>
#include <QDBusError>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>

Q_LOGGING_CATEGORY(lcWindowControl, "nivora.control")

using namespace Qt::StringLiterals;

namespace nivora {

using control::Outcome;
using control::Refusal;
using control::Refused;

MainWindowControl::MainWindowControl(Tfrmmain &window, QObject *parent)
    : QObject(parent)
    , m_window(window)
    , m_service(*this)
{
    watchWindow();
    connect(&m_service, &control::ControlService::nameClaimed, this, [](bool owned, const QString &why) {
        if (owned)
            qCInfo(lcWindowControl).noquote() << "scripts reach this client as" << control::ServiceName;
        else
            qCWarning(lcWindowControl).noquote() << "no control from scripts:" << control::ServiceName << why;
    });
}

void MainWindowControl::publish(const QDBusConnection &bus)
{
    if (!m_service.publish(bus))
        qCWarning(lcWindowControl).noquote() << "no control from scripts: the session bus is not there"
                                             << bus.lastError().message();
}

void MainWindowControl::watchWindow()
{
    const auto changes = [this] { changed(); };
    ConnectionController *c = m_window.connection();
    connect(c, &ConnectionController::phaseChanged, this, changes);
    connect(c, &ConnectionController::failureNoted, this, changes);
    connect(c, &ConnectionController::localBlockShown, this, changes);
    connect(c, &ConnectionController::trafficShown, this, [this](quint64 sent, quint64 received, qint64 onlineMs) {
        m_traffic = {sent, received};
        m_onlineSeconds = quint64(qMax<qint64>(0, onlineMs) / 1000);
        changed();
    });
    LatencyBatch *batch = m_window.latency();
    connect(batch, &LatencyBatch::runningChanged, this, [this](bool running) {
        if (running)
            m_measured.clear();
        changed();
    });
    connect(batch, &LatencyBatch::measured, this, [this](const QString &area, const QString &name) {
        // The test measures the lines the view shows.
        if (area == m_window.lineModel()->area())
            m_measured.insert(name);
        changed();
    });
    connect(m_window.lineModel(), &QAbstractItemModel::modelReset, this, [this] {
        m_measured.clear();
        changed();
    });
    // The window's choices.
    connect(m_window.AreaTxt2, &QComboBox::currentTextChanged, this, changes);
    connect(m_window.IPAddrTxt, &QComboBox::currentTextChanged, this, changes);
    connect(m_window.routetype, &QComboBox::currentIndexChanged, this, changes);
    connect(m_window.rb_lp2p, &QRadioButton::toggled, this, changes);
    connect(m_window.sPageControl1, &QTabWidget::currentChanged, this, changes);
    // These run after the window's own handlers: the start-up that ends the
    // login, and the settings window (stop-local), modal until it closes.
    connect(m_window.mainshow, &QTimer::timeout, this, changes);
    connect(m_window.N15, &QAction::triggered, this, changes);
    connect(m_window.N16, &QAction::triggered, this, changes);
}

bool MainWindowControl::ready() const
{
    const SessionState &state = SessionState::instance();
    return state.loggedin && state.mainshown == u"1";
}

control::ControlSnapshot MainWindowControl::snapshot() const
{
    const SessionState &state = SessionState::instance();
    control::ControlSnapshot s;
    s.state = m_window.connection()->phase();
    s.loggedIn = ready();
    if (s.loggedIn) {
        s.line = {m_window.areaName(), m_window.lineName(), quint32(m_window.dialMode())};
        const bool all = m_window.allTrafficMode();
        s.routing = {all, all ? QString() : m_window.routeType(), all ? QString() : m_window.gamenameinfo->text()};
    }
    s.stopLocal = {flagOn(state.stoplocalon), state.localblockset};
    s.traffic = m_traffic;
    s.onlineSeconds = m_onlineSeconds;
    s.lastError = m_window.connection()->lastFailure();
    s.latencyTest = {bool(state.speedtesting), quint32(m_measured.size()), quint32(m_window.lineModel()->rowCount())};
    return s;
}

Outcome MainWindowControl::refuseBeforeLogin() const
{
    if (ready())
        return std::nullopt;
    return Refused{Refusal::NotLoggedIn,
                   txt(u"Not logged in yet: log in in the window first", u"尚未登录，请先在窗口中登录")};
}

Outcome MainWindowControl::refuseWhileDialling() const
{
    if (m_rotating)
        return Refused{Refusal::Connecting, txt(u"ready to connect next line...", u"正在准备连接下一条线路")};
    const ConnectionPhase phase = m_window.connection()->phase();
    if (m_connectQueued || phase == ConnectionPhase::Connecting)
        return Refused{Refusal::Connecting, txt(u"Connecting....", u"正在建立连接")};
    if (phase == ConnectionPhase::Connected)
        return Refused{Refusal::Connected, txt(u"Connected: disconnect first", u"已经连接，请先断开连接")};
    return std::nullopt;
}

void MainWindowControl::later(std::function<void()> command)
{
    QMetaObject::invokeMethod(this, std::move(command), Qt::QueuedConnection);
}

void MainWindowControl::select(const control::ChosenLine &line, bool refill)
{
    // As a user picks them: the area, then the line in the view, then the mode.
    if (refill) {
        const int area = m_window.AreaTxt2->findText(line.area, Qt::MatchExactly | Qt::MatchCaseSensitive);
        m_window.AreaTxt2->setCurrentIndex(area);
        m_window.AreaTxt2Change();
    }
    if (const int row = m_window.lineModel()->rowOfName(line.name); row >= 0) {
        m_window.vt1->setCurrentIndex(m_window.lineModel()->index(row, 0));
        m_window.vt1Click();
    }
    if (line.mode == quint32(tunnel::DialMode::L2tp)) {
        m_window.rb_lp2p->setChecked(true);
        m_window.rb_lp2pClick();
    } else {
        m_window.rb_pptp->setChecked(true);
        m_window.rb_pptpClick();
    }
}

Outcome MainWindowControl::connectLine(const QString &area, const QString &line, quint32 mode)
{
    if (const Outcome early = refuseBeforeLogin())
        return early;
    if (const Outcome busy = refuseWhileDialling())
        return busy;
    const SessionState &state = SessionState::instance();
    const control::ChosenLine window{m_window.areaName(), m_window.lineName(), quint32(m_window.dialMode())};
    control::ChosenLine chosen;
    if (const Outcome bad = control::chooseLine(state.linelistini, area, line, mode, window, chosen))
        return bad;
    // The window refuses another area while the batch test holds the view.
    const bool refill = chosen.area != m_window.lineModel()->area() || m_window.lineModel()->rowOfName(chosen.name) < 0;
    if (refill && state.speedtesting)
        return Refused{Refusal::BatchTestRunning, txt(u"please close bat speed", u"请先关闭测速")};
    m_connectQueued = true;
    later([this, chosen, refill] {
        m_connectQueued = false;
        if (refuseWhileDialling())
            return; // the window's user was first
        select(chosen, refill);
        m_window.connection()->btn_connClick();
    });
    return std::nullopt;
}

Outcome MainWindowControl::disconnectLine()
{
    if (const Outcome early = refuseBeforeLogin())
        return early;
    const ConnectionPhase phase = m_window.connection()->phase();
    if (!m_connectQueued && (phase == ConnectionPhase::Disconnected || phase == ConnectionPhase::Disconnecting))
        return Refused{Refusal::NotConnected, txt(u"Not connected", u"未连接")};
    later([this] {
        const ConnectionPhase now = m_window.connection()->phase();
        if (now == ConnectionPhase::Connecting || now == ConnectionPhase::Connected)
            m_window.connection()->btn_disconnClick();
    });
    return std::nullopt;
}

Outcome MainWindowControl::rotate()
{
    if (const Outcome early = refuseBeforeLogin())
        return early;
    const SessionState &state = SessionState::instance();
    if (!flagOn(state.hotkeyon))
        return Refused{Refusal::RotationOff, txt(u"The change line hotkey is not enabled in the settings",
                                                 u"高级设置中没有启用手工换IP热键")};
    // The hotkey's refusal window, and a rotation asked for here still on its way.
    if (m_rotating || m_window.connection()->onechangetime->isActive())
        return Refused{Refusal::RotationTooSoon, txt(u"You replace the IP too much, do not tired, please wait a moment",
                                                     u"你更换IP太频繁了，别累坏了，请稍等一下即可")};
    m_rotating = true;
    later([this] {
        // Its waits keep the event loop turning; it returns once the next line is dialled.
        m_window.HotKeyDown();
        m_rotating = false;
    });
    return std::nullopt;
}

Outcome MainWindowControl::lines(QList<control::LineRecord> &out) const
{
    if (const Outcome early = refuseBeforeLogin())
        return early;
    const IniDocument &doc = SessionState::instance().linelistini;
    const LineHistory &history = m_window.lineHistory()->history();
    for (const QString &area : doc.sections()) {
        const QStringList names = doc.keys(area);
        doc.forEachValue(area, [&](qsizetype position, QStringView value) {
            if (value.isEmpty())
                return true; // the view skips it too
            const LineFields fields = LineFields::split(value);
            const QString &name = names[position];
            out.append({area, name, history.median(area, name).value_or(-1), fields.onlinerate,
                        decimalInteger(fields.mode2) == 1});
            return true;
        });
    }
    return std::nullopt;
}

Outcome MainWindowControl::testLatency()
{
    if (const Outcome early = refuseBeforeLogin())
        return early;
    if (const Outcome busy = refuseWhileDialling())
        return busy;
    if (SessionState::instance().speedtesting)
        return std::nullopt;
    if (m_window.lineName().trimmed().isEmpty())
        return Refused{Refusal::NoLine, txt(u"No line is chosen", u"没有选择线路")};
    later([this] {
        if (!SessionState::instance().speedtesting)
            m_window.latency()->btn_speedClick();
    });
    return std::nullopt;
}

Outcome MainWindowControl::stopLatencyTest()
{
    if (const Outcome early = refuseBeforeLogin())
        return early;
    later([this] {
        // The button pauses a test that runs.
        if (SessionState::instance().speedtesting)
            m_window.latency()->btn_speedClick();
    });
    return std::nullopt;
}

void MainWindowControl::show()
{
    // As a second start of the client does: the login window while it is
    // up; the main window only once it has a login behind it.
    if (!modal::raiseActive() && ready())
        m_window.bringForward();
}

} // namespace nivora
