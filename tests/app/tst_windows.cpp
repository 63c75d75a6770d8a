// SPDX-License-Identifier: MIT
// The login and main windows, offscreen, against the reference backend.
#include "connect_values.h"
#include "elided_label.h"
#include "fake_net_platform.h"
#include "hosts.h"
#include "language.h"
#include "latency_window.h"
#include "line_columns.h"
#include "line_list_model.h"
#include "log_handler.h"
#include "modal.h"
#include "pas_frmlogin.h"
#include "pas_mainfrm.h"
#include "qt_translations.h"
#include "refbackend_fixture.h"
#include "row_colour.h"
#include "session_state.h"
#include "settings_store.h"
#include "test_desktop.h"
#include "topup_window.h"
#include "traditional.h"
#include "update_window.h"
#include "window_driver.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QFile>
#include <QHash>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

using namespace nivora;
using namespace Qt::StringLiterals;

namespace {

// One message box the program tried to show, as the modal hook recorded it.
struct Box
{
    modal::Kind kind;
    QString text;
};

} // namespace

class TestWindows : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void loginAndCatalogue();
    void loginRefusals_data();
    void loginRefusals();
    void rememberedChoicesAcrossRuns();
    void languageSwitch_data();
    void languageSwitch();
    void restoredSelections();
    void selectionsKeptWithoutHelper();
    void searchAndSort();
    void refusedWhileSpeedTesting();
    void latencyTests();
    void refresh();
    void closeWithTunnel();
    void statusTextsFit_data();
    void statusTextsFit();
    void trafficPanelWhole_data();
    void trafficPanelWhole();
    void darkPalette();
    void routeProgress();
    void accessibility();
    void qtTextsFollowTheLanguage();
    void updatePromptPaths_data();
    void updatePromptPaths();
    void diagnosticSummary_data();
    void diagnosticSummary();

private:
    // Runs the main window's creation with the login window driven by `drive`.
    bool createWith(Tfrmmain &main, const std::function<void(Tfrmlogin &)> &drive);
    // True when the main window's creation went through with these credentials, false when the
    // login was refused or the update prompt ended it.
    bool login(Tfrmmain &main, const QString &user, const QString &password, bool remember = false);
    void startUp(Tfrmmain &main);

    RefBackendFixture m_backend;
    // Held by pointer so that init() can replace it; the assignment deletes the previous test's
    // directory with its settings.
    std::unique_ptr<QTemporaryDir> m_home;
    // The boxes since init(), oldest first. Tests use it to check both what was said and that
    // nothing was said.
    QList<Box> m_boxes;
    // What the hook returns for the next box: true accepts a question, false declines it.
    bool m_answer = true;
};

// The diagnostic summary from the main menu, copied or saved: the window
// goes on meanwhile, the text has its sections and what the window shows,
// and not one of the run's secrets, even where the client's log had one.
void TestWindows::diagnosticSummary_data()
{
    QTest::addColumn<bool>("save");
    QTest::newRow("copied") << false;
    QTest::newRow("saved") << true;
}

void TestWindows::diagnosticSummary()
{
    QFETCH(bool, save);
    installLog(nullptr);
    const auto closeLog = qScopeGuard([] { uninstallLog(); });
    FakeNetPlatform platform;
    Tfrmmain main(&platform);
    QVERIFY(login(main, u"demo"_s, u"demo123"_s));
    startUp(main);
    const SessionState &s = SessionState::instance();
    qWarning().noquote() << u"a careless line: password demo123, GET /vpnlist.asp?viewstr="_s + s.viewkey;
    QSignalSpy made(&main, &Tfrmmain::diagnosticSummaryMade);
    const QString path = m_home->filePath(u"summary.txt"_s);
    if (save) {
        main.savediagnostics->trigger();
        QFileDialog *dialog = main.findChild<QFileDialog *>(u"diagnosticsfile"_s);
        QVERIFY(dialog && dialog->isVisible());
        dialog->selectFile(path);
        QVERIFY(QMetaObject::invokeMethod(dialog, "accept"));
    } else {
        QApplication::clipboard()->clear();
        main.copydiagnostics->trigger();
    }
    QCOMPARE(made.count(), 0); // gathered while the window goes on
    QVERIFY(made.wait(10000));
    QTRY_COMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes.first().kind, modal::Kind::Information);
    QString text = made.first().first().toString();
    if (save) {
        QVERIFY2(m_boxes.first().text.contains(path), qPrintable(m_boxes.first().text));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(f.readAll()), text);
        QCOMPARE(f.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    } else {
        QCOMPARE(QApplication::clipboard()->text(), text);
    }
    for (const QString &part : {u"== Program ==\nNivora "_s, u"Mode: 1 (PPTP)"_s, u"Area: 华东电信"_s,
                                u"Line: 上海电信1"_s, u"State: not connected; status: 未连接"_s, u"== Routes =="_s,
                                u"== DNS ==\nChosen:"_s, u"a careless line: password ***"_s,
                                u"== Helper log ==\n(no helper in this run)"_s})
        QVERIFY2(text.contains(part), qPrintable(part + u"\n---\n"_s + text));
    for (const QString &secret : {u"demo123"_s, s.userhash, s.passhash, s.workhash, s.viewseed, s.viewkey,
                                  s.sessionhash1, s.sessionhash2})
        QVERIFY2(!text.contains(secret, Qt::CaseInsensitive), qPrintable(secret));
    main.close();
}

