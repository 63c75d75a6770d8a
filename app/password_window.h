// SPDX-License-Identifier: MIT
// TForm4: changes an account's password.
#pragma once

#include "account_dialog.h"

namespace nivora {

class TForm4 : public AccountDialog
{
    Q_OBJECT
public:
    explicit TForm4(QWidget *parent = nullptr);

    QLineEdit *UserID = nullptr, *Upassword = nullptr, *Upassword1 = nullptr, *Upassword2 = nullptr;
    QLabel *sLabel1 = nullptr, *sLabel2 = nullptr, *sLabel3 = nullptr, *sLabel4 = nullptr;

    void FormShow() override;
    void sButton1Click();

protected:
    QLineEdit *fieldFor(AccountField field) const override;
};

} // namespace nivora
