// SPDX-License-Identifier: MIT
// The login window on a real X server, against the reference backend: what
// Enter in its boxes sends, and the window titles as the X server holds
// them (the window system composes the title it shows from what the
// program gives it, so only the server tells what the user sees). The test
// starts a private Xvfb and runs the windows on it through the xcb platform.
#include "game_window.h"
#include "latency_window.h"
#include "modal.h"
#include "pas_frmlogin.h"
#include "pas_mainfrm.h"
#include "password_window.h"
#include "refbackend_fixture.h"
#include "register_window.h"
#include "session_state.h"
#include "settings_window.h"
#include "test_desktop.h"
#include "topup_window.h"
#include "traditional.h"
#include "update_window.h"
#include "web_view.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstring>
#include <memory>

using namespace nivora;
using namespace Qt::StringLiterals;

namespace {

const QString TitleSimplified = u"Nivora网游加速器(商业正式版) v18.9"_s;
const QString TitleEnglish = u"Nivora Network Game Client v18.9"_s;

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(c, 0, std::strlen(name), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(xcb_intern_atom_reply(c, cookie, nullptr),
                                                                          &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The title the X server holds for a window (_NET_WM_NAME, what panels,
// task bars and window decorations show).
QString serverTitle(xcb_connection_t *c, xcb_window_t window)
{
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(c, 0, window, atom(c, "_NET_WM_NAME"), atom(c, "UTF8_STRING"), 0, 4096);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(xcb_get_property_reply(c, cookie, nullptr),
                                                                           &std::free);
    if (!reply)
        return {};
    return QString::fromUtf8(static_cast<const char *>(xcb_get_property_value(reply.get())),
                             xcb_get_property_value_length(reply.get()));
}

// This process's own connection to the server.
xcb_connection_t *ownConnection()
{
    auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

QString serverTitle(QWidget *window) { return serverTitle(ownConnection(), xcb_window_t(window->winId())); }

// The titles of every top-level window on the server, whoever made it.
QStringList serverTitles()
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    QStringList titles;
    if (!xcb_connection_has_error(c)) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
            xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr), &std::free);
        if (tree) {
            const xcb_window_t *children = xcb_query_tree_children(tree.get());
            for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i)
                if (QString title = serverTitle(c, children[i]); !title.isEmpty())
                    titles << title;
        }
    }
    xcb_disconnect(c);
    return titles;
}

} // namespace

class TestLoginWindow : public QObject
{
    Q_OBJECT

    RefBackendFixture m_backend;
    std::unique_ptr<QTemporaryDir> m_home;
    QStringList m_boxes;
    SessionState &m_state = SessionState::instance();

private slots:
    void initTestCase()
    {
        QVERIFY2(ownConnection(), "not on an X server");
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
        m_boxes.clear();
        // A fresh request log (the server comes back on another port).
        QVERIFY(m_backend.restart());
        m_backend.serveAsAllHosts();
    }

