// SPDX-License-Identifier: MIT
#include "pas_frmlogin.h"

#include "register_window.h"
#include "topup_window.h"

#include "app_title.h"
#include "endpoints.h"
#include "hosts.h"
#include "language.h"
#include "login_sequence.h"
#include "modal.h"
#include "open_web_address.h"
#include "session_state.h"
#include "update_window.h"
#include "web_pane.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace nivora {

Tfrmlogin::Tfrmlogin(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("Tfrmlogin"));
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint
                   | Qt::MSWindowsFixedSizeDialogHint);

    // The banner's place. Where the panes draw through OpenGL the banner is
    // made now, so the window stays modal on a real display (the user name
    // box takes the first focus at the first show); otherwise it is made
    // once the window has painted, so the window shows without waiting for
    // the browser engine, whose module is loaded then.
    m_bannerPlace = makeWebPanePlace(this);
    m_bannerPlace->setFixedHeight(100);
    if (panesUseOpenGL())
        makeBanner();

    sGroupBox1 = new QGroupBox(this);
    sGroupBox1->setObjectName(QStringLiteral("sGroupBox1"));
    auto label = [this](const char *name) {
        auto *l = new QLabel(sGroupBox1);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    sLabel1 = label("sLabel1");
    sLabel2 = label("sLabel2");
    sLabel3 = label("sLabel3");
    edt_user = new QLineEdit(sGroupBox1);
    edt_user->setObjectName(QStringLiteral("edt_user"));
    edt_pass = new QLineEdit(sGroupBox1);
    edt_pass->setObjectName(QStringLiteral("edt_pass"));
    edt_pass->setEchoMode(QLineEdit::Password);
    lang = new QComboBox(sGroupBox1);
    lang->setObjectName(QStringLiteral("lang"));
    lang->addItems({QStringLiteral("简体中文"), QStringLiteral("English"), QStringLiteral("繁体中文")});
    lang->installEventFilter(this);
    chkpass = new QCheckBox(sGroupBox1);
    chkpass->setObjectName(QStringLiteral("chkpass"));
    chkstatus = new QCheckBox(QStringLiteral("断线重拨"), sGroupBox1);
    chkstatus->setObjectName(QStringLiteral("chkstatus"));
    chkstatus->setVisible(false);

    auto button = [this](const char *name) {
        auto *b = new QPushButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        return b;
    };
    sButton1 = button("sButton1");
    sButton2 = button("sButton2");
    sButton3 = button("sButton3");
    sButton4 = button("sButton4");
    sButton5 = button("sButton5");
    sButton5->setText(QStringLiteral("判断语言"));
    for (QPushButton *hidden : {sButton3, sButton4, sButton5})
        hidden->setVisible(false);
    btn_login = button("btn_login");
    btn_login->setDefault(true);
    btn_exit = button("btn_exit");

    Label3 = new QLabel(this);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->setTextFormat(Qt::PlainText);
    Label3->setStyleSheet(QStringLiteral("color: red;"));
    Label3->setWordWrap(true);

    // Each box is announced by its own label, and Tab walks the form in
    // reading order.
    sLabel1->setBuddy(edt_user);
    sLabel2->setBuddy(edt_pass);
    sLabel3->setBuddy(lang);
    setTabOrder(edt_user, edt_pass);
    setTabOrder(edt_pass, lang);
    setTabOrder(lang, chkpass);
    setTabOrder(chkpass, btn_login);
    setTabOrder(btn_login, btn_exit);
    setTabOrder(btn_exit, sButton1);
    setTabOrder(sButton1, sButton2);

    auto *form = new QGridLayout(sGroupBox1);
    form->addWidget(sLabel1, 0, 0);
    form->addWidget(edt_user, 0, 1);
    form->addWidget(sLabel2, 1, 0);
    form->addWidget(edt_pass, 1, 1);
    form->addWidget(sLabel3, 2, 0);
    form->addWidget(lang, 2, 1);
    form->addWidget(chkpass, 3, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(sButton1);
    buttons->addWidget(sButton2);
    buttons->addStretch();
    buttons->addWidget(btn_login);
    buttons->addWidget(btn_exit);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_bannerPlace);
    layout->addWidget(sGroupBox1);
    layout->addLayout(buttons);
    layout->addWidget(Label3);
    setFixedSize(460, 400);

    // Enter in either box logs in (eventFilter).
    edt_user->installEventFilter(this);
    edt_pass->installEventFilter(this);
    connect(lang, &QComboBox::activated, this, &Tfrmlogin::langChange);
    connect(btn_login, &QPushButton::clicked, this, &Tfrmlogin::btn_loginClick);
    connect(btn_exit, &QPushButton::clicked, this, &Tfrmlogin::btn_exitClick);
    // Before any login the account windows use the built-in account host.
    connect(sButton1, &QPushButton::clicked, this, [this] {
        TForm2 form(this);
        form.exec();
    });
    connect(sButton2, &QPushButton::clicked, this, [this] {
        TForm3 form(this);
        form.exec();
    });

    // Layout captions: Simplified, as drawn before any language is applied.
    sLabel1->setText(QStringLiteral("用户名:"));
    sLabel2->setText(QStringLiteral("密  码:"));
    sLabel3->setText(QStringLiteral("语  言:"));
    edt_user->setAccessibleName(QStringLiteral("用户名"));
    edt_pass->setAccessibleName(QStringLiteral("密码"));
    lang->setAccessibleName(QStringLiteral("语言"));
    chkpass->setText(QStringLiteral("记住密码"));
    sButton1->setText(QStringLiteral("注册用户"));
    sButton2->setText(QStringLiteral("充值续费"));
    sButton3->setText(QStringLiteral("官方网站"));
    sButton4->setText(QStringLiteral("客服QQ"));
    btn_login->setText(QStringLiteral("登  陆"));
    btn_exit->setText(QStringLiteral("关  闭"));
    sGroupBox1->setTitle(QStringLiteral("登陆"));
    Label3->setVisible(false);

    m_sequence = std::make_unique<LoginSequence>(*this);
    FormCreate();
}

