// SPDX-License-Identifier: MIT
#include "connection_controller.h"

#include "language.h"
#include "line_list_model.h"
#include "net_types.h"
#include "quality_meter.h"
#include "ras_connection.h"
#include "ras_entry_editor.h"
#include "ras_performance.h"
#include "routing_moments.h"
#include "session_state.h"
#include "unavailable_dial_platform.h"

#include <QLoggingCategory>
#include <QTimer>

#include <utility>

Q_LOGGING_CATEGORY(lcPhase, "nivora.connection")

namespace nivora {

// Builds the parts one connection runs on and takes them down again. The constructor creates three
// dial components on one shared dial platform, publishes them to the session as plain pointers,
// and creates the timers stopped; the connect, disconnect and monitor steps start and stop them
// later. Start-up and close bracket the routing work, which is skipped when no platform was given.
// When the helper is lost, the drop watch's own handler is run at once, so a lost tunnel takes the
// usual drop and redial path.
ConnectionController::ConnectionController(ConnectionView &view, const LineListModel &lines,
                                           net::NetPlatform *platform, dial::DialPlatform *dialer, QObject *parent)
    : QObject(parent)
    , m_view(view)
    , m_lines(lines)
    , m_state(SessionState::instance())
    , m_dialer(dialer)
{
    if (platform)
        m_routing = std::make_unique<RoutingMoments>(*platform, m_state);
    if (!m_dialer) {
        m_noDialer = std::make_unique<dial::UnavailableDialPlatform>();
        m_dialer = m_noDialer.get();
    }
    rascon = std::make_unique<tunnel::RasConnection>(*m_dialer);
    rasedt = std::make_unique<tunnel::RasEntryEditor>(*m_dialer);
    rasper = std::make_unique<tunnel::RasPerformance>(*m_dialer);
    // The session only borrows these pointers, so they hold for one controller at a time and are
    // cleared in the destructor.
    m_state.rascon = rascon.get();
    m_state.rasedt = rasedt.get();
    m_state.rasper = rasper.get();
    buildTimers();
}

// The explicit resets matter: members are destroyed in reverse order of declaration, and
// m_noDialer is declared after the three components, so left alone it would go first.
ConnectionController::~ConnectionController()
{
    // The components go before the dial platform they use.
    rascon.reset();
    rasedt.reset();
    rasper.reset();
    m_state.rascon = nullptr;
    m_state.rasedt = nullptr;
    m_state.rasper = nullptr;
}

void ConnectionController::buildTimers()
{
    auto make = [this](const char *name, int interval) {
        auto *t = new QTimer(this);
        t->setObjectName(QString::fromLatin1(name));
        t->setInterval(interval);
        // A coarse timer may fire up to 5% late: a second's status tick
        // would show "Connected" 50 ms after it could.
        t->setTimerType(Qt::PreciseTimer);
        return t;
    };
    vercheck = make("vercheck", 15000);
    statuscheck = make("statuscheck", 218000);
    datecheck = make("datecheck", 900000);
    dialupstatus = make("dialupstatus", 1000);
    // A one-time look, since the handler stops the timer first. The failure text quotes this
    // interval, here as 17 seconds.
    dialupcheck = make("dialupcheck", 17000);
    rast12 = make("rast12", 4000);
    Timer2 = make("Timer2", 1000);
    // Only the starting pace: after a redial the handler replaces it with the session's
    // redialsecs, when that is above zero.
    autodialstatus = make("autodialstatus", 20000);
    autochangeline = make("autochangeline", 30000);
    // The handler waits refusalExtraMs more before stopping the timer, so by default the hotkey is
    // refused for 15000 + 12000 ms, 27 seconds.
    onechangetime = make("onechangetime", 15000);
    connect(dialupstatus, &QTimer::timeout, this, &ConnectionController::dialupstatusTimer);
    connect(dialupcheck, &QTimer::timeout, this, &ConnectionController::dialupcheckTimer);
    connect(Timer2, &QTimer::timeout, this, &ConnectionController::Timer2Timer);
    connect(rast12, &QTimer::timeout, this, &ConnectionController::rast12Timer);
    connect(autodialstatus, &QTimer::timeout, this, &ConnectionController::autodialstatusTimer);
    connect(autochangeline, &QTimer::timeout, this, &ConnectionController::autochangelineTimer);
    connect(onechangetime, &QTimer::timeout, this, &ConnectionController::onechangetimeTimer);
    connect(statuscheck, &QTimer::timeout, this, &ConnectionController::statuscheckTimer);
    connect(datecheck, &QTimer::timeout, this, &ConnectionController::datecheckTimer);
    connect(vercheck, &QTimer::timeout, this, &ConnectionController::vercheckTimer);
}

void ConnectionController::setPhase(ConnectionPhase phase)
{
    if (phase == m_phase)
        return;
    qCDebug(lcPhase).noquote() << phaseName(m_phase) << "->" << phaseName(phase);
    m_phase = phase;
    emit phaseChanged(phase);
}

void ConnectionController::noteFailure(int code, const std::function<FailureReport()> &report)
{
    const FailureReport shown = report();
    const FailureReport english = withLanguage(LangEnglish, report);
    m_lastFailure = {m_lastFailure.serial + 1, code, failureNoticeText(shown), failureNoticeText(english),
                     shown.details};
    emit failureNoted();
}

void ConnectionController::noteFailure(const std::function<QString()> &status)
{
    noteFailure(0, [&status] { return FailureReport{status(), {}, {}, {}}; });
}

void ConnectionController::startUp()
{
    if (m_routing)
        m_routing->startUp();
    else
        m_state.dnsstate = QStringLiteral("1");
}

void ConnectionController::programClose()
{
    if (m_routing) {
        m_routing->programClose();
        showLocalBlock();
    }
    // The helper would end the dial anyway when this process goes.
    hangupentry();
    setPhase(ConnectionPhase::Disconnected);
}

void ConnectionController::helperLost(const QString &why, bool restarted)
{
    if (restarted) {
        if (m_routing) {
            m_routing->forgetChanges();
            showLocalBlock();
        }
        // The drop watch looks now rather than at its next tick: the tunnel
        // went with the helper.
        if (autodialstatus->isActive())
            autodialstatusTimer();
    }
    const QString text = (restarted ? txt(u"The network helper stopped (%1); a new one restored the network settings",
                                          u"网络助手意外退出（%1），已重新启动并恢复网络设置")
                                    : txt(u"The network helper stopped (%1) and could not be started again",
                                          u"网络助手意外退出（%1），无法重新启动"))
                             .arg(why);
    m_view.setStatus(text, true);
    m_view.setStatusDetail(text);
    m_view.showBalloon(NoticeKind::HelperLost, m_view.caption(), text);
}

void ConnectionController::stopDialTicks()
{
    // With the dial hung up they would find neither the connected state nor
    // an error: they would only wake the program every second.
    dialupstatus->stop();
    Timer2->stop();
}

void ConnectionController::stopLiveTimers()
{
    rast12->stop();
    statuscheck->stop();
    datecheck->stop();
    if (m_quality && m_quality->isRunning()) {
        m_quality->stop();
        m_view.showQuality(nullptr);
    }
}

void ConnectionController::setQualityEcho(net::EchoFunction echo)
{
    if (m_quality && m_quality->isRunning())
        m_view.showQuality(nullptr);
    delete m_quality;
    m_quality = nullptr;
    if (!echo)
        return; // not measured
    m_quality = new QualityMeter(std::move(echo), this);
    connect(m_quality, &QualityMeter::sampled, this, [this](int index) {
        if (index == 0)
            m_view.showQuality(&m_quality->series().constFirst());
    });
}

void ConnectionController::startQuality()
{
    if (!m_quality)
        return;
    // The tunnel's far end; in single-game mode also the first address of
    // the game's first range, which says how the way to the game fares.
    if (rascon->PeerIP.isEmpty())
        rascon->GetProtocolEx(m_state.connhandle);
    QList<quint32> targets;
    if (const auto peer = net::parseDottedQuad(rascon->PeerIP))
        targets.append(*peer);
    if (targets.isEmpty())
        return;
    if (!m_view.allTrafficMode() && m_routing)
        if (const auto range = net::parseDottedQuad(std::as_const(m_routing->lists.routerlist)[0].destionation))
            targets.append(*range + 1);
    m_quality->start(targets);
    m_view.showQuality(&m_quality->series().constFirst());
}

} // namespace nivora
