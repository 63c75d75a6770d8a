// SPDX-License-Identifier: MIT
// The settings window and the game window, offscreen: what they show, what
// OK and a pick do to the session and the main window, and the menu items
// and the button that open them. The game pages come from the reference
// backend.
#include "game_window.h"
#include "language.h"
#include "modal.h"
#include "pas_frmlogin.h"
#include "pas_mainfrm.h"
#include "password_window.h"
#include "refbackend_fixture.h"
#include "register_window.h"
#include "session_state.h"
#include "settings_store.h"
#include "settings_window.h"
#include "test_desktop.h"
#include "topup_window.h"
#include "traditional.h"
#include "web_view.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWindow>

using namespace nivora;
using namespace Qt::StringLiterals;

namespace {

// The first visible top-level window of a kind, once a modal one is up.
template <typename W>
W *shownWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *found = qobject_cast<W *>(w); found && found->isVisible())
            return found;
    return nullptr;
}

} // namespace

class TestAccountWindows : public QObject
{
    Q_OBJECT

    RefBackendFixture m_backend;
    std::unique_ptr<QTemporaryDir> m_home;
    QStringList m_boxes;
    SessionState &m_state = SessionState::instance();

private slots:
    void initTestCase()
    {
        QVERIFY2(m_backend.start(), qPrintable(m_backend.errorString()));
        m_backend.serveAsAllHosts();
        modal::setHook([this](modal::Kind, const QString &text) {
            m_boxes << text;
            return true;
        });
    }

    void init()
    {
        m_home = test::freshHome();
        m_state.resetForTests();
        m_state.mainhost = m_backend.hostPort();
        m_state.rotationallow = u"2"_s;
        m_boxes.clear();
    }

    // A first start: the window's defaults, Simplified captions once shown.
    void settingsDefaults()
    {
        Tfrmmain main;
        TForm7 form(main);
        QVERIFY(!form.aclcheck->isChecked() && !form.shortcutkeycheck->isChecked() && !form.redialcheck->isChecked()
                && !form.stoplocalcheck->isChecked() && !form.acldelcheck->isChecked());
        QVERIFY(form.taskmincheck->isChecked());
        QCOMPARE(form.acltime->text(), u"180"_s);
        QCOMPARE(form.redialtime->text(), u"30"_s);
        QCOMPARE(form.redialtime->placeholderText(), u"30"_s);
        QCOMPARE(form.shortcutname->currentText(), u"F6"_s);
        QCOMPARE(form.shortcutname->count(), 9);
        QVERIFY(form.sRadioButton2->isChecked());
        QCOMPARE(form.dnsiptxt->text(), u"202.96.128.86,202.96.134.33"_s);
        QCOMPARE(form.windowTitle(), u"设置"_s); // the layout's, until shown
        QCOMPARE(m_state.taskminon, u"2"_s);
        form.show();
        QCOMPARE(form.windowTitle(), u"高级设置"_s);
        QCOMPARE(form.sButton1->text(), u"确认"_s);
        QCOMPARE(form.sLabel1->text(), u"时间间隔为："_s);
        QCOMPARE(form.size(), QSize(644, 413));
    }

    void settingsCaptions_data()
    {
        QTest::addColumn<int>("lang");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("interval");
        QTest::addColumn<QString>("clean");
        QTest::newRow("English") << 2 << u"Advanced settings"_s << u"Interval:"_s
                                 << u"Auto clean  IE cache and Cookies when change ip"_s;
        QTest::newRow("Traditional") << 3 << toTraditional(u"高级设置"_s) << toTraditional(u"时间间隔为:"_s)
                                     << toTraditional(u"换IP时自动清理IE缓存和Cookies"_s);
    }

    void settingsCaptions()
    {
        QFETCH(int, lang);
        QFETCH(QString, title);
        QFETCH(QString, interval);
        QFETCH(QString, clean);
        m_state.langindex = lang;
        Tfrmmain main;
        TForm7 form(main);
        form.show();
        QCOMPARE(form.windowTitle(), title);
        QCOMPARE(form.sLabel1->text(), interval);
        QCOMPARE(form.shortcutdelcheck->text(), clean);
        // Hints stay Chinese.
        QVERIFY(form.stoplocalcheck->toolTip().startsWith(u"说明："_s));
    }

