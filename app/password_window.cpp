// SPDX-License-Identifier: MIT
#include "password_window.h"

#include "language.h"
#include "session_state.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace nivora {

TForm4::TForm4(QWidget *parent)
    : AccountDialog("TForm4", parent)
{
    UserID = addField(sLabel1, "sLabel1", "UserID");
    Upassword = addField(sLabel2, "sLabel2", "Upassword", true);
    Upassword1 = addField(sLabel3, "sLabel3", "Upassword1", true);
    Upassword2 = addField(sLabel4, "sLabel4", "Upassword2", true);
    finishLayout();
    setWindowTitle(u"修改密码"_s);
    sButton1->setText(u"修  改"_s);
    sButton2->setText(u"取  消"_s);
    setFixedSize(290, 181);
    connect(sButton1, &QPushButton::clicked, this, &TForm4::sButton1Click);
}

void TForm4::FormShow()
{
    setWindowTitle(txt(u"Update Password", u"修改密码"));
    sLabel1->setText(txt(u"UserID:", u"用户名:"));
    sLabel2->setText(txt(u"Password:", u"旧密码:"));
    sLabel3->setText(txt(u"New Password:", u"新密码:"));
    sLabel4->setText(txt(u"Confirm Password:", u"确认密码:"));
    sButton1->setText(txt(u"Submit", u"修改"));
    sButton2->setText(txt(u"Cancel", u"取消"));
}

QLineEdit *TForm4::fieldFor(AccountField field) const
{
    switch (field) {
    case AccountField::UserID:
        return UserID;
    case AccountField::Upassword:
        return Upassword;
    case AccountField::Upassword1:
        return Upassword1;
    case AccountField::Upassword2:
        return Upassword2;
    default:
        return nullptr;
    }
}

void TForm4::sButton1Click()
{
    const PasswordForm form{UserID->text(), Upassword->text(), Upassword1->text(), Upassword2->text()};
    if (refused(checkPassword(form)))
        return;
    answer(passwordReply(
        submitAccountForm(accountAddress(SessionState::instance().url_mypass, Endpoint::MyPass), passwordFields(form))));
}

} // namespace nivora
