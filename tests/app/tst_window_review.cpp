// SPDX-License-Identifier: MIT
// Every window as a user meets it, drawn under Xvfb in the three languages,
// in a light and a dark palette, at the scale the test runs at
// (QT_SCALE_FACTOR: registered once at 1 and once at 2). In each window:
// - no text of a label, button, check box or radio button is cut unless its
//   whole text is in its tooltip and reaches a screen reader;
// - every control is heard by a name, labels and status panels by their
//   text.
// The pictures land in screenshots/review/ of the build tree, for a person
// to look at.
#include "account_dialog.h"
#include "connect_values.h"
#include "elided_label.h"
#include "failure_dialog.h"
#include "quality_series.h"
#include "fake_net_platform.h"
#include "game_window.h"
#include "language.h"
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
#include "update_window.h"
#include "window_driver.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocumentFragment>
#include <QWebEngineView>

using namespace nivora;
using namespace Qt::StringLiterals;

namespace {

QPalette darkPalette()
{
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x30, 0x30, 0x30));
    dark.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Base, QColor(0x24, 0x24, 0x24));
    dark.setColor(QPalette::AlternateBase, QColor(0x2c, 0x2c, 0x2c));
    dark.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3a));
    dark.setColor(QPalette::ButtonText, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::ToolTipBase, QColor(0x24, 0x24, 0x24));
    dark.setColor(QPalette::ToolTipText, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Highlight, QColor(0x3d, 0x7a, 0xc9));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    dark.setColor(QPalette::Link, QColor(0x8a, 0xb4, 0xf8));
    dark.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x80, 0x80));
    dark.setColor(QPalette::Disabled, QPalette::Text, QColor(0x80, 0x80, 0x80));
    dark.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x80, 0x80));
    return dark;
}

// The text a widget shows, as a screen reader would say it: mnemonics'
// ampersands and rich-text markup gone.
QString shownText(const QString &text, bool rich)
{
    if (rich)
        return QTextDocumentFragment::fromHtml(text).toPlainText().trimmed();
    QString plain;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size()) {
            plain += text[++i];
            continue;
        }
        plain += text[i];
    }
    return plain;
}

QString accessibleText(QWidget *w, QAccessible::Text which)
{
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(w);
    return a ? a->text(which) : QString();
}

QString describe(QWidget *w)
{
    return QString::fromLatin1(w->metaObject()->className()) + u'(' + w->objectName() + u')';
}

// Where a text is cut, whether its whole text can still be had: the tooltip
// and what a screen reader hears (the name or the description).
bool wholeTextReachable(QWidget *w, const QString &text)
{
    const QString heard = accessibleText(w, QAccessible::Name) + u'\n' + accessibleText(w, QAccessible::Description);
    return w->toolTip().contains(text) && heard.contains(text);
}

// Whether the widget's text is cut in the room it has; empty when it is
// not, else what is cut.
QString cutText(QWidget *w)
{
    if (auto *label = qobject_cast<QLabel *>(w)) {
        const bool rich = label->textFormat() == Qt::RichText
            || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
        const QString text = shownText(label->text(), rich);
        if (text.isEmpty() || !label->pixmap().isNull())
            return {};
        if (qobject_cast<ElidedLabel *>(label)) {
            const int need = label->fontMetrics().horizontalAdvance(label->text());
            return need <= label->contentsRect().width() ? QString() : text;
        }
        const QSize hint = label->sizeHint();
        const bool fits = label->wordWrap() ? label->heightForWidth(label->width()) <= label->height()
                                            : hint.width() <= label->width() && hint.height() <= label->height();
        return fits ? QString() : text;
    }
    if (auto *button = qobject_cast<QAbstractButton *>(w)) {
        const QString text = shownText(button->text(), false);
        if (text.isEmpty())
            return {};
        if (qobject_cast<QCheckBox *>(button) || qobject_cast<QRadioButton *>(button))
            return button->sizeHint().width() <= button->width() ? QString() : text;
        if (qobject_cast<QPushButton *>(button)) {
            QStyleOptionButton option;
            option.initFrom(button);
            option.text = button->text();
            const QRect room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
            return button->fontMetrics().horizontalAdvance(text) <= room.width() ? QString() : text;
        }
    }
    return {};
}