void TestWindows::initTestCase()
{
    QVERIFY2(m_backend.start(), qPrintable(m_backend.errorString()));
    m_backend.serveAsAllHosts();
    // Installed once for all tests. It reads m_answer at the time of each box, so a test can
    // change the answer between two actions.
    modal::setHook([this](modal::Kind kind, const QString &text) {
        m_boxes.append({kind, text});
        return m_answer;
    });
}

void TestWindows::init()
{
    m_home = test::freshHome();
    SessionState::instance().resetForTests();
    m_boxes.clear();
    m_answer = true;
}

// Runs after a failed test too, so the fault set in refresh() cannot reach the tests that follow.
void TestWindows::cleanup() { m_backend.clearFaults(); }

bool TestWindows::createWith(Tfrmmain &main, const std::function<void(Tfrmlogin &)> &drive)
{
    return test::createWith(main, m_home->filePath(u"machine.ini"_s), drive);
}

bool TestWindows::login(Tfrmmain &main, const QString &user, const QString &password, bool remember)
{
    return test::loginAs(main, m_home->filePath(u"machine.ini"_s), user, password, remember);
}

// Shows a window that has already logged in and runs the event loop until start-up is over. The
// line list and the remembered selections can be checked only after this.
void TestWindows::startUp(Tfrmmain &main)
{
    main.show();
    QTRY_COMPARE(SessionState::instance().mainshown, u"1"_s);
}

void TestWindows::loginAndCatalogue()
{
    FakeNetPlatform platform;
    Tfrmmain main(&platform);
    QVERIFY(login(main, u"demo"_s, u"demo123"_s));
    auto &state = SessionState::instance();
    QVERIFY(state.loggedin);
    QCOMPARE(state.loginuser, u"demo"_s);
    QVERIFY(main.userlabel->text().startsWith(u"用户名：demo  "_s));
    QCOMPARE(main.statuslabel->text(), u"未连接"_s);
    QVERIFY(main.routetype->count() > 1); // the route list's categories

    startUp(main);
    // The backend's data has three areas, and with nothing remembered the first area and its first
    // line are selected.
    QCOMPARE(main.AreaTxt2->count(), 3);
    QCOMPARE(main.AreaTxt2->currentText(), u"华东电信"_s);
    QCOMPARE(main.IPAddrTxt->currentText(), u"上海电信1"_s);
    QCOMPARE(main.lineModel()->rowCount(), 3);
    QCOMPARE(main.lineModel()->record(0).ip, u"127.0.0.11"_s); // decoded once, at the fill
    // A line has no delay until a latency test has run.
    QCOMPARE(main.lineModel()->record(0).delay, u"NA"_s);
    QCOMPARE(main.linelabel->text(), u"当前节点：上海电信1"_s);
    QVERIFY(!state.sessionhash1.isEmpty() && !state.sessionhash2.isEmpty());
    QVERIFY(main.sPageControl1->isVisibleTo(&main)); // the backend serves route lists

    // Picking a row makes it the line to connect.
    main.vt1->setCurrentIndex(main.lineModel()->index(2, 0));
    // Setting the current index only moves the selection; the click handler is what carries the
    // row over to the line box.
    main.vt1Click();
    QCOMPARE(main.IPAddrTxt->currentText(), main.lineModel()->record(2).name);

    // Another area through the area box.
    main.AreaTxt2->setCurrentIndex(2);
    main.AreaTxt2Change();
    QCOMPARE(main.lineModel()->rowCount(), 2);
    QCOMPARE(main.IPAddrTxt->currentText(), u"香港1"_s);

    // Closing without a tunnel asks nothing and keeps the selections.
    main.close();
    QVERIFY(m_boxes.isEmpty());
    // Exactly one write, holding all the selections together. The area was left at index 2 and its
    // first line at 0, which gives the "2" and "0" below.
    QCOMPARE(platform.machineWrites.size(), 1);
    const auto &values = platform.machineWrites.first();
    QCOMPARE(values.size(), 7);
    QCOMPARE(values[0], (std::pair<QString, QString>(u"AREACombobox2"_s, u"2"_s)));
    QCOMPARE(values[1], (std::pair<QString, QString>(u"IPCombobox2"_s, u"0"_s)));
}

// The expected text is that of the first box shown, for two accounts the backend turns down and
// two boxes left empty.
void TestWindows::loginRefusals_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("expected");
    QTest::newRow("wrong password") << u"demo"_s << u"nope"_s << u"用户名或密码错误"_s;
    QTest::newRow("expired") << u"expired"_s << u"expired123"_s << u"此帐户已过期，请及时充值后才能使用此功能"_s;
    QTest::newRow("empty user") << QString() << u"x"_s << u"账号不能为空"_s;
    QTest::newRow("empty password") << u"demo"_s << QString() << u"密码必须输入"_s;
}