Tfrmlogin::~Tfrmlogin() = default;

void Tfrmlogin::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        // Typing goes to the user name first, not to the banner's page.
        edt_user->setFocus();
        FormShow();
    }
}

void Tfrmlogin::paintEvent(QPaintEvent *event)
{
    QDialog::paintEvent(event);
    if (!m_bannerAsked) {
        m_bannerAsked = true;
        QTimer::singleShot(0, this, &Tfrmlogin::makeBanner);
    }
}

void Tfrmlogin::makeBanner()
{
    m_bannerAsked = true;
    QWidget *focused = QApplication::focusWidget();
    wb1 = makeWebPaneIn(m_bannerPlace, QStringLiteral("wb1"));
    if (!wb1)
        return; // the place stays empty
    renderBeforeShown(wb1);
    if (m_shown) {
        FormShow();
        // The page does not take the focus from the box that has it.
        if (focused && focused != QApplication::focusWidget())
            focused->setFocus();
    }
}

bool Tfrmlogin::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == lang && event->type() == QEvent::MouseButtonDblClick) {
        langDblClick();
        return true;
    }
    // The box's Enter runs the login and ends there. Left to the box, the key
    // would go on to the dialog after the login, which presses the default
    // button (enabled again by then) and logs in a second time.
    if ((watched == edt_user || watched == edt_pass) && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            btn_loginClick();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void Tfrmlogin::FormShow() { navigate(wb1, endpointUrl(builtinHosts().banner, Endpoint::Top)); }

// Order matters: applyCaptions reads langindex, so that is stored first, and the signal goes last
// so that its receivers find the new index in place. With no entry selected (index -1) nothing
// changes.
void Tfrmlogin::langChange()
{
    const int entry = lang->currentIndex();
    if (entry < 0)
        return;
    SessionState::instance().langindex = langIndexForEntry(entry);
    m_languageApplied = true;
    applyCaptions();
    emit languageChanged();
}

// Toggles between the first two entries: 0 goes to 1, while 1, 2 or no selection goes to 0.
// Traditional, entry 2, is therefore reached through the list alone.
void Tfrmlogin::langDblClick()
{
    lang->setCurrentIndex(lang->currentIndex() == 0 ? 1 : 0);
    langChange();
}

void Tfrmlogin::applyCaptions()
{
    const QString title = applicationTitle();
    setWindowTitle(title);
    sLabel1->setText(txt(u"UserName:", u"用户名:"));
    sLabel2->setText(txt(u"Password:", u"密  码:"));
    sLabel3->setText(txt(u"Language:", u"语  言:"));
    chkpass->setText(txt(u"save pass", u"记住密码"));
    sButton1->setText(txt(u"Register", u"注册用户"));
    sButton2->setText(txt(u"Top Up", u"充值续费"));
    sButton3->setText(txt(u"Website", u"官方网站"));
    sButton4->setText(txt(u"Service QQ", u"客服QQ"));
    btn_login->setText(txt(u"Login", u"登  录"));
    btn_exit->setText(txt(u"Cancel", u"关  闭"));
    sGroupBox1->setTitle(txt(u"Login", u"登录"));
    edt_user->setAccessibleName(txt(u"User name", u"用户名"));
    edt_pass->setAccessibleName(txt(u"Password", u"密码"));
    lang->setAccessibleName(txt(u"Language", u"语言"));
    // Traditional shows the converted title rather than the welcome text.
    if (SessionState::instance().langindex == LangTraditional)
        Label3->setText(title);
    else
        Label3->setText(txt(u"Welcome to use Nivora Network Game Client v18.9", u"欢迎使用Nivora网游加速器(商业正式版) v18.9"));
}

void Tfrmlogin::btn_exitClick() { reject(); }

void Tfrmlogin::FormCreate()
{
    QApplication::processEvents();
    setWindowTitle(applicationTitle());
    const RestoredLoginChoices choices = restoreLoginChoices();
    chkpass->setChecked(choices.rememberPassword);
    // Without the remember choice both boxes stay empty, whatever the restored record holds.
    if (choices.rememberPassword) {
        edt_user->setText(choices.user);
        edt_pass->setText(choices.password);
    }
    // Selecting an entry only moves the box; the captions, langindex and m_languageApplied change
    // only when applyLanguage is set as well.
    if (choices.selectLanguage) {
        lang->setCurrentIndex(choices.languageEntry);
        if (choices.applyLanguage)
            langChange();
    }
}

void Tfrmlogin::btn_loginClick()
{
    LoginBoxes boxes;
    boxes.user = edt_user->text();
    boxes.password = edt_pass->text();
    boxes.rememberPassword = chkpass->isChecked();
    // This check box is never shown by this class and nothing here ticks it, so the value is false
    // unless other code sets the public member.
    boxes.autoRedial = chkstatus->isChecked();
    boxes.languageEntry = lang->currentIndex();
    // One login at a time: the button waits while the backend is asked.
    btn_login->setEnabled(false);
    const LoginResult result = m_sequence->run(boxes);
    // Only the button is disabled during a run; Enter in either edit box still reaches this
    // method. A run answered with Busy must not overwrite the stored result of a real attempt.
    if (result.outcome != LoginOutcome::Busy)
        m_result = result;
    btn_login->setEnabled(true);
}

void Tfrmlogin::showStatus(const QString &text)
{
    Label3->setStyleSheet(QStringLiteral("color: red;"));
    Label3->setText(text);
    Label3->setVisible(true);
}

void Tfrmlogin::hideStatus() { Label3->setVisible(false); }

// The warning returns only after its box is closed, so the focus lands in the field afterwards and
// stays there for typing.
void Tfrmlogin::warn(const QString &text, LoginField field)
{
    modal::warning(this, text);
    focus(field);
}

void Tfrmlogin::message(const QString &text) { modal::message(this, text); }

// Any field other than User means the password box.
void Tfrmlogin::focus(LoginField field) { (field == LoginField::User ? edt_user : edt_pass)->setFocus(); }

// The dialog code from exec is ignored. The answer is whatever updatechoice holds once the prompt
// has closed, and only "2" counts as yes.
bool Tfrmlogin::showUpdatePrompt()
{
    TForm6 prompt(this);
    prompt.exec();
    return SessionState::instance().updatechoice == u"2";
}

void Tfrmlogin::openUrl(const QUrl &url) { openWebAddress(url.toString()); }

// The timer for this belongs to the main window's connection controller, which
// Tfrmmain::FormCreate connects to this signal.
void Tfrmlogin::startVersionCheck() { emit versionCheckRequested(); }

// Ends exec in the caller. Tfrmmain::FormCreate does not look at accept or reject; it decides by
// loggedin in SessionState.
void Tfrmlogin::closeLogin() { accept(); }

} // namespace nivora