bool insideWebView(QWidget *w)
{
    for (QWidget *p = w->parentWidget(); p; p = p->parentWidget())
        if (qobject_cast<QWebEngineView *>(p))
            return true;
    return false;
}

// The controls a user reaches or reads, without the parts other widgets
// are made of (a spin box's edit, a view's header and scroll bars).
bool isControl(QWidget *w)
{
    QWidget *parent = w->parentWidget();
    if (qobject_cast<QLineEdit *>(w))
        return !qobject_cast<QAbstractSpinBox *>(parent) && !qobject_cast<QComboBox *>(parent)
            && !qobject_cast<QKeySequenceEdit *>(parent);
    if (qobject_cast<QHeaderView *>(w))
        return false;
    if (qobject_cast<QTabBar *>(parent))
        return false; // its scroll buttons
    return qobject_cast<QAbstractButton *>(w) || qobject_cast<QComboBox *>(w) || qobject_cast<QAbstractItemView *>(w)
        || qobject_cast<QAbstractSpinBox *>(w) || qobject_cast<QKeySequenceEdit *>(w)
        || qobject_cast<QProgressBar *>(w) || qobject_cast<QLabel *>(w) || qobject_cast<QTabBar *>(w);
}

// What a screen reader would miss in this control; empty when nothing.
QString unheard(QWidget *w)
{
    const QString name = accessibleText(w, QAccessible::Name).trimmed();
    if (auto *label = qobject_cast<QLabel *>(w)) {
        const bool rich = label->textFormat() == Qt::RichText
            || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
        const QString text = shownText(label->text(), rich);
        if (text.isEmpty())
            return {}; // nothing shown, nothing to hear
        return name.contains(text) ? QString() : u"heard as \"%1\", shows \"%2\""_s.arg(name, text);
    }
    if (!name.isEmpty())
        return {};
    // A box with a choice may be named by its label (on this desktop the
    // box's own name is its choice).
    if (QAccessibleInterface *a = QAccessible::queryAccessibleInterface(w)) {
        for (const auto &relation : a->relations(QAccessible::Label))
            if (!relation.first->text(QAccessible::Name).trimmed().isEmpty())
                return {};
    }
    return u"no name"_s;
}

} // namespace

class TestWindowReview : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void windows_data();
    void windows();

private:
    // Draws the window, saves its picture and checks its controls.
    void review(QWidget *window, const QString &name);

    RefBackendFixture m_backend;
    std::unique_ptr<QTemporaryDir> m_home;
    QPalette m_light;
    QString m_row;
    QStringList m_faults;
};

void TestWindowReview::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), u"xcb"_s);
    QVERIFY2(m_backend.start(), qPrintable(m_backend.errorString()));
    m_backend.serveAsAllHosts();
    modal::setHook([](modal::Kind, const QString &) { return true; });
    m_light = QApplication::palette();
}

void TestWindowReview::init()
{
    m_home = test::freshHome();
    SessionState::instance().resetForTests();
    m_faults.clear();
}

void TestWindowReview::windows_data()
{
    QTest::addColumn<int>("entry"); // of the login window's language box
    QTest::addColumn<bool>("dark");
    for (int entry : {0, 1, 2})
        for (bool dark : {false, true})
            QTest::addRow("%s, %s", entry == 0 ? "Simplified" : entry == 1 ? "English" : "Traditional",
                          dark ? "dark" : "light")
                << entry << dark;
}