void TestWindows::loginRefusals()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, expected);
    FakeNetPlatform platform;
    Tfrmmain main(&platform);
    // A refused login shows as a failed creation of the main window, so there is nothing to start
    // up afterwards.
    QVERIFY(!login(main, user, password));
    QVERIFY(!SessionState::instance().loggedin);
    QVERIFY(!m_boxes.isEmpty());
    QCOMPARE(m_boxes.first().text, expected);
    // Closing the login window ends the program without writing the store.
    QVERIFY(platform.machineWrites.isEmpty());
}

// The first window is destroyed at the end of its scope and the session state is reset, so
// whatever the second login window shows can only have come from disk.
void TestWindows::rememberedChoicesAcrossRuns()
{
    {
        FakeNetPlatform platform;
        Tfrmmain main(&platform);
        QVERIFY(createWith(main, [](Tfrmlogin &l) {
            l.lang->setCurrentIndex(1);
            l.langChange();
            l.edt_user->setText(u"demo"_s);
            l.edt_pass->setText(u"demo123"_s);
            l.chkpass->setChecked(true);
            l.btn_loginClick();
        }));
    }
    SessionState::instance().resetForTests();
    Tfrmlogin again;
    QCOMPARE(again.edt_user->text(), u"demo"_s);
    QCOMPARE(again.edt_pass->text(), u"demo123"_s);
    QVERIFY(again.chkpass->isChecked());
    QCOMPARE(again.lang->currentIndex(), 1);
    // The box counts languages from 0 and langindex from 1, so entry 1 (English) is stored as 2.
    QCOMPARE(SessionState::instance().langindex, 2);
    QCOMPARE(again.btn_login->text(), u"Login"_s);
    // The stored password is sealed.
    QFile f(userSettingsFile());
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(!f.readAll().contains("demo123"));
}

// "entry" is the index in the login window's language box: 0 Simplified, 1 English, 2 Traditional.
// The Traditional texts are made with the client's own conversion, so the row checks that it was
// applied and not the characters it yields.
void TestWindows::languageSwitch_data()
{
    QTest::addColumn<int>("entry");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("connect");
    QTest::addColumn<QString>("column0");
    QTest::newRow("english") << 1 << u"Nivora Network Game Client v18.9"_s << u"Connect"_s << u"Line name"_s;
    QTest::newRow("traditional") << 2 << toTraditional(u"Nivora网游加速器(商业正式版) v18.9") << toTraditional(u"启动加速")
                                 << toTraditional(u"线路名称");
    QTest::newRow("simplified") << 0 << u"Nivora网游加速器(商业正式版) v18.9"_s << u"启动加速"_s << u"线路名称"_s;
}

void TestWindows::languageSwitch()
{
    QFETCH(int, entry);
    QFETCH(QString, title);
    QFETCH(QString, connect);
    QFETCH(QString, column0);
    FakeNetPlatform platform;
    Tfrmmain main(&platform);
    QString loginTitle;
    QString status;
    QVERIFY(createWith(main, [&](Tfrmlogin &l) {
        l.lang->setCurrentIndex(entry);
        l.langChange();
        // The login window's texts are copied out here because the window is gone when
        // createWith() returns. They are compared outside, since a failing QCOMPARE would leave
        // only this function.
        loginTitle = l.windowTitle();
        status = l.Label3->text();
        l.edt_user->setText(u"demo"_s);
        l.edt_pass->setText(u"demo123"_s);
        l.btn_loginClick();
    }));
    QCOMPARE(loginTitle, title);
    QCOMPARE(main.windowTitle(), title);
    QCOMPARE(main.btn_conn->text(), connect);
    QCOMPARE(main.lineModel()->headerData(0, Qt::Horizontal).toString(), column0);
    if (entry == 2) {
        QCOMPARE(title.size(), u"Nivora网游加速器(商业正式版) v18.9"_s.size()); // conversion keeps the length
        QCOMPARE(status, title); // Traditional shows the converted title in the status line
    }
    startUp(main);
    // The mode-2 column follows the language of the fill.
    const QString mode2 = main.lineModel()->record(0).l2tpstatus;
    // The text is written into the record when the list is filled, so the language chosen at the
    // login has to be in force by then: "yes" for entry 1, the converted word for entry 2.
    QCOMPARE(mode2, entry == 1 ? u"yes"_s : entry == 2 ? toTraditional(u"支持") : u"支持"_s);
}

