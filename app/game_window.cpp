// SPDX-License-Identifier: MIT
#include "game_window.h"

#include "endpoints.h"
#include "game_pick.h"
#include "language.h"
#include "modal.h"
#include "pas_mainfrm.h"
#include "session_state.h"
#include "web_pane.h"

#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nivora {

TForm5::TForm5(Tfrmmain &main, QWidget *parent)
    : QDialog(parent)
    , m_main(main)
{
    setObjectName(u"TForm5"_s);
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    sPageControl1 = new QTabWidget(this);
    sPageControl1->setObjectName(u"sPageControl1"_s);
    sTabSheet1 = new QWidget;
    sTabSheet1->setObjectName(u"sTabSheet1"_s);
    sTabSheet2 = new QWidget;
    sTabSheet2->setObjectName(u"sTabSheet2"_s);
    sTabSheet3 = new QWidget;
    sTabSheet3->setObjectName(u"sTabSheet3"_s);
    wb1 = makeGamePane(sTabSheet1, "wb1");
    wb2 = makeGamePane(sTabSheet2, "wb2");
    for (auto [tab, pane] : {std::pair{sTabSheet1, wb1}, std::pair{sTabSheet2, wb2}}) {
        auto *l = new QVBoxLayout(tab);
        l->setContentsMargins(0, 0, 0, 0);
        if (pane)
            l->addWidget(pane);
    }
    sLabel1 = new QLabel(sTabSheet3);
    sLabel1->setObjectName(u"sLabel1"_s);
    sLabel1->setWordWrap(true);
    sLabel1->setTextFormat(Qt::PlainText);
    sLabel1->setText(u"如果游戏大全中没有包含您所玩的游戏，请选择点击 “其他所有游戏” 即可；也可以联系客服手动添加"_s);
    sBitBtn1 = new QPushButton(sTabSheet3);
    sBitBtn1->setObjectName(u"sBitBtn1"_s);
    QFont bold = sBitBtn1->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.5);
    sBitBtn1->setFont(bold);
    sBitBtn1->setMinimumHeight(48);
    auto *other = new QVBoxLayout(sTabSheet3);
    other->addWidget(sLabel1);
    other->addWidget(sBitBtn1, 0, Qt::AlignCenter);
    other->addStretch();
    sPageControl1->addTab(sTabSheet1, u"热门游戏"_s);
    sPageControl1->addTab(sTabSheet2, u"游戏大全"_s);
    sPageControl1->addTab(sTabSheet3, u"其它游戏"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(sPageControl1);
    resize(526, 368);
    setWindowTitle(u"选择游戏"_s);

    connect(sBitBtn1, &QPushButton::clicked, this, &TForm5::sBitBtn1Click);
    // The wheel scrolls the page the mouse is over.
    sTabSheet1->setMouseTracking(true);
    sTabSheet1->installEventFilter(this);
}

QWidget *TForm5::makeGamePane(QWidget *parent, const char *name)
{
    QWidget *pane = nivora::makeGamePane(parent, QString::fromLatin1(name),
                                         [this](const QUrl &url) { wb1NavigateComplete2(url); });
    // Modal over the main window on a real display too.
    renderBeforeShown(pane);
    return pane;
}

void TForm5::showEvent(QShowEvent *event)
{
    FormShow();
    QDialog::showEvent(event);
}

bool TForm5::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == sTabSheet1 && event->type() == QEvent::MouseMove && wb1)
        wb1->setFocus(); // sTabSheet1MouseMove
    return QDialog::eventFilter(watched, event);
}

void TForm5::FormShow()
{
    const QString host = SessionState::instance().mainhost;
    navigate(wb1, endpointUrl(host, Endpoint::HotGames));
    navigate(wb2, endpointUrl(host, Endpoint::GameList));
    setWindowTitle(txt(u"select game", u"选择游戏"));
    sPageControl1->setTabText(0, txt(u"hot game", u"热门游戏"));
    sPageControl1->setTabText(1, txt(u"game list", u"游戏大全"));
    sPageControl1->setTabText(2, txt(u"other game", u"其它游戏"));
    sLabel1->setText(txt(u"If the game does not include the game list, please contact customer service or click on all "
                         u"other games",
                         u"如果游戏大全中没有包含您所玩的游戏，请选择点击  \"其他所有游戏\"  即可;也可以联系客服手动添加"));
    sBitBtn1->setText(txt(u"all other games", u"其它所有游戏"));
}

void TForm5::wb1NavigateComplete2(const QUrl &url)
{
    if (m_done)
        return;
    // The address as an address bar shows it: escapes such as %25 stay as
    // they are, characters of other scripts (the engine escapes them in
    // every address) read as themselves. Nothing else is decoded.
    const auto pick = readGamePick(url.toString());
    if (!pick)
        return;
    m_done = true;
    auto &state = SessionState::instance();
    QString *fields[] = {&state.game_id, &state.game_name, &state.game_area, &state.game_class};
    for (qsizetype i = 0; i < pick->values.size(); ++i)
        *fields[i] = pick->values[i];
    // A short address keeps what it had and changes nothing on the window.
    if (pick->complete()) {
        m_main.gamenameinfo->setText(pick->name());
        m_main.gameareainfo->setText(pick->area());
        m_main.gameclassinfo->setText(pick->gameClass());
        m_main.routetype->setCurrentIndex(m_main.routetype->findText(pick->id()));
        m_main.addgame->setText(txt(u"ChangeGame", u"更换游戏"));
    }
    finish();
}

void TForm5::sBitBtn1Click()
{
    m_main.routetype->setCurrentIndex(0);
    m_main.gameareainfo->clear();
    m_main.gameclassinfo->clear();
    m_main.gamenameinfo->setText(txt(u"all other games", u"其它所有游戏"));
    m_main.addgame->setText(txt(u"ChangeGame", u"更换游戏"));
    finish();
}

void TForm5::finish()
{
    m_done = true;
    modal::message(this, txt(u"Please select a good game, then choose a suitable line, and finally click Connect",
                             u"请您选择好游戏后，再选择一条合适的线路，最后点击启动加速"));
    accept();
}

} // namespace nivora
