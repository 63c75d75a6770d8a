// SPDX-License-Identifier: MIT
// The anchor of the start-up benchmark: a bare Qt Widgets window of the
// login window's size with a few of its kinds of controls, shown at once.
// It runs until it is ended.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare widgets"));
    auto *form = new QFormLayout(&window);
    form->addRow(QStringLiteral("User:"), new QLineEdit);
    form->addRow(QStringLiteral("Password:"), new QLineEdit);
    auto *language = new QComboBox;
    language->addItems({QStringLiteral("English"), QStringLiteral("Other")});
    form->addRow(QStringLiteral("Language:"), language);
    form->addRow(new QCheckBox(QStringLiteral("remember")));
    form->addRow(new QPushButton(QStringLiteral("Login")));
    window.setFixedSize(460, 400);
    window.show();
    return app.exec();
}
