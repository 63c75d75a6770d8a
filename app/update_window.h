// SPDX-License-Identifier: MIT
// TForm6: tells the user at login that a newer client exists and offers
// to download it.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace nivora {

class TForm6 : public QDialog
{
    Q_OBJECT
public:
    explicit TForm6(QWidget *parent = nullptr);

    QLabel *sLabel1 = nullptr;
    QPushButton *sButton1 = nullptr; // "立即下载"
    QPushButton *sButton2 = nullptr; // "下次再说"

    void FormShow();
    void sButton1Click();
    void sButton2Click();

protected:
    void showEvent(QShowEvent *event) override;
};

} // namespace nivora