    // The rotation groups only where the service allows rotation; while a
    // tunnel is up only the DNS group can change.
    void settingsGroups()
    {
        Tfrmmain main;
        m_state.rotationallow = u"1"_s;
        {
            TForm7 form(main);
            form.show();
            QVERIFY(!form.sGroupBox1->isVisible() && !form.sGroupBox2->isVisible());
            QVERIFY(form.sGroupBox3->isVisible());
        }
        m_state.rotationallow = u"2"_s;
        m_state.vpnconnected = true;
        TForm7 form(main);
        form.show();
        QVERIFY(form.sGroupBox1->isVisible());
        for (QGroupBox *g : {form.sGroupBox1, form.sGroupBox2, form.sGroupBox3, form.sGroupBox4})
            QVERIFY(!g->isEnabled());
        QVERIFY(form.sGroupBox5->isEnabled() && form.sButton1->isEnabled());
    }

    // OK: a refusal keeps the window open with its message; a good one
    // stores, puts the values in force and closes.
    void settingsOk()
    {
        Tfrmmain main;
        TForm7 form(main);
        form.show();
        form.aclcheck->setChecked(true);
        form.acltime->setText(u"29"_s);
        QTest::mouseClick(form.sButton1, Qt::LeftButton);
        QCOMPARE(m_boxes, QStringList{u"间隔时间不能小于30秒"_s});
        QVERIFY(form.isVisible());

        form.acltime->setText(u"60"_s);
        form.acldelcheck->setChecked(true);
        form.stoplocalcheck->setChecked(true);
        form.taskmincheck->setChecked(false);
        form.sRadioButton3->setChecked(true);
        QTest::mouseClick(form.sButton1, Qt::LeftButton);
        QVERIFY(!form.isVisible());
        QCOMPARE(form.result(), int(QDialog::Accepted));
        QCOMPARE(m_state.autochangeip, u"2"_s);
        QCOMPARE(m_state.autochangesecs, u"60"_s);
        QCOMPARE(m_state.autochangeclean, u"2"_s);
        QCOMPARE(m_state.stoplocalon, u"2"_s);
        QCOMPARE(m_state.taskminon, u"1"_s);
        QCOMPARE(m_state.dnsvalue, u"8.8.8.8,8.8.4.4"_s);
        QCOMPARE(UserSettings().readText(UserValue::acltime), u"60"_s);

        // The next opening shows what was stored.
        TForm7 again(main);
        QVERIFY(again.aclcheck->isChecked() && again.sRadioButton3->isChecked());
        QCOMPARE(again.acltime->text(), u"60"_s);
    }

    // "高级设置" of the main menu and of the tray menu each open a modal
    // window; Cancel stores nothing.
    void settingsFromMenus()
    {
        Tfrmmain main;
        for (QAction *item : {main.N15, main.N16}) {
            bool opened = false;
            QTimer::singleShot(50, this, [&] {
                TForm7 *form = shownWindow<TForm7>();
                opened = form && form->isModal();
                if (form) {
                    form->aclcheck->setChecked(true);
                    QTest::mouseClick(form->sButton2, Qt::LeftButton);
                }
            });
            item->trigger();
            QVERIFY(opened);
        }
        QVERIFY(!UserSettings().exists(UserValue::aclcheck));
        QVERIFY(!main.H1->menuAction()->isVisible());
    }

