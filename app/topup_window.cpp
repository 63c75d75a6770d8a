// SPDX-License-Identifier: MIT
#include "topup_window.h"

#include "hosts.h"
#include "language.h"
#include "open_web_address.h"
#include "readable_colour.h"
#include "session_state.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace nivora {

TForm3::TForm3(QWidget *parent)
    : AccountDialog("TForm3", parent)
{
    UserID = addField(sLabel1, "sLabel1", "UserID");
    Upassword = addField(sLabel2, "sLabel2", "Upassword", true);
    mycardid = addField(sLabel3, "sLabel3", "mycardid");
    mycardpass = addField(sLabel4, "sLabel4", "mycardpass");
    sButton3 = new QPushButton(this);
    sButton3->setObjectName(u"sButton3"_s);
    sButton3->setFlat(true);
    sButton3->setCursor(Qt::PointingHandCursor);
    finishLayout(sButton3);
    setWindowTitle(u"帐户充值"_s);
    sButton1->setText(u"充  值"_s);
    sButton2->setText(u"取  消"_s);
    setFixedSize(254, 219);
    connect(sButton1, &QPushButton::clicked, this, &TForm3::sButton1Click);
    connect(sButton3, &QPushButton::clicked, this, &TForm3::sButton3Click);
}

void TForm3::FormShow()
{
    setWindowTitle(txt(u"Top Up by Pre-paid cards", u"帐户充值"));
    sLabel1->setText(txt(u"UserID:", u"用户名:"));
    sLabel2->setText(txt(u"Password:", u"密码:"));
    sLabel3->setText(txt(u"Card ID:", u"充值卡号:"));
    sLabel4->setText(txt(u"Card Password:", u"充值密码:"));
    sButton1->setText(txt(u"Submit", u"充值"));
    sButton2->setText(txt(u"Cancel", u"取消"));
    sButton3->setText(txt(u"Top up Online", u"在线自助充值续费"));
    // Link blue, lighter where the desktop's palette is dark.
    const QColor link = readableOn(Qt::blue, palette().color(QPalette::Window));
    sButton3->setStyleSheet(u"color: %1; text-decoration: underline;"_s.arg(link.name()));
}

QLineEdit *TForm3::fieldFor(AccountField field) const
{
    switch (field) {
    case AccountField::UserID:
        return UserID;
    case AccountField::Upassword:
        return Upassword;
    case AccountField::CardId:
        return mycardid;
    case AccountField::CardPassword:
        return mycardpass;
    default:
        return nullptr;
    }
}

void TForm3::sButton1Click()
{
    const TopUpForm form{UserID->text(), Upassword->text(), mycardid->text(), mycardpass->text()};
    if (refused(checkTopUp(form)))
        return;
    answer(topUpReply(submitAccountForm(accountAddress(SessionState::instance().url_recharge, Endpoint::Recharge),
                                        topUpFields(form))));
}

void TForm3::sButton3Click() { openWebAddress(u"http://"_s + builtinHosts().topup); }

} // namespace nivora
