// SPDX-License-Identifier: MIT
// Tfrmmain: captions. The layout captions stand until the language box of
// the login window applies a language; then every caption of the table below
// follows `langindex`.
#include "pas_mainfrm.h"

#include "app_title.h"
#include "connection_controller.h"
#include "language.h"
#include "line_list_model.h"
#include "qt_translations.h"
#include "session_state.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeView>

namespace nivora {

// Writes the texts of the window's labels, buttons, tabs, menu items and tray tooltip, choosing
// each by the langindex of the shared session state. applyLanguage holds the table of English and
// Chinese texts. setLayoutCaptions borrows that table for the first captions by switching
// langindex to Simplified during the call, then overwrites a few captions with its own. Both work
// through pointers to existing widgets, actions, the line model and the tray icon, so they can run
// only after the window and its menus have been built.
void Tfrmmain::setLayoutCaptions()
{
    // The layout shows the Simplified column of the table, except for the
    // few captions below.
    auto &state = SessionState::instance();
    // langindex belongs to the whole program, so its value is kept here and put back once the
    // table has run. A return added between the two assignments would leave everything else in
    // Simplified.
    const int saved = state.langindex;
    state.langindex = LangSimplified;
    applyLanguage();
    state.langindex = saved;
    // applyLanguage has just applied Qt's own translations for Simplified, so they are applied
    // again for the restored language.
    applyQtTranslations(saved);
    // These lines have to follow applyLanguage, which writes many of the same captions and would
    // overwrite them. The differences are small, such as the full-width colon in "地区：" against
    // "地区:" in the table.
    sLabel2->setText(QStringLiteral("地区："));
    sLabel3->setText(QStringLiteral("线路："));
    sLabel4->setText(QStringLiteral("模式："));
    sLabel5->setText(QStringLiteral("游戏名称："));
    sLabel6->setText(QStringLiteral("线路区域："));
    sLabel7->setText(QStringLiteral("游戏区服："));
    protocollabel->setText(QStringLiteral("连接方式:自动"));
    N2->setTitle(QStringLiteral("帐户管理(&U)"));
    N18->setText(QStringLiteral("启用连接"));
    // N10, L2TPQ1, onechangeline, N5 and N6 have no row in applyLanguage, so a later change of
    // language leaves the texts set here.
    N10->setText(QStringLiteral("登录查询"));
    L2TPQ1->setText(QStringLiteral("L2TP强制生效"));
    onechangeline->setText(QStringLiteral("一键换IP"));
    N5->setText(QStringLiteral("连接"));
    N6->setText(QStringLiteral("断开"));
}

void Tfrmmain::applyLanguage()
{
    setWindowTitle(applicationTitle());
    sLabel2->setText(txt(u"Area:", u"地区:"));
    sLabel3->setText(txt(u"Line:", u"线路:"));
    sLabel4->setText(txt(u"Mode:", u"模式:"));
    sLabel5->setText(txt(u"GameName:", u"游戏名称:"));
    sLabel6->setText(txt(u"LineArea:", u"线路区域:"));
    sLabel7->setText(txt(u"GameClass:", u"游戏区服:"));
    addgame->setText(txt(u"SelectGame", u"选择游戏"));
    gamenameinfo->setText(txt(u"please select game", u"请选择游戏"));
    sPageControl1->setTabText(sPageControl1->indexOf(sTabSheet1), txt(u"GameSpeed", u"游戏加速"));
    sPageControl1->setTabText(sPageControl1->indexOf(sTabSheet2), txt(u"TotalApp", u"综合应用"));
    rb_pptp->setText(txt(u"Mode1", u"模式一"));
    rb_lp2p->setText(txt(u"Mode2", u"模式二"));
    rb_mod3->setText(txt(u"Mode3", u"模式三"));
    rb_mod4->setText(txt(u"Mode4", u"模式四"));
    // The route type's text selects the entry of that text.
    const int all = routetype->findText(txt(u"global", u"全部游戏"));
    if (all >= 0)
        routetype->setCurrentIndex(all);
    sCheckBox1->setText(txt(u"128bit Encryption", u"增强加密"));
    btn_speed->setText(txt(u"Bat Speed", u"批量测速"));
    cesu->setText(txt(u"Speed test", u"单个测速"));
    statuslabel->setText(txt(u"Disconnected", u"未连接"));
    failuredetails->setText(txt(u"Details…", u"详细信息…"));
    protocollabel->setText(txt(u"Mode: auto", u"连接方式: 自动"));
    btn_conn->setText(txt(u"Connect", u"启动加速"));
    btn_disconn->setText(txt(u"Disconnect", u"停止加速"));
    linenamesearch->setText(txt(u"Search", u"搜索"));
    // What a screen reader calls the boxes and the line view. A box with a
    // choice is heard as its label (the relation its buddy label gives)
    // and its choice: on this desktop Qt reports the choice as the box's
    // name. What the box is also comes as its description.
    for (auto [box, name] : {std::pair{AreaTxt2, txt(u"Area", u"地区")}, std::pair{IPAddrTxt, txt(u"Line", u"线路")},
                             std::pair{routetype, txt(u"Game", u"游戏")}}) {
        box->setAccessibleName(name);
        box->setAccessibleDescription(name);
    }
    vt1->setAccessibleName(txt(u"Lines", u"线路列表"));
    linenametxt->setAccessibleName(txt(u"Find a line by name", u"按名称查找线路"));
    // A status panel is heard by what it says (its whole text, also when
    // it is cut on the screen), and what it is comes as its description.
    statuslabel->setAccessibleDescription(txt(u"Status", u"状态"));
    linelabel->setAccessibleDescription(txt(u"Current line", u"当前线路"));
    userlabel->setAccessibleDescription(txt(u"Account", u"帐户"));
    localiplabel->setAccessibleDescription(txt(u"Local address", u"本地地址"));
    StatusBar1Panel0->setAccessibleDescription(txt(u"Connection", u"连接"));
    StatusBar1Panel1->setAccessibleDescription(txt(u"Traffic", u"流量"));
    m_lines->setLanguage(SessionState::instance().langindex);

    // The menu bar and its menus, with mnemonics (Alt+letter).
    N2->setTitle(txt(u"&User Management", u"用户管理(&U)"));
    N11->setText(txt(u"&Register", u"注册用户(&R)"));
    N3->setText(txt(u"&Top Up", u"充值续费(&T)"));
    N4->setText(txt(u"Update &Password", u"修改密码(&P)"));
    H1->setTitle(txt(u"&Help", u"使用帮助(&H)"));
    V1->setText(txt(u"&Tutorial", u"使用教程(&T)"));
    A1->setText(txt(u"&FAQ", u"常见问题(&F)"));
    N12->setText(txt(u"&Readme", u"用户须知(&R)"));
    N13->setText(txt(u"&News", u"新闻公告(&N)"));
    N1->setText(txt(u"&About", u"关于(&A)"));
    O1->setTitle(txt(u"&Refresh line", u"刷新线路(&L)"));
    N14->setText(txt(u"&Refresh line", u"刷新线路(&R)"));
    N15->setText(txt(u"&Advanced settings", u"高级设置(&A)"));
    copydiagnostics->setText(txt(u"&Copy diagnostic summary", u"复制诊断信息(&C)"));
    savediagnostics->setText(txt(u"&Save diagnostic summary...", u"保存诊断信息(&S)..."));
    N17->setText(txt(u"Speed test", u"单个测速"));
    N18->setText(txt(u"Connect", u"启动加速"));
    N19->setText(txt(u"copy line name", u"复制线路名称"));
    N20->setText(txt(u"Sort by recent latency", u"按近期延迟排序"));
    N21->setText(txt(u"Connect the best line of this area", u"连接本地区最佳线路"));
    N9->setText(txt(u"Show Main Window", u"显示主界面"));
    N7->setText(txt(u"Exit", u"退出"));
    N16->setText(txt(u"Advanced settings", u"高级设置"));
    N8->setText(txt(u"About", u"关于"));
    setTrayHint(windowTitle());
    // The network lock's texts come from the connection in this language.
    m_connection->showLocalBlock();
    applyQtTranslations(SessionState::instance().langindex);
}

} // namespace nivora