    // A game picked on the popular-games page: the main window shows it and
    // selects its route list; the window tells what to do next and closes.
    void gamePicked()
    {
        Tfrmmain main;
        main.routetype->addItems({u"1023"_s, u"2048"_s});
        TForm5 form(main);
        QSignalSpy loaded(test::webView(form.wb1)->page(), &QWebEnginePage::loadFinished);
        form.show();
        QCOMPARE(form.sPageControl1->currentIndex(), 0);
        QVERIFY(loaded.wait(20000));
        QVERIFY(loaded.first().first().toBool());
        test::webView(form.wb1)->page()->runJavaScript(u"document.querySelector(\"a[href*='WebGameJqId=1023']\").click()"_s);
        QTRY_VERIFY_WITH_TIMEOUT(!form.isVisible(), 20000);
        QCOMPARE(form.result(), int(QDialog::Accepted));
        QCOMPARE(main.gamenameinfo->text(), u"英雄联盟"_s);
        QCOMPARE(main.gameareainfo->text(), u"华东电信"_s);
        QCOMPARE(main.gameclassinfo->text(), u"艾欧尼亚"_s);
        QCOMPARE(main.routetype->currentText(), u"1023"_s);
        QCOMPARE(main.addgame->text(), u"更换游戏"_s);
        QCOMPARE(m_state.game_id, u"1023"_s);
        QCOMPARE(m_state.game_name, u"英雄联盟"_s);
        QCOMPARE(m_boxes, QStringList{u"请您选择好游戏后，再选择一条合适的线路，最后点击启动加速"_s});
    }

    // While the game window is open the main window takes no input: a click
    // on 启动加速 or on a menu, as the window system delivers it, does nothing
    // until the game window has closed.
    void gameWindowIsModal()
    {
        m_state.mainhost = m_backend.hostPort();
        Tfrmmain main;
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        QVERIFY(main.btn_conn->isVisible() && main.btn_conn->isEnabled());
        // Only whether a click reaches the button counts here, not a connect.
        QObject::disconnect(main.btn_conn, &QPushButton::clicked, nullptr, nullptr);
        int clicks = 0;
        connect(main.btn_conn, &QPushButton::clicked, this, [&] { ++clicks; });
        auto *bar = main.menuBar();
        const QPoint connectAt = main.btn_conn->mapTo(&main, main.btn_conn->rect().center());
        const QPoint menuAt = bar->mapTo(&main, bar->actionGeometry(main.O1->menuAction()).center());
        auto click = [&](QPoint at) { QTest::mouseClick(main.windowHandle(), Qt::LeftButton, {}, at); };

        bool checked = false;
        int clicksWhileOpen = -1;
        bool menuWhileOpen = true;
        QTimer::singleShot(0, this, [&] {
            // Closed however this ends, so that the click below returns.
            auto close = qScopeGuard([] {
                if (TForm5 *open = shownWindow<TForm5>())
                    open->reject();
            });
            TForm5 *games = nullptr;
            QTRY_VERIFY((games = shownWindow<TForm5>()) && games->windowHandle()->isExposed());
            // With both pages in.
            auto loaded = [](QWidget *pane, const char *page) {
                QWebEngineView *view = test::webView(pane);
                return view->url().path().endsWith(QLatin1StringView(page)) && !view->page()->isLoading();
            };
            QTRY_VERIFY_WITH_TIMEOUT(loaded(games->wb1, "hotnv189.php") && loaded(games->wb2, "gamelistnv189.php"),
                                     20000);
            click(connectAt);
            click(menuAt);
            clicksWhileOpen = clicks;
            menuWhileOpen = QApplication::activePopupWidget() != nullptr;
            checked = true;
        });
        QTest::mouseClick(main.addgame, Qt::LeftButton); // returns once the game window has closed
        QVERIFY(checked);
        QCOMPARE(clicksWhileOpen, 0);
        QVERIFY(!menuWhileOpen);

        // Closed, the same clicks reach the main window.
        click(connectAt);
        QCOMPARE(clicks, 1);
        click(menuAt);
        QTRY_VERIFY(QApplication::activePopupWidget() == main.O1);
        main.O1->close();
    }