void TestWindows::restoredSelections()
{
    MachineSettings machine(m_home->filePath(u"machine.ini"_s));
    machine.writeAll({{u"AREACombobox2"_s, u"1"_s},
                      {u"IPCombobox2"_s, u"2"_s},
                      {u"apptype"_s, u"1"_s},
                      {u"routetype"_s, u"1"_s},
                      {u"gameareainfo"_s, u"电信区"_s},
                      {u"gamenameinfo"_s, u"魔兽世界"_s},
                      {u"gameclassinfo"_s, u"一区"_s}});
    FakeNetPlatform platform;
    Tfrmmain main(&platform);
    QVERIFY(login(main, u"demo"_s, u"demo123"_s));
    startUp(main);
    QCOMPARE(main.AreaTxt2->currentIndex(), 1);
    QCOMPARE(main.IPAddrTxt->currentIndex(), 2);
    QCOMPARE(main.sPageControl1->currentIndex(), 1);
    QCOMPARE(main.routetype->currentIndex(), 1);
    QCOMPARE(main.gamenameinfo->text(), u"魔兽世界"_s);
    QCOMPARE(main.gameclassinfo->text(), u"一区"_s);
    QCOMPARE(main.addgame->text(), u"更换游戏"_s);
    // The view lists the remembered area.
    QCOMPARE(main.lineModel()->area(), u"华北联通"_s);

    // Started in the tray and quit from there without the window ever shown:
    // the lines are filled all the same, and the close keeps the remembered
    // area and line.
    {
        SessionState::instance().resetForTests();
        Tfrmmain tray(&platform);
        QVERIFY(login(tray, u"demo"_s, u"demo123"_s));
        tray.RzTrayIcon1->show();
        tray.minimiseToTray();
        QTRY_COMPARE(SessionState::instance().mainshown, u"1"_s);
        QVERIFY(!tray.isVisible());
        QCOMPARE(tray.lineModel()->area(), u"华北联通"_s);
        QCOMPARE(tray.IPAddrTxt->currentIndex(), 2);
        platform.machineWrites.clear();
        tray.close();
        QCOMPARE(platform.machineWrites.size(), 1);
        const QList<std::pair<QString, QString>> kept = platform.machineWrites.first();
        QVERIFY(kept.contains(std::pair(u"AREACombobox2"_s, u"1"_s)));
        QVERIFY(kept.contains(std::pair(u"IPCombobox2"_s, u"2"_s)));
        tray.RzTrayIcon1->hide();
    }

    // A route type that is not a number: neither the labels nor the tab.
    machine.write(u"routetype"_s, u"x"_s);
    SessionState::instance().resetForTests();
    Tfrmmain second(&platform);
    QVERIFY(login(second, u"demo"_s, u"demo123"_s));
    startUp(second);
    QCOMPARE(second.sPageControl1->currentIndex(), 0);
    QCOMPARE(second.gamenameinfo->text(), u"请选择游戏"_s);
}

// A run that never needed the helper asks for none at its close: the
// selections go to the user's own store, and the next start reads them from
// there, until the machine store is written again later.
void TestWindows::selectionsKeptWithoutHelper()
{
    const QString machineFile = m_home->filePath(u"machine.ini"_s);
    {
        FakeNetPlatform platform;
        platform.machineStoreAway = true;
        Tfrmmain main(&platform);
        QVERIFY(login(main, u"demo"_s, u"demo123"_s));
        startUp(main);
        main.AreaTxt2->setCurrentIndex(1);
        main.AreaTxt2Change();
        main.IPAddrTxt->setCurrentIndex(2);
        main.close();
        QVERIFY(platform.machineWrites.isEmpty());
    }
    QVERIFY(!QFile::exists(machineFile));
    QCOMPARE(MachineSettings(userSelectionsFile()).read(u"AREACombobox2"_s), u"1"_s);

    SessionState::instance().resetForTests();
    FakeNetPlatform platform;
    {
        Tfrmmain next(&platform);
        QVERIFY(login(next, u"demo"_s, u"demo123"_s));
        startUp(next);
        QCOMPARE(next.AreaTxt2->currentIndex(), 1);
        QCOMPARE(next.IPAddrTxt->currentIndex(), 2);
    }

    // The machine store written after the user's: it is the one read.
    QTest::qWait(20);
    MachineSettings(machineFile).writeAll({{u"AREACombobox2"_s, u"2"_s}, {u"IPCombobox2"_s, u"0"_s}});
    SessionState::instance().resetForTests();
    Tfrmmain third(&platform);
    QVERIFY(login(third, u"demo"_s, u"demo123"_s));
    startUp(third);
    QCOMPARE(third.AreaTxt2->currentIndex(), 2);
}

