// SPDX-License-Identifier: MIT
// Tfrmlogin: the login window. It shows the banner, takes the user name and
// password, switches the interface language, and runs the login sequence;
// the sequence itself lives in LoginSequence, which talks back through the
// LoginView interface this window implements.
#pragma once

#include "login_sequence.h"
#include "login_view.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace nivora {

class LoginSequence;

class Tfrmlogin : public QDialog, public LoginView
{
    Q_OBJECT
public:
    explicit Tfrmlogin(QWidget *parent = nullptr);
    ~Tfrmlogin() override;

    void FormCreate();
    void FormShow();
    void langChange();
    void langDblClick();
    void btn_loginClick();
    void btn_exitClick();

    // What the last login attempt gave, and whether the language box applied
    // a language (the main window then takes the captions of the table).
    const LoginResult &lastResult() const { return m_result; }
    bool languageApplied() const { return m_languageApplied; }

    // The banner: made when the window is made where the web panes draw
    // through OpenGL, otherwise once the window has painted (null till then,
    // and for good without the browser engine).
    QWidget *wb1 = nullptr;
    QGroupBox *sGroupBox1 = nullptr;
    QLabel *sLabel1 = nullptr, *sLabel2 = nullptr, *sLabel3 = nullptr;
    QLineEdit *edt_user = nullptr;
    QLineEdit *edt_pass = nullptr;
    QComboBox *lang = nullptr;
    QCheckBox *chkpass = nullptr;
    QCheckBox *chkstatus = nullptr; // hidden; only its state is stored
    QPushButton *sButton1 = nullptr, *sButton2 = nullptr, *sButton3 = nullptr, *sButton4 = nullptr,
                *sButton5 = nullptr;
    QPushButton *btn_login = nullptr;
    QPushButton *btn_exit = nullptr;
    QLabel *Label3 = nullptr;

signals:
    // The language box applied a language: the main window re-captions.
    void languageChanged();
    void versionCheckRequested();

    // LoginView
public:
    void showStatus(const QString &text) override;
    void hideStatus() override;
    void warn(const QString &text, LoginField field) override;
    void message(const QString &text) override;
    void focus(LoginField field) override;
    bool showUpdatePrompt() override;
    void openUrl(const QUrl &url) override;
    void startVersionCheck() override;
    void closeLogin() override;

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyCaptions();
    void makeBanner();
    QWidget *m_bannerPlace = nullptr;
    bool m_bannerAsked = false;
    std::unique_ptr<LoginSequence> m_sequence;
    LoginResult m_result;
    bool m_shown = false;
    bool m_languageApplied = false;
};

} // namespace nivora