    // Addresses the pages might give: as they stand, cut short, or no pick.
    void gameAddresses()
    {
        Tfrmmain main;
        main.routetype->addItems({u"1023"_s});
        {
            // Escapes stay as the address has them; characters of other
            // scripts read as themselves, as an address bar shows them.
            TForm5 form(main);
            form.wb1NavigateComplete2(
                QUrl(u"http://h/x.php#WebGameJqId=1023#name=50%25off%2Fx%3D%E8%8B%B1#area=a#class=c"_s));
            QCOMPARE(main.gamenameinfo->text(), u"50%25off%2Fx%3D英"_s);
            QCOMPARE(main.routetype->currentText(), u"1023"_s);
        }
        {
            // Too few parts: what could be read is kept, the window changes
            // nothing else, tells and closes.
            TForm5 form(main);
            form.show();
            m_boxes.clear();
            form.wb1NavigateComplete2(QUrl(u"http://h/x.php#WEBGAMEJQID=9999#name=short"_s));
            QCOMPARE(m_state.game_id, u"9999"_s);
            QCOMPARE(m_state.game_name, u"short"_s);
            QCOMPARE(main.gamenameinfo->text(), u"50%25off%2Fx%3D英"_s);
            QCOMPARE(m_boxes.size(), 1);
            QVERIFY(!form.isVisible());
        }
        {
            // An identifier no route list has: no entry selected.
            TForm5 form(main);
            form.wb1NavigateComplete2(QUrl(u"http://h/x.php#WebGameJqId=77#name=n#area=a#class=c"_s));
            QCOMPARE(main.routetype->currentIndex(), -1);
        }
        {
            // Moving about the page: no pick, the window stays.
            TForm5 form(main);
            form.show();
            m_boxes.clear();
            form.wb1NavigateComplete2(QUrl(u"http://h/sysadmin/gameapi/gamelistnv189.php#top"_s));
            QVERIFY(form.isVisible());
            QVERIFY(m_boxes.isEmpty());
        }
    }

    // Registration before any login (the login window's button, the
    // built-in account host): the checks' messages in order with the focus
    // moved, then the reply words.
    void registration()
    {
        Tfrmlogin login;
        bool opened = false;
        QTimer::singleShot(50, this, [&] {
            TForm2 *form = shownWindow<TForm2>();
            if (!form)
                return;
            opened = true;
            QCOMPARE(form->windowTitle(), u"帐户注册"_s);
            QCOMPARE(form->Upassword->echoMode(), QLineEdit::Password);
            QTest::mouseClick(form->sButton1, Qt::LeftButton);
            QCOMPARE(m_boxes.value(0), u"用户名不能为空"_s);
            QVERIFY(form->UserID->hasFocus() || QApplication::focusWidget() == nullptr);
            form->UserID->setText(u"newuser7"_s);
            form->Upassword->setText(u"pass12"_s);
            form->Upassword2->setText(u"pass12"_s);
            QTest::mouseClick(form->sButton1, Qt::LeftButton);
            QCOMPARE(m_boxes.value(1), u"联系信息至少要填写一项"_s);
            form->User_QQ->setText(u"10001"_s);
            QTest::mouseClick(form->sButton1, Qt::LeftButton);
            QCOMPARE(m_boxes.value(2), u"注册成功"_s);
            QVERIFY(!form->isVisible());
        });
        QTest::mouseClick(login.sButton1, Qt::LeftButton);
        QVERIFY(opened);
        const QList<LoggedRequest> sent = m_backend.requests(u"register"_s);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().params.value(u"UserID"_s), u"newuser7"_s);
        QVERIFY(!sent.first().params.value(u"userosname"_s).isEmpty());
        QVERIFY(!sent.first().params.value(u"userpcname"_s).isEmpty());

        // The same name again: taken.
        TForm2 again;
        again.UserID->setText(u"newuser7"_s);
        again.Upassword->setText(u"pass12"_s);
        again.Upassword2->setText(u"pass12"_s);
        again.Email_Address->setText(u"a@b.c"_s);
        again.sButton1Click();
        QCOMPARE(m_boxes.constLast(), u"用户名已经存在，请重新输入用户名"_s);