void TestWindows::searchAndSort()
{
    FakeNetPlatform platform;
    Tfrmmain main(&platform);
    QVERIFY(login(main, u"demo"_s, u"demo123"_s));
    startUp(main);
    // The search filters the view by part of the name. The line box keeps its three entries and
    // only moves its selection to the match.
    main.linenametxt->setText(u"电信2"_s);
    main.linenamesearchClick();
    QCOMPARE(main.lineModel()->rowCount(), 1);
    QCOMPARE(main.lineModel()->record(0).name, u"上海电信2"_s);
    QCOMPARE(main.IPAddrTxt->count(), 3); // every key stays in the line box
    QCOMPARE(main.IPAddrTxt->currentText(), u"上海电信2"_s);
    main.linenametxt->setText(u"nothing like it"_s);
    main.linenamesearchClick();
    QCOMPARE(main.lineModel()->rowCount(), 0);
    QCOMPARE(main.IPAddrTxt->count(), 3);

    // An empty search text brings all lines of the area back.
    main.linenametxt->clear();
    main.linenamesearchClick();
    QCOMPARE(main.lineModel()->rowCount(), 3);
    main.vt1HeaderClick(0); // sort column 0, direction inverted to descending
    QCOMPARE(main.lineModel()->record(0).name, u"杭州电信"_s);
    // A second click on the same column turns the order round. The order expected is that of the
    // code points: 上 (U+4E0A) sorts before 杭 (U+676D), whereas by pinyin 杭州 would come first.
    main.vt1HeaderClick(0);
    QCOMPARE(main.lineModel()->record(0).name, u"上海电信1"_s);
}

// The two latency tests from the window, with an echo that answers at once
// in 10 ms: the batch test's captions and results, its end when a tunnel
// comes up, and the single test's window from the button and the line
// view's menu.
void TestWindows::latencyTests()
{
    FakeNetPlatform platform;
    Tfrmmain main(&platform);
    QVERIFY(login(main, u"demo"_s, u"demo123"_s));
    startUp(main);
    std::atomic<int> echoes{0};
    main.setEchoFunction([&echoes](quint32, int, int, int, const std::atomic<bool> *) {
        ++echoes;
        return net::EchoResult{true, 10.0, {}};
    });
    QTest::mouseClick(main.btn_speed, Qt::LeftButton);
    QCOMPARE(main.btn_speed->text(), u"暂停测速"_s);
    QVERIFY(main.Timer1->isActive());
    QTRY_COMPARE_WITH_TIMEOUT(main.lineModel()->record(main.lineModel()->rowCount() - 1).delay, u"9"_s, 5000);
    // A header click sorts and shows the pool's figures at once.
    main.lbl_info->clear();
    main.vt1HeaderClick(1);
    QVERIFY2(QRegularExpression(u"^\\d+/\\d+$"_s).match(main.lbl_info->text()).hasMatch(), qPrintable(main.lbl_info->text()));
    // A refill is refused while the test runs.
    main.AreaTxt2->setCurrentIndex(1);
    main.AreaTxt2Change();
    QCOMPARE(m_boxes.constLast().text, u"请先关闭测速"_s);
    main.AreaTxt2->setCurrentIndex(0);
    QTest::mouseClick(main.btn_speed, Qt::LeftButton);
    QCOMPARE(main.btn_speed->text(), u"批量测速"_s);
    QVERIFY(!SessionState::instance().speedtesting);

    // A tunnel coming up ends a running test.
    QTest::mouseClick(main.btn_speed, Qt::LeftButton);
    main.endBatchLatencyTest();
    QCOMPARE(main.btn_speed->text(), u"批量测速"_s);
    QVERIFY(!main.Timer1->isActive());

    for (QObject *opener : std::initializer_list<QObject *>{main.cesu, main.N17}) {
        if (auto *button = qobject_cast<QPushButton *>(opener))
            QTest::mouseClick(button, Qt::LeftButton);
        else
            qobject_cast<QAction *>(opener)->trigger();
        TForm1 *form = main.speedForm();
        QVERIFY(form->isVisible() && !form->isModal());
        QCOMPARE(form->pos(), main.pos() + QPoint(300, 20));
        QTRY_COMPARE(form->ListBox1->count(), 7);
        QCOMPARE(form->ListBox1->item(0)->text(), main.IPAddrTxt->currentText() + u":  time=10 ms"_s);
        QTRY_VERIFY(main.cesu->isEnabled());
    }
}

void TestWindows::refusedWhileSpeedTesting()
{
    FakeNetPlatform platform;
    Tfrmmain main(&platform);
    QVERIFY(login(main, u"demo"_s, u"demo123"_s));
    startUp(main);
    const QString line = main.IPAddrTxt->currentText();
    SessionState::instance().speedtesting = true;
    main.AreaTxt2->setCurrentIndex(1);
    main.AreaTxt2Change();
    SessionState::instance().speedtesting = false;
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes.first().text, u"请先关闭测速"_s);
    // The view and both boxes are as they were.
    QCOMPARE(main.lineModel()->area(), u"华东电信"_s);
    QCOMPARE(main.AreaTxt2->currentText(), u"华东电信"_s);
    QCOMPARE(main.IPAddrTxt->currentText(), line);
}

