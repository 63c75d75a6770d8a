// SPDX-License-Identifier: MIT
// The login window on a real X server, against the reference backend: what
// Enter in its boxes sends. The test starts a private Xvfb and runs the
// windows on it through the xcb platform.
#include "modal.h"
#include "pas_frmlogin.h"
#include "refbackend_fixture.h"
#include "session_state.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/prctl.h>

using namespace nivora;
using namespace Qt::StringLiterals;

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
        QVERIFY2(qApp->nativeInterface<QNativeInterface::QX11Application>(), "not on an X server");
        QVERIFY2(m_backend.start(), qPrintable(m_backend.errorString()));
        m_backend.serveAsAllHosts();
        modal::setHook([this](modal::Kind, const QString &text) {
            m_boxes << text;
            return true;
        });
    }

    void init()
    {
        m_home = std::make_unique<QTemporaryDir>();
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home->filePath(u"config"_s)));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home->filePath(u"data"_s)));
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
};

// The test brings its own X server: Xvfb picks a free display and reports
// it on standard output. Without Xvfb the test fails; it never skips.
int main(int argc, char **argv)
{
    QProcess xvfb;
    xvfb.setProgram(u"Xvfb"_s);
    xvfb.setArguments({u"-displayfd"_s, u"1"_s, u"-nolisten"_s, u"tcp"_s, u"-screen"_s, u"0"_s, u"1280x1024x24"_s});
    xvfb.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    xvfb.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    xvfb.start();
    if (!xvfb.waitForStarted(10000)) {
        std::fprintf(stderr, "FAIL: cannot start Xvfb (%s); install the xvfb package\n",
                     qPrintable(xvfb.errorString()));
        return 1;
    }
    QByteArray display;
    while (!display.endsWith('\n') && xvfb.waitForReadyRead(10000))
        display += xvfb.readAllStandardOutput();
    display = display.trimmed();
    if (display.isEmpty()) {
        std::fprintf(stderr, "FAIL: Xvfb did not report its display\n");
        return 1;
    }
    qputenv("DISPLAY", ':' + display);
    qputenv("QT_QPA_PLATFORM", "xcb");
    qunsetenv("XAUTHORITY");

    int status = 0;
    {
        QApplication app(argc, argv);
        TestLoginWindow test;
        status = QTest::qExec(&test, argc, argv);
    }
    xvfb.terminate();
    xvfb.waitForFinished(5000);
    return status;
}

#include "tst_login_window.moc"
