// SPDX-License-Identifier: MIT
#include "latency_window.h"

#include "language.h"

#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nivora {

TForm1::TForm1(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(u"TForm1"_s);
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    setModal(false);
    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName(u"ListBox1"_s);
    Button1 = new QPushButton(this);
    Button1->setObjectName(u"Button1"_s);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(ListBox1, 1);
    layout->addWidget(Button1, 0, Qt::AlignRight);
    resize(360, 220);
    connect(Button1, &QPushButton::clicked, this, [this] {
        ListBox1->clear();
        emit retry();
    });
    FormShow();
}

void TForm1::setVisible(bool visible)
{
    // Every show() places the window, also when it is open already: the
    // main window may have moved since.
    if (visible && parentWidget()) {
        const QWidget *main = parentWidget()->window();
        move(main->frameGeometry().topLeft() + QPoint(300, 20));
    }
    QDialog::setVisible(visible);
}

void TForm1::showEvent(QShowEvent *event)
{
    FormShow();
    QDialog::showEvent(event);
}

void TForm1::FormShow()
{
    setWindowTitle(txt(u"Test Speed", u"速度测试"));
    Button1->setText(txt(u"Retry Test", u"重新测试"));
    ListBox1->setAccessibleName(txt(u"Test results", u"测速结果"));
}

} // namespace nivora
