// SPDX-License-Identifier: MIT
// TForm2: registers a new account.
#pragma once

#include "account_dialog.h"

namespace nivora {

class TForm2 : public AccountDialog
{
    Q_OBJECT
public:
    explicit TForm2(QWidget *parent = nullptr);

    QLineEdit *UserID = nullptr, *Upassword = nullptr, *Upassword2 = nullptr, *User_True = nullptr,
              *User_Mobile = nullptr, *Email_Address = nullptr, *User_QQ = nullptr, *User_Address = nullptr;
    QLabel *sLabel1 = nullptr, *sLabel2 = nullptr, *sLabel3 = nullptr, *sLabel4 = nullptr, *sLabel5 = nullptr,
           *sLabel6 = nullptr, *sLabel7 = nullptr, *sLabel8 = nullptr;
    QLabel *sLabel9 = nullptr; // the red note beside the contact fields

    void FormShow() override;
    void sButton1Click();

protected:
    QLineEdit *fieldFor(AccountField field) const override;
};

} // namespace nivora
