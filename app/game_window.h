// SPDX-License-Identifier: MIT
// TForm5: the game window. Two of the service's pages list games; picking
// one navigates to an address that names it, which shows the game on the
// main window and selects its route list for split tunnelling. The third
// tab chooses "all other games": everything through the tunnel.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QTabWidget;
class QUrl;

namespace nivora {

class Tfrmmain;

class TForm5 : public QDialog
{
    Q_OBJECT
public:
    explicit TForm5(Tfrmmain &main, QWidget *parent = nullptr);

    QTabWidget *sPageControl1 = nullptr;
    QWidget *sTabSheet1 = nullptr, *sTabSheet2 = nullptr, *sTabSheet3 = nullptr;
    // The game pages (null without the browser engine).
    QWidget *wb1 = nullptr; // popular games
    QWidget *wb2 = nullptr; // all games
    QLabel *sLabel1 = nullptr;
    QPushButton *sBitBtn1 = nullptr; // "其它所有游戏"

    void FormShow();
    // A navigation of either page (any frame) has the address `url`.
    void wb1NavigateComplete2(const QUrl &url);
    void sBitBtn1Click();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *makeGamePane(QWidget *parent, const char *name);
    void finish();

    Tfrmmain &m_main;
    bool m_done = false;
};

} // namespace nivora
