// SPDX-License-Identifier: MIT
// TForm3: tops an account up with a prepaid card, and opens the service's
// self-service top-up site.
#pragma once

#include "account_dialog.h"

namespace nivora {

class TForm3 : public AccountDialog
{
    Q_OBJECT
public:
    explicit TForm3(QWidget *parent = nullptr);

    QLineEdit *UserID = nullptr, *Upassword = nullptr, *mycardid = nullptr, *mycardpass = nullptr;
    QLabel *sLabel1 = nullptr, *sLabel2 = nullptr, *sLabel3 = nullptr, *sLabel4 = nullptr;
    QPushButton *sButton3 = nullptr; // "在线自助充值续费"

    void FormShow() override;
    void sButton1Click();
    void sButton3Click();

protected:
    QLineEdit *fieldFor(AccountField field) const override;
};

} // namespace nivora