void TestWindows::refresh()
{
    FakeNetPlatform platform;
    Tfrmmain main(&platform);
    QVERIFY(login(main, u"demo"_s, u"demo123"_s));
    startUp(main);
    QByteArray lines = m_backend.readDataFile(u"lines.ini"_s);
    lines.append("\n[新区域]\n新线路 = 127.0.0.41, 50%, 0, 1\n");
    QVERIFY(m_backend.writeDataFile(u"lines.ini"_s, lines));
    // The new area is picked up with no restart of the backend and without a new login.
    main.N14Click();
    QCOMPARE(main.AreaTxt2->count(), 4);
    QVERIFY(m_boxes.isEmpty());

    // A refresh that fails keeps what is shown and says so.
    m_backend.setFault(Endpoint::FlushVpnList, refbackend::Fault::httpStatus(500));
    main.N14Click();
    QCOMPARE(main.AreaTxt2->count(), 4);
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes.first().text, u"无法更新服务器列表，请稍后再试"_s);
}

// The status bar at the window's own size: a text either fits its panel or
// is cut with its whole text as the panel's tooltip.
void TestWindows::statusTextsFit_data()
{
    QTest::addColumn<int>("lang");
    // These are langindex values, which count from 1, not entries of the language box.
    for (int lang : {1, 2, 3})
        QTest::addRow("language %d", lang) << lang;
}

void TestWindows::statusTextsFit()
{
    QFETCH(int, lang);
    // Set before the window is built, so its texts are in that language from the start. No login
    // is needed for the status bar.
    SessionState::instance().langindex = lang;
    Tfrmmain main;
    main.show();
    for (int error : {619, 633, 691, 930, 650}) {
        const QString text = tunnel::dialErrorText(error);
        main.setStatus(text, true);
        main.grab(); // paints
        // The label gives back the whole text even when it paints a shortened one.
        QCOMPARE(main.statuslabel->text(), text);
        // Measured with the label's own font and inner width, so the test holds whatever fonts the
        // machine has. A text that fits passes with or without a tooltip.
        const bool fits = main.statuslabel->fontMetrics().horizontalAdvance(text)
            <= main.statuslabel->contentsRect().width();
        QVERIFY2(fits || main.statuslabel->toolTip() == text, qPrintable(text));
    }
}

void TestWindows::trafficPanelWhole_data() { statusTextsFit_data(); }

// While connected, at the window's first size and with every panel filled,
// the traffic figures show whole; other panels cut (their whole text in
// their tooltips).
void TestWindows::trafficPanelWhole()
{
    QFETCH(int, lang);
    FakeNetPlatform platform;
    Tfrmmain main(&platform);
    QVERIFY(login(main, u"demo"_s, u"demo123"_s));
    SessionState::instance().langindex = lang;
    main.applyLanguage();
    startUp(main);
    main.setConnectionPanel(txt(u"Connected", u"已连接"));
    main.setLineLabel(txt(u"Line:", u"当前节点：") + u"上海电信1"_s);
    main.setStatus(tunnel::dialErrorText(650), false);
    for (const QString &traffic : {tunnel::trafficText(0, 0, 0), tunnel::trafficText(25'400'000, 3'100'000, 86'399'000)}) {
        main.showTraffic(traffic);
        ElidedLabel *panel = main.StatusBar1Panel1;
        // Once the status bar has laid its panels out again.
        QTRY_VERIFY2(panel->fontMetrics().horizontalAdvance(traffic) <= panel->contentsRect().width(),
                     qPrintable(traffic + u" in "_s + QString::number(panel->contentsRect().width())));
    }
}

// With a dark desktop palette, the texts the window puts on colours of its
// own (the tab pane, the latency-coloured rows) are dark on them, and the
// line list's columns fill the view's width.
void TestWindows::darkPalette()
{
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Base, QColor(0x2a, 0x2a, 0x2a));
    dark.setColor(QPalette::Text, Qt::white);
    dark.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::ButtonText, Qt::white);
    const QPalette before = QApplication::palette();
    QApplication::setPalette(dark);
    const auto restore = qScopeGuard([&] { QApplication::setPalette(before); });

    FakeNetPlatform platform;
    Tfrmmain main(&platform);
    QVERIFY(login(main, u"demo"_s, u"demo123"_s));
    startUp(main);
    main.sPageControl1->setVisible(true);
    main.sPageControl1->setCurrentWidget(main.sTabSheet1);
    main.lineModel()->setDelay(0, u"35"_s);
    QTRY_VERIFY(main.vt1->isVisible() && main.sLabel5->isVisible());
    const QImage shot = main.grab().toImage();

    // In a widget's part of the window: the colour most of it has (what the
    // text stands on) and the lightness of the pixel furthest from it (the
    // text).
    struct Look
    {
        QRgb ground;
        int groundLightness;
        int textLightness;
    };
    auto lookIn = [](const QImage &shot, QWidget *window, QWidget *w, QRect area) {
        area.moveTopLeft(w->mapTo(window, area.topLeft()));
        area = area.intersected(shot.rect());
        QHash<QRgb, int> counts;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                ++counts[shot.pixel(x, y) & 0xffffff];
        QRgb ground = 0;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            if (it.value() > counts.value(ground))
                ground = it.key();
        const int groundLightness = QColor(ground).lightness();
        int text = groundLightness;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
            const int l = QColor(it.key()).lightness();
            if (qAbs(l - groundLightness) > qAbs(text - groundLightness))
                text = l;
        }
        return Look{ground, groundLightness, text};
    };
    auto look = [&](QWidget *w, QRect area) { return lookIn(shot, &main, w, area); };
    const Look pane = look(main.sLabel5, main.sLabel5->rect());
    QCOMPARE(QColor(pane.ground), QColor(237, 232, 200));
    QVERIFY2(pane.textLightness < 80, qPrintable(QString::number(pane.textLightness)));
    const QRect row = main.vt1->visualRect(main.lineModel()->index(0, 0)).united(
        main.vt1->visualRect(main.lineModel()->index(0, LineColumnCount - 1)));
    const Look filled = look(main.vt1->viewport(), row);
    QCOMPARE(QColor(filled.ground), QColor(lineFastColour));
    QVERIFY2(filled.textLightness < 80, qPrintable(QString::number(filled.textLightness)));

    QHeaderView *header = main.vt1->header();
    QCOMPARE(header->length(), header->viewport()->width());

    // The top-up window's link reads on the dark window.
    TForm3 topUp(&main);
    topUp.show();
    QVERIFY(QTest::qWaitForWindowExposed(&topUp));
    const Look link = lookIn(topUp.grab().toImage(), &topUp, topUp.sButton3, topUp.sButton3->rect());
    QVERIFY2(qAbs(link.textLightness - link.groundLightness) > 90,
             qPrintable(u"%1 on %2"_s.arg(link.textLightness).arg(link.groundLightness)));
}

