// SPDX-License-Identifier: MIT
// TForm1: the single latency test's window: one line per reply, and
// "重新测试" to run the series again. Made once with the main window and
// reused by every single test. Each time it is shown it opens with its outer
// top-left corner 300 px right of and 20 px below its main window's outer
// top-left corner (the window frames included, not the client areas).
#pragma once

#include <QDialog>

class QListWidget;
class QPushButton;

namespace nivora {

class TForm1 : public QDialog
{
    Q_OBJECT
public:
    explicit TForm1(QWidget *parent = nullptr);

    QListWidget *ListBox1 = nullptr;
    QPushButton *Button1 = nullptr; // "重新测试"

    void FormShow();
    void setVisible(bool visible) override;

signals:
    // Button1: the list emptied, the test asked for again.
    void retry();

protected:
    void showEvent(QShowEvent *event) override;
};

} // namespace nivora
