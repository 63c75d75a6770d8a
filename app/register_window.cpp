// SPDX-License-Identifier: MIT
#include "register_window.h"

#include "host_info.h"
#include "language.h"
#include "linux_net_platform.h"
#include "session_state.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace nivora {

TForm2::TForm2(QWidget *parent)
    : AccountDialog("TForm2", parent)
{
    UserID = addField(sLabel1, "sLabel1", "UserID");
    Upassword = addField(sLabel2, "sLabel2", "Upassword", true);
    Upassword2 = addField(sLabel3, "sLabel3", "Upassword2", true);
    User_True = addField(sLabel4, "sLabel4", "User_True");
    User_Mobile = addField(sLabel5, "sLabel5", "User_Mobile");
    Email_Address = addField(sLabel6, "sLabel6", "Email_Address");
    User_QQ = addField(sLabel8, "sLabel8", "User_QQ");
    User_Address = addField(sLabel7, "sLabel7", "User_Address");
    sLabel9 = new QLabel(this);
    sLabel9->setObjectName(u"sLabel9"_s);
    sLabel9->setStyleSheet(u"color: red;"_s);
    finishLayout(sLabel9);
    // The layout's captions, until shown.
    setWindowTitle(u"帐户注册"_s);
    sLabel7->setText(u"地址："_s);
    sButton1->setText(u"注  册"_s);
    sButton2->setText(u"取  消"_s);
    setFixedSize(287, 381);
    connect(sButton1, &QPushButton::clicked, this, &TForm2::sButton1Click);
}

void TForm2::FormShow()
{
    setWindowTitle(txt(u"Register", u"帐户注册"));
    sLabel1->setText(txt(u"UserName:", u"用户名:"));
    sLabel2->setText(txt(u"Password:", u"密码:"));
    sLabel3->setText(txt(u"Confirm Password:", u"确认密码:"));
    sLabel4->setText(txt(u"Full name:", u"姓名:"));
    sLabel5->setText(txt(u"Phone:", u"电话:"));
    sLabel6->setText(txt(u"E-Mail:", u"邮箱:"));
    sLabel8->setText(txt(u"QQ:", u"QQ:"));
    sLabel7->setText(txt(u"Address:", u"地址:"));
    sLabel9->setText(txt(u"need to fill in 1", u"联系信息至少要填写一项"));
    sButton1->setText(txt(u"Submit", u"注册"));
    sButton2->setText(txt(u"Cancel", u"取消"));
}

QLineEdit *TForm2::fieldFor(AccountField field) const
{
    switch (field) {
    case AccountField::UserID:
        return UserID;
    case AccountField::Upassword:
        return Upassword;
    case AccountField::Upassword2:
        return Upassword2;
    default:
        return nullptr;
    }
}

void TForm2::sButton1Click()
{
    auto &state = SessionState::instance();
    const RegistrationForm form{UserID->text(),      Upassword->text(),     Upassword2->text(), User_True->text(),
                                User_Mobile->text(), Email_Address->text(), User_QQ->text(),    User_Address->text()};
    if (refused(checkRegistration(form, state.vpnconnected)))
        return;
    // The adapter's address needs no privilege to read.
    net::LinuxNetPlatform reader;
    const HostFacts host{usersidtext(), gatewaymac(reader), computername(), osproductname()};
    answer(registrationReply(
        submitAccountForm(accountAddress(state.url_register, Endpoint::Register), registrationFields(form, host))));
}

} // namespace nivora
