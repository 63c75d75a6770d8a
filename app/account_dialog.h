// SPDX-License-Identifier: MIT
// The shape the three account windows share: a column of labelled fields,
// the buttons under it, and what a submit does with a form's check and its
// reply (messages with the warning icon, the focus to the field named, the
// window closing on success).
#pragma once

#include "account_forms.h"

#include <QDialog>
#include <QList>

#include <optional>

class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace nivora {

class AccountDialog : public QDialog
{
    Q_OBJECT
public:
    QPushButton *sButton1 = nullptr; // submit
    QPushButton *sButton2 = nullptr; // cancel

protected:
    AccountDialog(const char *objectName, QWidget *parent);

    // A field row; `masked` fields show "*".
    QLineEdit *addField(QLabel *&label, const char *labelName, const char *fieldName, bool masked = false);
    // The buttons (and any widget) after the fields. The window opens with
    // the first field focused, and Tab walks the fields from the top, then
    // `extra`, then the buttons.
    void finishLayout(QWidget *extra = nullptr);
    // The edit a check names.
    virtual QLineEdit *fieldFor(AccountField field) const = 0;
    // Shows a failed check; true when there was one.
    bool refused(const std::optional<FormProblem> &problem);
    // Shows what the reply means; closes on success.
    void answer(const AccountReply &reply);
    void showEvent(QShowEvent *event) override;
    virtual void FormShow() = 0;

private:
    QFormLayout *m_form = nullptr;
    QList<QWidget *> m_fields;
};

} // namespace nivora
