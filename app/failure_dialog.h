// SPDX-License-Identifier: MIT
// The details of a connect that failed, opened from the status bar: what
// failed and why, what to check on this computer, both in the interface
// language, and apart from them the helper's and pppd's own words in a
// read-only box that can be selected and copied.
#pragma once

#include "failure_report.h"

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace nivora {

class FailureDialog : public QDialog
{
    Q_OBJECT
public:
    explicit FailureDialog(const FailureReport &report, QWidget *parent = nullptr);

    QLabel *statusText = nullptr;   // the status line's text
    QLabel *reasonText = nullptr;   // the translated reason (hidden without one)
    QLabel *adviceText = nullptr;   // what to check
    QLabel *detailsLabel = nullptr; // names the box below
    QPlainTextEdit *details = nullptr;
    QPushButton *closeButton = nullptr;
};

} // namespace nivora
