// SPDX-License-Identifier: MIT
#include "pas_mainfrm.h"

#include "app_icon.h"
#include "app_title.h"
#include "connection_controller.h"
#include "desktop_notifier.h"
#include "diagnostic_collector.h"
#include "elided_label.h"
#include "global_hotkey.h"
#include "latency_batch.h"
#include "latency_window.h"
#include "line_list_model.h"
#include "line_view_setup.h"
#include "main_labels.h"
#include "net_platform.h"
#include "pas_frmlogin.h"
#include "quality_graph.h"
#include "session_state.h"
#include "settings_store.h"
#include "single_latency_test.h"
#include "web_pane.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDBusConnection>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <iterator>
#include <utility>

namespace nivora {

namespace {

// Builds the main window and takes it from login to its first display. The constructor creates the
// widgets, then the ConnectionController that works on them, then timers, wiring and captions.
// FormCreate runs the modal login and goes on only if SessionState says loggedin. The first show
// after that starts the mainshow timer, whose handler loads the pages, restores the selections and
// stops the timer. The text mainshown in SessionState carries this along: "2" while the completion
// is pending, "1" once it is done.
QLabel *plainLabel(QWidget *parent, const char *name)
{
    auto *l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setTextFormat(Qt::PlainText); // backend texts are never rich text
    return l;
}

} // namespace

Tfrmmain::Tfrmmain(net::NetPlatform *platform, dial::DialPlatform *dialer, QWidget *parent)
    : QMainWindow(parent)
    , m_platform(platform)
{
    setObjectName(QStringLiteral("Tfrmmain"));
    setWindowIcon(appIcon());
    buildWindow();
    // The connection, with its dial components, lives as long as the window.
    m_connection = std::make_unique<ConnectionController>(*this, *m_lines, m_platform, dialer);
    useNotificationBus(QDBusConnection::sessionBus());
    buildLatency();
    buildMenus();
    buildTimers();
    buildHotkey();
    connectControls();
    setLayoutCaptions();
    setWindowTitle(applicationTitle());
}

Tfrmmain::~Tfrmmain() = default;

// A path in m_machineFile overrides the default; restoreSelections reads its saved state from the
// file named here.
QString Tfrmmain::machineSettingsFile() const
{
    return m_machineFile.isEmpty() ? defaultMachineSettingsFile() : m_machineFile;
}

QString Tfrmmain::selectionsFile() const { return selectionsToRead(machineSettingsFile(), userSelectionsFile()); }

void Tfrmmain::buildWindow()
{
    auto *central = new QWidget(this);
    setCentralWidget(central);

    // The web panes' places: the panes are made in them once the login
    // succeeded.
    m_panePlaces[0] = makeWebPanePlace(central);
    m_panePlaces[0]->setFixedHeight(90);
    m_panePlaces[1] = makeWebPanePlace(central);
    m_panePlaces[1]->setMinimumSize(240, 150);

    // Tabs: index 0 the applications page, index 1 the game choice.
    sPageControl1 = new QTabWidget(central);
    sPageControl1->setObjectName(QStringLiteral("sPageControl1"));
    // The tab pages are the pane's colour, light whatever the desktop's
    // palette, so their texts are dark.
    auto onPane = [](QWidget *sheet) {
        QPalette p = sheet->palette();
        p.setColor(QPalette::Window, QColor(237, 232, 200));
        p.setColor(QPalette::WindowText, Qt::black);
        sheet->setPalette(p);
        sheet->setAutoFillBackground(true);
    };
    sTabSheet2 = new QWidget;
    onPane(sTabSheet2);
    sTabSheet2->setObjectName(QStringLiteral("sTabSheet2"));
    m_panePlaces[2] = makeWebPanePlace(sTabSheet2);
    auto *appsLayout = new QVBoxLayout(sTabSheet2);
    appsLayout->setContentsMargins(0, 0, 0, 0);
    appsLayout->addWidget(m_panePlaces[2]);
    sTabSheet1 = new QWidget;
    sTabSheet1->setObjectName(QStringLiteral("sTabSheet1"));
    onPane(sTabSheet1);
    routetype = new QComboBox(sTabSheet1);
    routetype->setObjectName(QStringLiteral("routetype"));
    routetype->addItem(QStringLiteral("全部游戏"));
    routetype->setVisible(false);
    sLabel5 = plainLabel(sTabSheet1, "sLabel5");
    sLabel6 = plainLabel(sTabSheet1, "sLabel6");
    sLabel7 = plainLabel(sTabSheet1, "sLabel7");
    gamenameinfo = plainLabel(sTabSheet1, "gamenameinfo");
    gameareainfo = plainLabel(sTabSheet1, "gameareainfo");
    gameclassinfo = plainLabel(sTabSheet1, "gameclassinfo");
    for (QLabel *l : {gamenameinfo, gameareainfo, gameclassinfo})
        l->setStyleSheet(QStringLiteral("color: blue;"));
    addgame = new QPushButton(sTabSheet1);
    addgame->setObjectName(QStringLiteral("addgame"));
    auto *gameLayout = new QGridLayout(sTabSheet1);
    gameLayout->addWidget(sLabel5, 0, 0);
    gameLayout->addWidget(gamenameinfo, 0, 1);
    gameLayout->addWidget(sLabel6, 1, 0);
    gameLayout->addWidget(gameareainfo, 1, 1);
    gameLayout->addWidget(sLabel7, 2, 0);
    gameLayout->addWidget(gameclassinfo, 2, 1);
    gameLayout->addWidget(addgame, 3, 1, Qt::AlignLeft);
    gameLayout->setRowStretch(4, 1);
    gameLayout->setColumnStretch(1, 1);
    sPageControl1->addTab(sTabSheet2, tabPicture(1), QString());
    sPageControl1->addTab(sTabSheet1, tabPicture(0), QString());
    sPageControl1->setMinimumWidth(240);

    auto *left = new QVBoxLayout;
    left->addWidget(sPageControl1, 3);
    left->addWidget(m_panePlaces[1], 2);

    // The line catalogue and the connection controls.
    sLabel2 = plainLabel(central, "sLabel2");
    sLabel3 = plainLabel(central, "sLabel3");
    sLabel4 = plainLabel(central, "sLabel4");
    AreaTxt2 = new QComboBox(central);
    AreaTxt2->setObjectName(QStringLiteral("AreaTxt2"));
    IPAddrTxt = new QComboBox(central);
    IPAddrTxt->setObjectName(QStringLiteral("IPAddrTxt"));
    IPAddrTxt->setMinimumWidth(170);
    AreaTxt = new QComboBox(this);
    AreaTxt->setObjectName(QStringLiteral("AreaTxt"));
    AreaTxt->setVisible(false);
    com_game = new QComboBox(this);
    com_game->setObjectName(QStringLiteral("com_game"));
    com_game->setVisible(false);
    com_game->setEnabled(false);
    rb_pptp = new QRadioButton(central);
    rb_pptp->setObjectName(QStringLiteral("rb_pptp"));
    rb_pptp->setChecked(true);
    rb_lp2p = new QRadioButton(central);
    rb_lp2p->setObjectName(QStringLiteral("rb_lp2p"));
    rb_mod3 = new QRadioButton(central);
    rb_mod3->setObjectName(QStringLiteral("rb_mod3"));
    rb_mod3->setVisible(false);
    rb_mod4 = new QRadioButton(central);
    rb_mod4->setObjectName(QStringLiteral("rb_mod4"));
    rb_mod4->setVisible(false);
    sCheckBox1 = new QCheckBox(central);
    sCheckBox1->setObjectName(QStringLiteral("sCheckBox1"));

    m_lines = new LineListModel(this);
    vt1 = new QTreeView(central);
    vt1->setObjectName(QStringLiteral("vt1"));
    setupLineView(vt1, m_lines);
    vt1->setContextMenuPolicy(Qt::CustomContextMenu);
    vt1->setMinimumWidth(390);

    linenametxt = new QLineEdit(central);
    linenametxt->setObjectName(QStringLiteral("linenametxt"));
    linenamesearch = new QPushButton(central);
    linenamesearch->setObjectName(QStringLiteral("linenamesearch"));
    btn_speed = new QPushButton(central);
    btn_speed->setObjectName(QStringLiteral("btn_speed"));
    cesu = new QPushButton(central);
    cesu->setObjectName(QStringLiteral("cesu"));
    btn_conn = new QPushButton(central);
    btn_conn->setObjectName(QStringLiteral("btn_conn"));
    btn_disconn = new QPushButton(central);
    btn_disconn->setObjectName(QStringLiteral("btn_disconn"));
    btn_disconn->setEnabled(false);
    btn_conn2 = new QPushButton(QStringLiteral("l2tp"), central);
    btn_conn2->setObjectName(QStringLiteral("btn_conn2"));
    btn_conn2->setVisible(false);
    protocollabel = plainLabel(central, "protocollabel");
    lbl_info = plainLabel(central, "lbl_info");
    lbl_info->setVisible(false);
    sb001 = plainLabel(this, "sb001");
    sb001->setVisible(false);
    datalabel = plainLabel(central, "datalabel");
    qualitygraph = new QualityGraph(central);
    qualitygraph->setObjectName(QStringLiteral("qualitygraph"));
    qualitygraph->setVisible(false);

    // Labels name their boxes for screen readers; Tab goes from the line
    // choice through the list and the search to the connect buttons.
    sLabel2->setBuddy(AreaTxt2);
    sLabel3->setBuddy(IPAddrTxt);
    QWidget *order[] = {AreaTxt2, IPAddrTxt, rb_pptp, rb_lp2p, vt1, linenametxt, linenamesearch,
                        btn_speed, cesu, btn_conn, btn_disconn};
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    auto *picker = new QGridLayout;
    picker->addWidget(sLabel2, 0, 0);
    picker->addWidget(AreaTxt2, 0, 1);
    picker->addWidget(sLabel3, 0, 2);
    picker->addWidget(IPAddrTxt, 0, 3);
    auto *modes = new QHBoxLayout;
    modes->addWidget(sLabel4);
    modes->addWidget(rb_pptp);
    modes->addWidget(rb_lp2p);
    modes->addWidget(rb_mod3);
    modes->addWidget(rb_mod4);
    modes->addWidget(sCheckBox1);
    modes->addStretch();
    // Shown while connected, in the room the row has to spare.
    modes->addWidget(qualitygraph);
    auto *search = new QHBoxLayout;
    search->addWidget(linenametxt);
    search->addWidget(linenamesearch);
    search->addWidget(btn_speed);
    search->addWidget(cesu);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(protocollabel);
    buttons->addWidget(datalabel);
    buttons->addStretch();
    buttons->addWidget(btn_conn);
    buttons->addWidget(btn_disconn);
    for (QPushButton *b : {btn_conn, btn_disconn})
        b->setMinimumHeight(32);

    auto *right = new QVBoxLayout;
    right->addLayout(picker);
    right->addLayout(modes);
    right->addWidget(vt1, 1);
    right->addLayout(search);
    right->addLayout(buttons);

    auto *body = new QHBoxLayout;
    body->addLayout(left, 2);
    body->addLayout(right, 3);
    auto *outer = new QVBoxLayout(central);
    outer->addWidget(m_panePlaces[0]);
    outer->addLayout(body, 1);

    // The status bar's panels cut a text they have no room for and show it
    // whole as a tooltip (English dial errors are long).
    auto panel = [this](const char *name) {
        auto *l = new ElidedLabel(this);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    linelabel = panel("linelabel");
    userlabel = panel("userlabel");
    statuslabel = panel("statuslabel");
    localiplabel = panel("localiplabel");
    StatusBar1Panel0 = panel("StatusBar1Panel0");
    StatusBar1Panel1 = panel("StatusBar1Panel1");
    // A failure's details, from the keyboard too: Tab reaches the button
    // after the connect buttons, Enter or Space opens them.
    failuredetails = new QToolButton(this);
    failuredetails->setObjectName(QStringLiteral("failuredetails"));
    failuredetails->setToolButtonStyle(Qt::ToolButtonTextOnly);
    failuredetails->setFocusPolicy(Qt::StrongFocus);
    failuredetails->installEventFilter(this);
    failuredetails->hide();
    setTabOrder(btn_disconn, failuredetails);
    connect(failuredetails, &QToolButton::clicked, this, &Tfrmmain::showFailureDialog);
    // The traffic figures are short and always whole.
    StatusBar1Panel1->setKeepsWhole(true);
    // The status line keeps room for the start of a message (an error's
    // code and first words) and the line panel for a line's name; the
    // account and address panels give way first.
    statuslabel->setMinimumWidth(statuslabel->fontMetrics().averageCharWidth() * 28);
    linelabel->setMinimumWidth(linelabel->fontMetrics().averageCharWidth() * 16);
    statusBar()->setObjectName(QStringLiteral("StatusBar1"));
    // Each panel takes the room its text needs; what is left goes to the
    // status line (the connection's messages and dial errors) and the
    // traffic.
    statusBar()->addWidget(StatusBar1Panel0);
    statusBar()->addWidget(StatusBar1Panel1, 1);
    statusBar()->addWidget(linelabel);
    statusBar()->addWidget(userlabel);
    statusBar()->addWidget(statuslabel, 2);
    statusBar()->addWidget(failuredetails);
    statusBar()->addWidget(localiplabel);
    routeProgress = new QProgressBar(this);
    routeProgress->setObjectName(QStringLiteral("routeProgress"));
    routeProgress->setMaximumWidth(160);
    routeProgress->hide();
    statusBar()->addPermanentWidget(routeProgress);
    blocklabel = new QLabel(this);
    blocklabel->setObjectName(QStringLiteral("blocklabel"));
    blocklabel->setTextFormat(Qt::PlainText);
    blocklabel->setFocusPolicy(Qt::TabFocus); // a keyboard user can reach it and hear its story
    blocklabel->setContentsMargins(6, 0, 6, 0);
    blocklabel->hide();
    statusBar()->addPermanentWidget(blocklabel);
    statusBar()->setSizeGripEnabled(false);

    resize(860, 600);

    connect(AreaTxt2, &QComboBox::activated, this, [this] { AreaTxt2Change(); });
    connect(AreaTxt, &QComboBox::activated, this, [this] { AreaTxtChange(); });
    connect(vt1, &QTreeView::clicked, this, [this] { vt1Click(); });
    connect(vt1, &QTreeView::doubleClicked, this, [this] { vt1Click(); });
    connect(vt1->header(), &QHeaderView::sectionClicked, this, &Tfrmmain::vt1HeaderClick);
    connect(vt1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { linemenu->popup(vt1->viewport()->mapToGlobal(pos)); });
    connect(linenamesearch, &QPushButton::clicked, this, &Tfrmmain::linenamesearchClick);
    connect(addgame, &QPushButton::clicked, this, &Tfrmmain::addgameClick);
    connect(linenametxt, &QLineEdit::returnPressed, this, &Tfrmmain::linenamesearchClick);
    connect(sPageControl1, &QTabWidget::currentChanged, this, &Tfrmmain::sPageControl1Change);
}

void Tfrmmain::openWebPanes()
{
    // The start-up timer loads their pages once the window is shown; where
    // they draw through OpenGL their render widgets are made now.
    const std::pair<QWidget **, const char *> panes[] = {{&web1, "web1"}, {&web2, "web2"}, {&web3, "web3"}};
    for (size_t i = 0; i < std::size(panes); ++i) {
        *panes[i].first = makeWebPaneIn(m_panePlaces[i], QString::fromLatin1(panes[i].second));
        renderBeforeShown(*panes[i].first);
    }
}

// Only prepared here; FormShow starts it. A QTimer repeats by default, so it is the stop() at the
// end of mainshowTimer that limits it to one round.
void Tfrmmain::buildTimers()
{
    mainshow = new QTimer(this);
    mainshow->setObjectName(QStringLiteral("mainshow"));
    mainshow->setInterval(100);
    connect(mainshow, &QTimer::timeout, this, &Tfrmmain::mainshowTimer);
}

// The controller is the receiver, so Qt drops these connections when it is destroyed.
void Tfrmmain::connectControls()
{
    ConnectionController *c = m_connection.get();
    connect(btn_conn, &QPushButton::clicked, c, &ConnectionController::btn_connClick);
    connect(btn_conn2, &QPushButton::clicked, c, &ConnectionController::btn_conn2Click);
    connect(btn_disconn, &QPushButton::clicked, c, &ConnectionController::btn_disconnClick);
    // clicked, unlike toggled, stays silent when code checks a button, so setting the mode from
    // code does not run the handlers.
    connect(rb_pptp, &QRadioButton::clicked, this, &Tfrmmain::rb_pptpClick);
    connect(rb_lp2p, &QRadioButton::clicked, this, &Tfrmmain::rb_lp2pClick);
    // Enter in the line box and the line list connects, as the button does.
    IPAddrTxt->installEventFilter(this);
    vt1->installEventFilter(this);
}

bool Tfrmmain::FormCreate()
{
    auto &state = SessionState::instance();
    setWindowTitle(applicationTitle());
    LoginResult result;
    {
        Tfrmlogin login(this);
        if (login.languageApplied())
            applyLanguage();
        connect(&login, &Tfrmlogin::languageChanged, this, &Tfrmmain::applyLanguage);
        connect(&login, &Tfrmlogin::versionCheckRequested, m_connection->vercheck, qOverload<>(&QTimer::start));
        login.exec();
        result = login.lastResult();
    }
    if (!state.loggedin)
        return false;
    openWebPanes();

    const MainLabels labels = mainLabels(state);
    userlabel->setText(labels.userlabel);
    statuslabel->setText(labels.statuslabel);
    localiplabel->setText(labels.localiplabel);
    switch (result.routeTypes) {
    case RouteTypeUpdate::ReplaceWithItems:
        routetype->clear();
        routetype->addItems(result.routeTypeItems);
        routetype->setCurrentIndex(0);
        break;
    case RouteTypeUpdate::SelectFirst:
        routetype->setCurrentIndex(0);
        break;
    case RouteTypeUpdate::Unchanged:
        break;
    }
    setTrayHint(windowTitle());
    if (QSystemTrayIcon::isSystemTrayAvailable())
        RzTrayIcon1->show();
    return true;
}

// Also runs when the window comes back from the tray; FormShow filters out those later shows by
// mainshown.
void Tfrmmain::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    FormShow();
}

// Does nothing before a login or once the completion is done. If the window is shown again while
// mainshown is still "2", start() merely restarts the 100 ms wait.
void Tfrmmain::FormShow()
{
    auto &state = SessionState::instance();
    if (!state.loggedin || state.mainshown == u"1")
        return;
    state.mainshown = QStringLiteral("2");
    mainshow->start();
}

// The hide is queued, not called here, so that the change of state is finished before the window
// disappears. It depends on a visible tray icon, since otherwise nothing would be left to bring
// the window back.
void Tfrmmain::changeEvent(QEvent *event)
{
    // Minimised windows go to the tray when there is one.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && RzTrayIcon1 && RzTrayIcon1->isVisible())
        QTimer::singleShot(0, this, &QWidget::hide);
    QMainWindow::changeEvent(event);
}

void Tfrmmain::showFromTray()
{
    // showNormal clears the minimised state, which a plain show() would keep; raising and
    // activating then bring the window in front with the focus.
    showNormal();
    raise();
    activateWindow();
}

// Sets each icon anew instead of tracking the previous tab: with index 1 of two tabs, tab 0 gets
// picture 0 and tab 1 gets picture 1. An index of -1, when no tab is left, finds nothing to loop
// over.
void Tfrmmain::sPageControl1Change(int index)
{
    for (int i = 0; i < sPageControl1->count(); ++i)
        sPageControl1->setTabIcon(i, tabPicture(i == index ? 1 : 0));
}

} // namespace nivora
