// SPDX-License-Identifier: MIT
#include "account_dialog.h"

#include "modal.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace nivora {

// Builds the frame the account windows share and shows the outcome of checks and replies in it. A
// derived class adds its rows with addField and then calls finishLayout once, which places the
// rows and buttons in the dialog's layout. Only the cancel button is connected here; connecting
// sButton1 is left to the derived class, which can pass its results through refused and answer.
AccountDialog::AccountDialog(const char *objectName, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QString::fromLatin1(objectName));
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint
                   | Qt::MSWindowsFixedSizeDialogHint);
    m_form = new QFormLayout;
    sButton1 = new QPushButton(this);
    sButton1->setObjectName(QStringLiteral("sButton1"));
    sButton1->setDefault(true);
    sButton2 = new QPushButton(this);
    sButton2->setObjectName(QStringLiteral("sButton2"));
    connect(sButton2, &QPushButton::clicked, this, &QDialog::reject);
}

QLineEdit *AccountDialog::addField(QLabel *&label, const char *labelName, const char *fieldName, bool masked)
{
    label = new QLabel(this);
    label->setObjectName(QString::fromLatin1(labelName));
    auto *edit = new QLineEdit(this);
    edit->setObjectName(QString::fromLatin1(fieldName));
    if (masked)
        edit->setEchoMode(QLineEdit::Password);
    label->setBuddy(edit);
    m_form->addRow(label, edit);
    m_fields.append(edit);
    return edit;
}

void AccountDialog::finishLayout(QWidget *extra)
{
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(sButton1);
    buttons->addWidget(sButton2);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(m_form);
    if (extra)
        layout->addWidget(extra, 0, Qt::AlignLeft);
    layout->addStretch();
    layout->addLayout(buttons);

    // The buttons are made before the fields, so by creation they would
    // come first: the window would open on the submit button, typing would
    // land nowhere and Tab would reach the fields last.
    QList<QWidget *> order = m_fields;
    if (extra && extra->focusPolicy() != Qt::NoFocus)
        order.append(extra);
    order << sButton1 << sButton2;
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
    if (!m_fields.isEmpty())
        m_fields.first()->setFocus();
}

bool AccountDialog::refused(const std::optional<FormProblem> &problem)
{
    if (!problem)
        return false;
    modal::warning(this, problem->message);
    // The focus stays put in two cases: the check names no field, or fieldFor returns null for it.
    if (problem->focus)
        if (QLineEdit *edit = fieldFor(*problem->focus))
            edit->setFocus();
    return true;
}

void AccountDialog::answer(const AccountReply &reply)
{
    modal::warning(this, reply.message);
    if (reply.closes)
        accept();
}

void AccountDialog::showEvent(QShowEvent *event)
{
    // Runs on each show event, not once per window, so FormShow must cope with being called again.
    FormShow();
    QDialog::showEvent(event);
}

} // namespace nivora
