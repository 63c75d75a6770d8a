// SPDX-License-Identifier: MIT
#include "update_window.h"

#include "language.h"
#include "open_web_address.h"
#include "session_state.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace nivora {

TForm6::TForm6(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("TForm6"));
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    sLabel1 = new QLabel(this);
    sLabel1->setObjectName(QStringLiteral("sLabel1"));
    sLabel1->setTextFormat(Qt::PlainText);
    sLabel1->setWordWrap(true);
    sLabel1->setStyleSheet(QStringLiteral("color: red;"));
    sButton1 = new QPushButton(this);
    sButton1->setObjectName(QStringLiteral("sButton1"));
    sButton2 = new QPushButton(this);
    sButton2->setObjectName(QStringLiteral("sButton2"));
    sButton1->setDefault(true);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(sButton1);
    buttons->addWidget(sButton2);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(sLabel1);
    layout->addLayout(buttons);
    setFixedSize(379, 94);

    connect(sButton1, &QPushButton::clicked, this, &TForm6::sButton1Click);
    connect(sButton2, &QPushButton::clicked, this, &TForm6::sButton2Click);
    FormShow();
}

void TForm6::showEvent(QShowEvent *event)
{
    FormShow();
    QDialog::showEvent(event);
}

void TForm6::FormShow()
{
    setWindowTitle(txt(u"Update", u"软件更新"));
    sLabel1->setText(txt(u"There have been updated version, the old version may not be available, we strongly "
                         u"recommend that you download the latest version",
                         u"已经有新版，请立即下载更新，否则可能无法使用"));
    sButton1->setText(txt(u"Download", u"立即下载"));
    sButton2->setText(txt(u"Cancel", u"下次再说"));
}

void TForm6::sButton1Click()
{
    auto &state = SessionState::instance();
    openWebAddress(state.updateurl);
    state.updatechoice = QStringLiteral("2");
    accept();
}

void TForm6::sButton2Click() { reject(); }

} // namespace nivora