        // Not while a tunnel is up.
        m_state.vpnconnected = true;
        again.sButton1Click();
        QCOMPARE(m_boxes.constLast(), u"请您断开连接后进行操作"_s);
    }

    // A top-up from the main menu: a card that works once, then is used up;
    // the connection dropped without a reply is a failure, and the request
    // went out once.
    void topUp()
    {
        Tfrmmain main;
        bool opened = false;
        QTimer::singleShot(50, this, [&] {
            TForm3 *form = shownWindow<TForm3>();
            if (!form)
                return;
            opened = true;
            form->UserID->setText(u"demo"_s);
            form->Upassword->setText(u"demo123"_s);
            form->mycardid->setText(u"100000000000000001"_s);
            form->mycardpass->setText(u"12345678901"_s);
            QTest::mouseClick(form->sButton1, Qt::LeftButton);
            QCOMPARE(m_boxes.value(0), u"充值卡密码格式不对"_s);
            QVERIFY(m_backend.setFault(u"recharge"_s, refbackend::Fault::close().times(1)));
            form->mycardpass->setText(u"123456789012"_s);
            QTest::mouseClick(form->sButton1, Qt::LeftButton);
            QCOMPARE(m_boxes.value(1), u"充值失败，请稍后再试"_s);
            QCOMPARE(m_backend.requests(u"recharge"_s).size(), 1); // not sent again by itself
            QTest::mouseClick(form->sButton1, Qt::LeftButton);
            QCOMPARE(m_boxes.value(2), u"充值成功"_s);
            QVERIFY(!form->isVisible());
        });
        main.N3->trigger();
        QVERIFY(opened);
        TForm3 again;
        again.UserID->setText(u"demo"_s);
        again.Upassword->setText(u"demo123"_s);
        again.mycardid->setText(u"100000000000000001"_s);
        again.mycardpass->setText(u"123456789012"_s);
        again.sButton1Click();
        // The card was applied once: now it is used up.
        QCOMPARE(m_boxes.constLast(), u"此充值卡已过期，请核对后再试"_s);
        QCOMPARE(m_backend.requests(u"recharge"_s).size(), 3);
    }

    // The password change from the main menu.
    void passwordChange()
    {
        Tfrmmain main;
        bool opened = false;
        QTimer::singleShot(50, this, [&] {
            TForm4 *form = shownWindow<TForm4>();
            if (!form)
                return;
            opened = true;
            form->UserID->setText(u"family"_s);
            form->Upassword->setText(u"wrong"_s);
            form->Upassword1->setText(u"family456"_s);
            form->Upassword2->setText(u"family456"_s);
            QTest::mouseClick(form->sButton1, Qt::LeftButton);
            QCOMPARE(m_boxes.value(0), u"用户名或密码不对，请核对后再试"_s);
            form->Upassword->setText(u"family123"_s);
            QTest::mouseClick(form->sButton1, Qt::LeftButton);
            QCOMPARE(m_boxes.value(1), u"修改成功"_s);
        });
        main.N4->trigger();
        QVERIFY(opened);
    }

    // The account windows open on their first field, and Tab walks the
    // fields from the top, then the buttons: a form typed at once, field by
    // field with Tab, lands where it belongs.
    void accountFormsByKeyboard_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QStringList>("buttons");
        QTest::newRow("registration") << u"TForm2"_s
                                      << QStringList{u"UserID"_s,      u"Upassword"_s,     u"Upassword2"_s,
                                                     u"User_True"_s,   u"User_Mobile"_s,   u"Email_Address"_s,
                                                     u"User_QQ"_s,     u"User_Address"_s}
                                      << QStringList{u"sButton1"_s, u"sButton2"_s};
        QTest::newRow("top-up") << u"TForm3"_s
                                << QStringList{u"UserID"_s, u"Upassword"_s, u"mycardid"_s, u"mycardpass"_s}
                                << QStringList{u"sButton3"_s, u"sButton1"_s, u"sButton2"_s};
        QTest::newRow("password") << u"TForm4"_s
                                  << QStringList{u"UserID"_s, u"Upassword"_s, u"Upassword1"_s, u"Upassword2"_s}
                                  << QStringList{u"sButton1"_s, u"sButton2"_s};
    }

    void accountFormsByKeyboard()
    {
        QFETCH(QString, window);
        QFETCH(QStringList, fields);
        QFETCH(QStringList, buttons);
        std::unique_ptr<AccountDialog> form;
        if (window == u"TForm2")
            form = std::make_unique<TForm2>();
        else if (window == u"TForm3")
            form = std::make_unique<TForm3>();
        else
            form = std::make_unique<TForm4>();
        form->show();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        // Each field is typed its own name.
        for (const QString &field : fields) {
            QWidget *focus = QApplication::focusWidget();
            QVERIFY(focus);
            QTest::keyClicks(focus, field);
            QTest::keyClick(focus, Qt::Key_Tab);
        }
        QStringList typed;
        for (const QString &field : fields)
            typed << form->findChild<QLineEdit *>(field)->text();
        QCOMPARE(typed, fields);
        QStringList visited;
        for (qsizetype i = 0; i < buttons.size(); ++i) {
            QWidget *focus = QApplication::focusWidget();
            QVERIFY(focus);
            visited << focus->objectName();
            QTest::keyClick(focus, Qt::Key_Tab);
        }
        QCOMPARE(visited, buttons);
        // And round to the top again.
        QCOMPARE(QApplication::focusWidget(), form->findChild<QLineEdit *>(fields.first()));
    }

    // Every place that opens an account window, and their captions in the
    // other languages.
    void openersAndCaptions_data()
    {
        QTest::addColumn<int>("lang");
        QTest::newRow("English") << 2;
        QTest::newRow("Traditional") << 3;
    }

    void openersAndCaptions()
    {
        QFETCH(int, lang);
        m_state.langindex = lang;
        Tfrmmain main;
        Tfrmlogin login;
        QStringList titles;
        auto closeWhenShown = [&] {
            QTimer::singleShot(50, this, [&] {
                for (QWidget *w : QApplication::topLevelWidgets())
                    if (auto *d = qobject_cast<AccountDialog *>(w); d && d->isVisible()) {
                        titles << d->windowTitle() + u'|' + d->sButton1->text();
                        d->reject();
                    }
            });
        };
        for (QAction *item : {main.N11, main.N3, main.N4}) {
            closeWhenShown();
            item->trigger();
        }
        for (QPushButton *button : {login.sButton1, login.sButton2}) {
            closeWhenShown();
            QTest::mouseClick(button, Qt::LeftButton);
        }
        const QStringList expected = lang == 2
            ? QStringList{u"Register|Submit"_s, u"Top Up by Pre-paid cards|Submit"_s, u"Update Password|Submit"_s,
                          u"Register|Submit"_s, u"Top Up by Pre-paid cards|Submit"_s}
            : QStringList{toTraditional(u"帐户注册|注册"_s), toTraditional(u"帐户充值|充值"_s),
                          toTraditional(u"修改密码|修改"_s), toTraditional(u"帐户注册|注册"_s),
                          toTraditional(u"帐户充值|充值"_s)};
        QCOMPARE(titles, expected);
    }

    // All other games: everything through the tunnel; the session's game
    // fields stay.
    void allOtherGames()
    {
        Tfrmmain main;
        main.routetype->addItems({u"1023"_s});
        main.routetype->setCurrentIndex(1);
        main.gameareainfo->setText(u"x"_s);
        m_state.game_id = u"1023"_s;
        bool opened = false;
        QTimer::singleShot(50, this, [&] {
            if (TForm5 *form = shownWindow<TForm5>()) {
                opened = true;
                form->sPageControl1->setCurrentIndex(2);
                QTest::mouseClick(form->sBitBtn1, Qt::LeftButton);
            }
        });
        QTest::mouseClick(main.addgame, Qt::LeftButton);
        QVERIFY(opened);
        QCOMPARE(main.routetype->currentIndex(), 0);
        QCOMPARE(main.gamenameinfo->text(), u"其它所有游戏"_s);
        QVERIFY(main.gameareainfo->text().isEmpty() && main.gameclassinfo->text().isEmpty());
        QCOMPARE(main.addgame->text(), u"更换游戏"_s);
        QCOMPARE(m_state.game_id, u"1023"_s);
    }
};

QTEST_MAIN(TestAccountWindows)
#include "tst_account_windows.moc"