// What a screen reader hears: each login box by its own name (not the
// group's "登录"), the boxes, the line view and the status panels of the
// main window named, menus with mnemonics, and Tab in reading order.
void TestWindows::accessibility()
{
    SessionState::instance().langindex = LangSimplified;
    auto nameOf = [](QObject *o) {
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(o);
        return a ? a->text(QAccessible::Name) : QString();
    };
    // A box with a choice is named by its choice; its label comes as the
    // label relation.
    auto labelOf = [](QObject *o) {
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(o);
        const auto labels = a ? a->relations(QAccessible::Label) : decltype(a->relations()){};
        return labels.isEmpty() ? QString() : labels.first().first->text(QAccessible::Name);
    };
    Tfrmlogin login;
    QCOMPARE(nameOf(login.edt_user), u"用户名"_s);
    QCOMPARE(nameOf(login.edt_pass), u"密码"_s);
    QCOMPARE(labelOf(login.lang), u"语  言:"_s);
    const QList<QWidget *> loginOrder{login.edt_user, login.edt_pass, login.lang, login.chkpass, login.btn_login,
                                      login.btn_exit};
    for (qsizetype i = 1; i < loginOrder.size(); ++i)
        QCOMPARE(loginOrder[i - 1]->nextInFocusChain(), loginOrder[i]);

    Tfrmmain main;
    QVERIFY2(labelOf(main.AreaTxt2).startsWith(u"地区"_s), qPrintable(labelOf(main.AreaTxt2)));
    QVERIFY2(labelOf(main.IPAddrTxt).startsWith(u"线路"_s), qPrintable(labelOf(main.IPAddrTxt)));
    QCOMPARE(nameOf(main.vt1), u"线路列表"_s);
    // A status panel is heard by its text, and what it is as its
    // description.
    auto descriptionOf = [](QObject *o) {
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(o);
        return a ? a->text(QAccessible::Description) : QString();
    };
    main.setStatus(u"错误：633 本机无法启动隧道"_s, true);
    QCOMPARE(nameOf(main.statuslabel), u"错误：633 本机无法启动隧道"_s);
    QCOMPARE(descriptionOf(main.statuslabel), u"状态"_s);
    main.showTraffic(u"已加速:25KB/3KB  在线时间:00:00:12"_s);
    QCOMPARE(nameOf(main.StatusBar1Panel1), u"已加速:25KB/3KB  在线时间:00:00:12"_s);
    QCOMPARE(descriptionOf(main.StatusBar1Panel1), u"流量"_s);
    QCOMPARE(descriptionOf(main.AreaTxt2), u"地区"_s);
    for (QMenu *menu : {main.N2, main.H1, main.O1})
        QVERIFY2(menu->title().contains(u'&'), qPrintable(menu->title()));
    QCOMPARE(main.AreaTxt2->nextInFocusChain(), main.IPAddrTxt);
    QCOMPARE(main.btn_conn->nextInFocusChain(), main.btn_disconn);
}

// A long route list shows its progress in the status bar, and the bar goes
// once the list is in.
void TestWindows::routeProgress()
{
    SessionState::instance().langindex = LangEnglish;
    Tfrmmain main;
    // isVisible() is false for a child of a hidden window, so the bar can be checked only once the
    // main window is shown.
    main.show();
    QProgressBar *bar = main.findChild<QProgressBar *>(u"routeProgress"_s);
    QVERIFY(bar);
    QVERIFY(!bar->isVisible());
    main.showRouteProgress(4096, 20000);
    QVERIFY(bar->isVisible());
    // 4096 of 20000 is 20.48 %, shown without decimals.
    QCOMPARE(bar->text(), u"Routes 20%"_s);
    QVERIFY(!bar->accessibleName().isEmpty());
    main.showRouteProgress(20000, 20000);
    QVERIFY(!bar->isVisible());
}