    // Enter in a box after a refusal: the login runs once, so the backend
    // is asked once and the refusal is told once; a second Enter, once more;
    // Enter with the right password then logs in once.
    void enterInABox_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("requests"); // discovery and user check, each
        QTest::addColumn<QString>("message");
        QTest::newRow("wrong password, user box") << u"edt_user"_s << u"wrong"_s << 1 << u"用户名或密码错误"_s;
        QTest::newRow("wrong password, password box") << u"edt_pass"_s << u"wrong"_s << 1 << u"用户名或密码错误"_s;
        QTest::newRow("empty password, user box") << u"edt_user"_s << QString() << 0 << u"密码必须输入"_s;
        QTest::newRow("empty password, password box") << u"edt_pass"_s << QString() << 0 << u"密码必须输入"_s;
    }

    void enterInABox()
    {
        QFETCH(QString, box);
        QFETCH(QString, password);
        QFETCH(int, requests);
        QFETCH(QString, message);
        Tfrmlogin login;
        login.show();
        QVERIFY(QTest::qWaitForWindowExposed(&login));
        login.edt_user->setText(u"demo"_s);
        login.edt_pass->setText(password);
        auto *edit = login.findChild<QLineEdit *>(box);
        auto sent = [this](const char *endpoint) { return m_backend.requests(QString::fromLatin1(endpoint)).size(); };
        for (int attempt = 1; attempt <= 2; ++attempt) {
            edit->setFocus();
            QTest::keyClick(edit, Qt::Key_Return);
            QCOMPARE(sent("netcheck"), requests * attempt);
            QCOMPARE(sent("usercheck"), requests * attempt);
            QCOMPARE(m_boxes, QStringList(attempt, message));
            QVERIFY(login.isVisible());
        }
        login.edt_pass->setText(u"demo123"_s);
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_Enter);
        QVERIFY(!login.isVisible());
        QCOMPARE(login.result(), int(QDialog::Accepted));
        QVERIFY(m_state.loggedin);
        QCOMPARE(sent("usercheck"), requests * 2 + 1);
        QCOMPARE(sent("vpnlist"), 1);
        QCOMPARE(m_boxes.size(), 2);
    }

    // Each window's title on the server is its caption and nothing more,
    // with the language chosen in the login window.
    void titles_data()
    {
        QTest::addColumn<int>("entry"); // of the language box
        QTest::addColumn<QStringList>("expected");
        // Main, login, latency, registration, top-up, password, game, update, settings.
        const QStringList simplified{TitleSimplified, TitleSimplified, u"速度测试"_s, u"帐户注册"_s, u"帐户充值"_s,
                                     u"修改密码"_s,   u"选择游戏"_s,   u"软件更新"_s, u"高级设置"_s};
        QStringList traditional;
        for (const QString &t : simplified)
            traditional << toTraditional(t);
        QTest::newRow("Simplified") << 0 << simplified;
        QTest::newRow("English") << 1
                                 << QStringList{TitleEnglish,
                                                TitleEnglish,
                                                u"Test Speed"_s,
                                                u"Register"_s,
                                                u"Top Up by Pre-paid cards"_s,
                                                u"Update Password"_s,
                                                u"select game"_s,
                                                u"Update"_s,
                                                u"Advanced settings"_s};
        QTest::newRow("Traditional") << 2 << traditional;
    }

    void titles()
    {
        QFETCH(int, entry);
        QFETCH(QStringList, expected);
        m_state.mainhost = m_backend.hostPort();
        Tfrmlogin login;
        login.lang->setCurrentIndex(entry);
        login.langChange();
        Tfrmmain main;
        TForm1 latency;
        TForm2 registration;
        TForm3 topUp;
        TForm4 password;
        TForm5 games(main);
        TForm6 update;
        TForm7 settings(main);
        const QList<QWidget *> windows{&main, &login, &latency, &registration, &topUp,
                                       &password, &games, &update, &settings};
        QStringList seen;
        for (QWidget *w : windows) {
            w->show();
            QVERIFY(QTest::qWaitForWindowExposed(w));
            seen << serverTitle(w);
        }
        QCOMPARE(seen, expected);
    }

    // On a real display the login window stays the modal window once its
    // banner has rendered: a second start of the program brings the modal
    // window forward, and the window the user types into is that one.
    void staysModalOnceTheBannerRenders()
    {
        Tfrmlogin login;
        QSignalSpy loaded(test::webView(login.wb1)->page(), &QWebEnginePage::loadFinished);
        login.setWindowModality(Qt::ApplicationModal);
        login.show();
        QVERIFY(QTest::qWaitForWindowExposed(&login));
        // The banner's page (after the blank first load, if any).
        QTRY_VERIFY_WITH_TIMEOUT(test::webView(login.wb1)->url().scheme() == u"http"_s && !loaded.isEmpty()
                                     && loaded.constLast().first().toBool(),
                                 30000);
        QTest::qWait(200);
        QVERIFY(QGuiApplication::modalWindow());
        QCOMPARE(QGuiApplication::modalWindow(), login.windowHandle());
        QCOMPARE(QApplication::focusWidget(), login.edt_user);
    }

    // The program as a user starts it: the update prompt its login shows
    // has its caption as its title.
    void titleOfTheProgram()
    {
        RefBackendFixture backend;
        QVERIFY(backend.prepare());
        QByteArray server = backend.readDataFile(u"server.ini"_s);
        server.replace("version = 18.9", "version = 19.0");
        QVERIFY(backend.writeDataFile(u"server.ini"_s, server));
        QVERIFY2(backend.start(), qPrintable(backend.errorString()));
        backend.serveAsAllHosts();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"XDG_RUNTIME_DIR"_s, m_home->filePath(u"runtime"_s));
        env.insert(u"XDG_STATE_HOME"_s, m_home->filePath(u"state"_s));
        QDir().mkpath(m_home->filePath(u"runtime"_s));
        QFile::setPermissions(m_home->filePath(u"runtime"_s), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcess client;
        client.setProcessEnvironment(env);
        client.setProcessChannelMode(QProcess::ForwardedChannels);
        client.start(QCoreApplication::applicationDirPath() + u"/nivora"_s);
        QVERIFY2(client.waitForStarted(), qPrintable(client.errorString()));
        auto stop = qScopeGuard([&] {
            client.kill();
            client.waitForFinished();
            m_backend.serveAsAllHosts();
        });
        QTRY_VERIFY_WITH_TIMEOUT(serverTitles().contains(TitleSimplified), 30000);
        // Into its boxes, as a keyboard types, and Enter: the login asks the
        // backend, which announces a new version.
        QVERIFY(test::typeLogin(u"demo"_s, u"demo123"_s));
        QTRY_VERIFY_WITH_TIMEOUT(backend.requests(u"netcheck"_s).size() == 1, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(serverTitles().filter(u"软件更新"_s).size() == 1, 30000);
        QCOMPARE(serverTitles().filter(u"软件更新"_s), QStringList{u"软件更新"_s});
    }
};

int main(int argc, char **argv)
{
    return nivora::test::runOnPrivateXvfb<QApplication, TestLoginWindow>(argc, argv, QStringLiteral("1280x1024x24"));
}

#include "tst_login_window.moc"
