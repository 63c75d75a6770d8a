// SPDX-License-Identifier: MIT
// The single latency test's window (TForm1), offscreen, with an echo of the
// test's own so that every reply comes exactly when the test lets it: where
// the window opens, what "重新测试" does to a series still running, and what
// a screen reader hears.
#include "encoder.h"
#include "held_echo.h"
#include "ini_document.h"
#include "latency_window.h"
#include "line_history.h"
#include "line_history_store.h"
#include "line_list_model.h"
#include "modal.h"
#include "pas_mainfrm.h"
#include "session_state.h"
#include "test_desktop.h"

#include <QAccessible>
#include <QComboBox>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace nivora;
using namespace Qt::StringLiterals;

namespace {

QString nameOf(QWidget *w)
{
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(w);
    return a ? a->text(QAccessible::Name) : QString();
}

} // namespace

class TestLatencyWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_home;
    QStringList m_boxes;

    // One line, "上海1", chosen in the main window's boxes.
    static void chooseLine(Tfrmmain &main)
    {
        SessionState::instance().linelistini = IniDocument::parse(
            QString(u"[East]\r\n上海1="_s + refbackend::lineaddrencode(u"10.99.0.10") + u",90%,1,1"_s));
        main.AreaTxt2->addItem(u"East"_s);
        main.IPAddrTxt->addItem(u"上海1"_s);
        main.AreaTxt2->setCurrentIndex(main.AreaTxt2->count() - 1);
        main.IPAddrTxt->setCurrentIndex(main.IPAddrTxt->count() - 1);
    }

private slots:
    void initTestCase()
    {
        modal::setHook([this](modal::Kind, const QString &text) {
            m_boxes << text;
            return true;
        });
    }

    void init()
    {
        m_home = test::freshHome();
        SessionState::instance().resetForTests();
        m_boxes.clear();
    }

    // The window's outer top-left corner is 300 px right of and 20 px below
    // the main window's, each time the test is started, also when it is
    // already open and the main window has moved.
    void placedBesideTheMainWindow()
    {
        Tfrmmain main;
        main.setEchoFunction([](quint32, int, int, int, const std::atomic<bool> *) {
            return net::EchoResult{true, 10.0, {}};
        });
        chooseLine(main);
        main.move(120, 90);
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        TForm1 *form = main.speedForm();
        for (const QPoint to : {QPoint(120, 90), QPoint(200, 150)}) {
            main.move(to);
            QTRY_COMPARE(main.frameGeometry().topLeft(), to);
            QTest::mouseClick(main.cesu, Qt::LeftButton);
            QVERIFY(form->isVisible());
            QTRY_COMPARE(form->frameGeometry().topLeft(), main.frameGeometry().topLeft() + QPoint(300, 20));
            QTRY_VERIFY(main.cesu->isEnabled());
        }
        QVERIFY(m_boxes.isEmpty());
    }

    // "重新测试" pressed while a reply of the running series is already on
    // its way to the window: the list holds the new series only.
    void retryStartsAClearSeries()
    {
        Tfrmmain main;
        test::HeldSecondEcho echo;
        main.setEchoFunction(echo.function());
        chooseLine(main);
        main.show();
        QTest::mouseClick(main.cesu, Qt::LeftButton);
        TForm1 *form = main.speedForm();
        // No event runs until the button is pressed.
        QVERIFY(echo.secondAsked());
        form->Button1->click();
        QTRY_VERIFY(main.cesu->isEnabled());
        QCOMPARE(form->ListBox1->count(), 7);
        for (int i = 0; i < form->ListBox1->count(); ++i)
            QCOMPARE(form->ListBox1->item(i)->text(), u"上海1:  time=20 ms"_s);
        QCOMPARE(echo.calls.load(), 9);
    }

    // With no way to send an echo, both tests say so: the single test's
    // list holds the reason (the echo's own words as its tooltip), and the
    // batch test ends with a message instead of rows left at "NA".
    void noEchoPossibleIsSaid()
    {
        Tfrmmain main;
        main.setEchoFunction([](quint32, int, int, int, const std::atomic<bool> *) {
            return net::EchoResult{false, 0, u"the echo program cannot open an ICMP socket (permission)"_s, true};
        });
        chooseLine(main);
        main.show();
        QTest::mouseClick(main.cesu, Qt::LeftButton);
        TForm1 *form = main.speedForm();
        QTRY_VERIFY(main.cesu->isEnabled());
        QCOMPARE(form->ListBox1->count(), 1);
        QVERIFY2(form->ListBox1->item(0)->text().contains(u"cap_net_raw"_s),
                 qPrintable(form->ListBox1->item(0)->text()));
        QCOMPARE(form->ListBox1->item(0)->toolTip(), u"the echo program cannot open an ICMP socket (permission)"_s);

        main.lineModel()->fill(SessionState::instance().linelistini, u"East"_s, SessionState::instance().langindex);
        const QString idle = main.btn_speed->text();
        QTest::mouseClick(main.btn_speed, Qt::LeftButton);
        QTRY_COMPARE(m_boxes.size(), 1);
        QVERIFY2(m_boxes[0].contains(u"nivora-echo"_s), qPrintable(m_boxes[0]));
        QTRY_COMPARE(main.btn_speed->text(), idle);
        QVERIFY(!SessionState::instance().speedtesting);
    }

    // Each reply of a test goes into the line's history, kept in the
    // user's file for the next run; the line menu's best-line command says
    // what to do while there is none.
    void resultsKeptForTheLine()
    {
        {
            Tfrmmain main;
            main.setEchoFunction([](quint32, int, int, int, const std::atomic<bool> *) {
                return net::EchoResult{true, 20.0, {}};
            });
            chooseLine(main);
            main.show();
            main.N21->trigger();
            QCOMPARE(m_boxes.size(), 1);
            QVERIFY2(m_boxes[0].contains(u"批量测速"_s), qPrintable(m_boxes[0]));
            QTest::mouseClick(main.cesu, Qt::LeftButton);
            QTRY_VERIFY(main.cesu->isEnabled());
            QCOMPARE(main.speedForm()->ListBox1->count(), 7);
        }
        QFile file(LineHistoryStore::defaultFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const LineHistory kept = LineHistory::parse(file.readAll());
        QCOMPARE(kept.results(u"East"_s, u"上海1"_s), 7);
        QCOMPARE(kept.median(u"East"_s, u"上海1"_s).value(), 20.0);
    }

    // The list and the button are named, in each language.
    void controlsNamed()
    {
        for (int lang : {1, 2, 3}) {
            SessionState::instance().langindex = lang;
            TForm1 form;
            form.show();
            for (QWidget *w : form.findChildren<QWidget *>()) {
                if (w->isVisible() && w->focusPolicy() != Qt::NoFocus)
                    QVERIFY2(!nameOf(w).isEmpty(), qPrintable(w->objectName()));
            }
            QVERIFY(!nameOf(form.ListBox1).isEmpty());
            QCOMPARE(nameOf(form.Button1), form.Button1->text());
        }
    }
};

QTEST_MAIN(TestLatencyWindow)
#include "tst_latency_window.moc"