// Qt's own texts (message-box buttons) are in the interface language.
void TestWindows::qtTextsFollowTheLanguage()
{
    applyQtTranslations(LangSimplified);
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "OK"), u"确定"_s);
    applyQtTranslations(LangTraditional);
    // "Cancel" reads the same in both Chinese scripts; "OK" is the text that tells them apart (确定
    // and 確定).
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), u"取消"_s);
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "OK"), u"確定"_s);
    applyQtTranslations(LangEnglish);
    // Getting the source text back shows that the earlier translations were removed, and it leaves
    // Qt's texts in English for the tests that follow.
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "OK"), u"OK"_s);
}

void TestWindows::closeWithTunnel()
{
    FakeNetPlatform platform;
    Tfrmmain main(&platform);
    QVERIFY(login(main, u"demo"_s, u"demo123"_s));
    startUp(main);
    // No tunnel exists; the flag alone makes the close ask first.
    SessionState::instance().vpnconnected = true;
    m_answer = false;
    // Declining the question rejects the close, and nothing may have been stored by then.
    QVERIFY(!main.close());
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes.first().kind, modal::Kind::Question);
    QCOMPARE(m_boxes.first().text, u"VPN正在连接,关闭将断开VPN连接,您确定要关闭吗"_s);
    QVERIFY(platform.machineWrites.isEmpty());
    m_answer = true;
    // DNS switched while connected: the close puts the local setting back.
    SessionState::instance().dnsadapterkey = u"lan0"_s;
    SessionState::instance().dnsstate = u"2"_s;
    QVERIFY(main.close());
    QCOMPARE(platform.machineWrites.size(), 1);
    QVERIFY(platform.calls.contains(u"restoreAdapterDns lan0"_s));
    // State "2" means switched and "1" local again, so the close has to reset the state as well as
    // call the platform.
    QCOMPARE(SessionState::instance().dnsstate, u"1"_s);
}

// Mode 3 ends the login even when the download is declined. Mode 1 lets it go on if the user puts
// the update off, and ends it if they choose the download.
void TestWindows::updatePromptPaths_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("download");
    QTest::addColumn<bool>("loggedIn");
    QTest::newRow("compulsory") << u"3"_s << false << false;
    QTest::newRow("offered, later") << u"1"_s << false << true;
    QTest::newRow("offered, download") << u"1"_s << true << false;
}

void TestWindows::updatePromptPaths()
{
    QFETCH(QString, mode);
    QFETCH(bool, download);
    QFETCH(bool, loggedIn);
    QByteArray server = m_backend.readDataFile(u"server.ini"_s);
    const QByteArray original = server;
    // 19.0 is above the 18.9 the client shows in its title, which is what brings up the prompt.
    server.replace("version = 18.9", "version = 19.0");
    server.replace("updatemode = 1", QByteArray(QByteArray("updatemode = ") + mode.toLatin1()));
    server.replace("updateurl =", "updateurl = http://127.0.0.1:9/new.exe");
    QVERIFY(m_backend.writeDataFile(u"server.ini"_s, server));
    // The changed server.ini takes effect with a restart, after which the client's host variables
    // are set to the backend's current address and read again.
    QVERIFY(m_backend.restart());
    for (const char *var : {"NIVORA_DISCOVERY_HOST", "NIVORA_FALLBACK_HOST"})
        qputenv(var, m_backend.hostPort().toLatin1());
    reloadBuiltinHosts();

    // The prompt is answered as soon as it shows.
    QTimer answer;
    connect(&answer, &QTimer::timeout, this, [&] {
        // The login window can be the active modal widget too; the cast lets the timer pass until
        // the prompt itself is on top.
        if (auto *prompt = qobject_cast<TForm6 *>(QApplication::activeModalWidget()))
            download ? prompt->sButton1Click() : prompt->sButton2Click();
    });
    // Has to be running before login(), which does not return while the prompt is open.
    answer.start(20);
    FakeNetPlatform platform;
    Tfrmmain main(&platform);
    const bool ok = login(main, u"demo"_s, u"demo123"_s);
    answer.stop();
    QCOMPARE(ok, loggedIn);
    // The compulsory prompt comes before the credentials are sent, so the backend must not have
    // seen a user check.
    if (mode == u"3")
        QCOMPARE(m_backend.requests(u"usercheck"_s).size(), 0); // no user check

    // The backend is shared, so the original file and the usual hosts are put back; otherwise
    // later logins would meet the prompt as well.
    QVERIFY(m_backend.writeDataFile(u"server.ini"_s, original));
    QVERIFY(m_backend.restart());
    m_backend.serveAsAllHosts();
}

QTEST_MAIN(TestWindows)
#include "tst_windows.moc"