void TestWindowReview::review(QWidget *window, const QString &name)
{
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QTest::qWait(100); // layouts settle and panes paint
    const QString dir = QStringLiteral(SCREENSHOT_DIR "/review");
    QDir().mkpath(dir);
    const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR", u"1"_s);
    window->grab().toImage().save(dir + u"/%1-scale%2-%3.png"_s.arg(name, scale, m_row));
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(window) || insideWebView(w) || qobject_cast<QWebEngineView *>(w) || !isControl(w))
            continue;
        if (const QString cut = cutText(w); !cut.isEmpty() && !wholeTextReachable(w, cut))
            m_faults << u"%1: %2 cut: \"%3\""_s.arg(name, describe(w), cut);
        if (const QString missing = unheard(w); !missing.isEmpty())
            m_faults << u"%1: %2 %3"_s.arg(name, describe(w), missing);
    }
}

void TestWindowReview::windows()
{
    QFETCH(int, entry);
    QFETCH(bool, dark);
    m_row = QString::fromLatin1(QTest::currentDataTag()).replace(u", "_s, u"-"_s).toLower();
    QApplication::setPalette(dark ? darkPalette() : m_light);

    FakeNetPlatform platform;
    Tfrmmain main(&platform);
    QVERIFY(test::createWith(main, m_home->filePath(u"machine.ini"_s), [&](Tfrmlogin &login) {
        login.lang->setCurrentIndex(entry);
        login.langChange();
        login.edt_user->setText(u"demo"_s);
        review(&login, u"login"_s);
        login.edt_pass->setText(u"demo123"_s);
        login.btn_loginClick();
    }));
    main.show();
    QTRY_COMPARE(SessionState::instance().mainshown, u"1"_s);
    // The status bar as it is while connected, and with a failure and its
    // details button.
    main.setConnectionPanel(txt(u"Connected", u"服务器连接成功"));
    main.showTraffic(tunnel::trafficText(25'400'000, 3'100'000, 3'599'000));
    const FailureReport failure = connectFailure(
        tunnel::dialErrorText(633), {}, u"pppd: Couldn't open the /dev/ppp device: No such device or address"_s);
    main.setStatus(failure.status, true);
    main.showFailureDetails(failure);
    // The tunnel's round trip over three minutes: about 40 ms, wavering,
    // with a few echoes lost.
    QualitySeries quality;
    for (int i = 0; i < 180; ++i)
        quality.add({i * 1000, i % 37 == 5 ? std::nullopt : std::optional<double>(38 + (i * 7) % 11 + (i > 120 ? 15 : 0))});
    main.showQuality(&quality);
    review(&main, u"main"_s);
    main.showQuality(nullptr);

    auto each = [&](QWidget &dialog, const QString &name) {
        dialog.show();
        review(&dialog, name);
        dialog.close();
    };
    {
        FailureDialog details(failure, &main);
        each(details, u"failure"_s);
    }
    {
        // The client's own reason, and nothing said by the helper.
        FailureDialog details(connectFailure(txt(u"Unable to connect, please replace the other line retry",
                                                 u"不能连接，请更换其它线路再试"),
                                             txt(u"no answer from the tunnel server within %1 seconds",
                                                 u"隧道服务器在 %1 秒内没有响应")
                                                 .arg(17),
                                             {}),
                              &main);
        each(details, u"failure-silent"_s);
    }
    {
        TForm1 latency(&main);
        each(latency, u"latency"_s);
    }
    {
        TForm2 registration(&main);
        each(registration, u"register"_s);
    }
    {
        TForm3 topUp(&main);
        each(topUp, u"topup"_s);
    }
    {
        TForm4 password(&main);
        each(password, u"password"_s);
    }
    {
        TForm5 games(main, &main);
        each(games, u"games"_s);
    }
    {
        TForm6 update(&main);
        each(update, u"update"_s);
    }
    {
        TForm7 settings(main, &main);
        each(settings, u"settings"_s);
    }
    main.close();
    QApplication::setPalette(m_light);
    QVERIFY2(m_faults.isEmpty(), qPrintable(u"\n"_s + m_faults.join(u'\n')));
}

QTEST_MAIN(TestWindowReview)
#include "tst_window_review.moc"
