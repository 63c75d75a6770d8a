// SPDX-License-Identifier: MIT
// The settings window in its fixed size, offscreen, in each language (and,
// registered a second time, at scale 2): every caption is read whole where
// it stands, the custom DNS field shows a whole server pair, and a screen
// reader hears each field by its own caption, never by its group's title.
#include "language.h"
#include "pas_mainfrm.h"
#include "session_state.h"
#include "settings_store.h"
#include "settings_window.h"
#include "test_desktop.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOption>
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

QString describe(QWidget *w, const QString &text)
{
    return w->objectName() + u" \""_s + text + u"\" in "_s + QString::number(w->width()) + u'x'
        + QString::number(w->height());
}

// The room a control draws its text in, as its style lays it out.
QRect textRoom(QWidget *w, const QString &text)
{
    QStyleOptionButton opt;
    opt.initFrom(w);
    opt.text = text;
    if (qobject_cast<QCheckBox *>(w))
        return w->style()->subElementRect(QStyle::SE_CheckBoxContents, &opt, w);
    if (qobject_cast<QRadioButton *>(w))
        return w->style()->subElementRect(QStyle::SE_RadioButtonContents, &opt, w);
    if (qobject_cast<QPushButton *>(w))
        return w->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, w);
    auto *label = qobject_cast<QLabel *>(w);
    return label->contentsRect().adjusted(label->indent() > 0 ? label->indent() : 0, 0, 0, 0);
}

// The text fits on one line, or wrapped into the room's width and height.
bool shownWhole(QWidget *w, const QString &text)
{
    const QRect room = textRoom(w, text);
    const QFontMetrics fm = w->fontMetrics();
    if (fm.horizontalAdvance(text) <= room.width() && fm.height() <= room.height())
        return true;
    const QRect wrapped = fm.boundingRect(QRect(0, 0, room.width(), 10000), Qt::TextWordWrap, text);
    return wrapped.width() <= room.width() && wrapped.height() <= room.height();
}

QString textOf(QWidget *w)
{
    if (auto *b = qobject_cast<QAbstractButton *>(w))
        return b->text();
    return qobject_cast<QLabel *>(w)->text();
}

// The line edit's text area, as QLineEdit lays it out (its frame, its text
// margins, and the two pixels it keeps on each side).
int editRoom(QLineEdit *e)
{
    QStyleOptionFrame opt;
    opt.initFrom(e);
    opt.lineWidth = e->hasFrame() ? e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, e) : 0;
    const QRect r = e->style()->subElementRect(QStyle::SE_LineEditContents, &opt, e);
    const QMargins m = e->textMargins();
    return r.width() - m.left() - m.right() - 4;
}

// A caption as a name: without its closing colon.
QString spoken(QString caption)
{
    while (caption.endsWith(u':') || caption.endsWith(u'：'))
        caption.chop(1);
    return caption.trimmed();
}

} // namespace

class TestSettingsWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_home;
    SessionState &m_state = SessionState::instance();

    void languages()
    {
        QTest::addColumn<int>("lang");
        QTest::newRow("Simplified") << LangSimplified;
        QTest::newRow("English") << LangEnglish;
        QTest::newRow("Traditional") << LangTraditional;
    }

private slots:
    void init()
    {
        m_home = test::freshHome();
        m_state.resetForTests();
        m_state.rotationallow = u"2"_s; // every group shown
    }

    void captionsFit_data() { languages(); }

    // Every check box, radio button, label and button shows its whole
    // caption in the room it has, inside the window and not covered (or
    // carries the whole caption as tooltip and accessible description); the
    // custom DNS field shows the default pair and the longest pair whole.
    void captionsFit()
    {
        QFETCH(int, lang);
        m_state.langindex = lang;
        Tfrmmain main;
        TForm7 form(main);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.size(), QSize(644, 413));
        int checked = 0;
        for (QWidget *w : form.findChildren<QWidget *>()) {
            if (!w->isVisible()
                || !(qobject_cast<QAbstractButton *>(w) || qobject_cast<QLabel *>(w)))
                continue;
            ++checked;
            const QString text = textOf(w);
            QVERIFY2(!text.isEmpty(), qPrintable(w->objectName()));
            QVERIFY2(w->visibleRegion() == QRegion(w->rect()), qPrintable(u"cut or covered: "_s + describe(w, text)));
            const bool carried = w->toolTip() == text && w->accessibleDescription() == text;
            QVERIFY2(shownWhole(w, text) || carried, qPrintable(u"cut: "_s + describe(w, text)));
        }
        QVERIFY(checked >= 19);

        form.sRadioButton6->setChecked(true);
        for (const QString &pair : {u"202.96.128.86,202.96.134.33"_s, u"255.255.255.255,255.255.255.255"_s}) {
            form.dnsiptxt->setText(pair);
            const int need = form.dnsiptxt->fontMetrics().horizontalAdvance(pair) + 1; // and the cursor
            QVERIFY2(need <= editRoom(form.dnsiptxt),
                     qPrintable(describe(form.dnsiptxt, pair) + u" needs "_s + QString::number(need)));
            QVERIFY(form.dnsiptxt->visibleRegion() == QRegion(form.dnsiptxt->rect()));
        }
    }

    // A caption on two lines is clicked like one: on its last line too.
    void wrappedCaptionsClick()
    {
        m_state.langindex = LangEnglish;
        Tfrmmain main;
        TForm7 form(main);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        int wrapped = 0;
        for (QAbstractButton *b : form.findChildren<QAbstractButton *>()) {
            if (!b->isCheckable() || qobject_cast<QPushButton *>(b) || b->height() < 2 * b->fontMetrics().height())
                continue;
            ++wrapped;
            b->setChecked(false);
            const QRect room = textRoom(b, b->text());
            QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(room.left() + 4, room.bottom() - 2));
            QVERIFY2(b->isChecked(), qPrintable(describe(b, b->text())));
        }
        QVERIFY(wrapped >= 3);
    }

    void hotkeyWithoutX11_data() { languages(); }

    // Offscreen there is no X11, as under a Wayland client: with the
    // hotkey stored on, the start-up's registration fails and the log says
    // why; the window says it beside the box, which is neither ticked nor
    // to be ticked, and no key is in force.
    void hotkeyWithoutX11()
    {
        QFETCH(int, lang);
        m_state.langindex = lang;
        {
            UserSettings store;
            store.writeBool(UserValue::shortcutkeycheck, true);
            store.writeText(UserValue::shortcutname, u"F6"_s);
        }
        Tfrmmain main;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^the rotation hotkey F6 is not in force: No hotkey on "
                                                              u"this desktop: it has no X11 display\\.$"_s));
        TForm7 form(main);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QVERIFY(form.shortcutstate->isVisible());
        QCOMPARE(form.shortcutstate->text(),
                 txt(u"No hotkey on this desktop: it has no X11 display.", u"此桌面没有X11显示，无法使用热键。"));
        QVERIFY(!form.shortcutkeycheck->isChecked());
        QVERIFY(!form.shortcutkeycheck->isEnabled());
        QVERIFY(!form.shortcutname->isEnabled());
        QCOMPARE(form.shortcutkeycheck->accessibleDescription(), form.shortcutstate->text());
        QVERIFY(!main.hotKeyRegistered());
    }

    void fieldNames_data() { languages(); }

    // Each control is named; a field is named by the caption that goes with
    // it, not by the title of the group it shares with other controls.
    void fieldNames()
    {
        QFETCH(int, lang);
        m_state.langindex = lang;
        Tfrmmain main;
        TForm7 form(main);
        form.show();
        for (QWidget *w : form.findChildren<QWidget *>()) {
            if (!w->isVisible()
                || !(qobject_cast<QAbstractButton *>(w) || qobject_cast<QLineEdit *>(w)
                     || qobject_cast<QComboBox *>(w)))
                continue;
            const QString name = nameOf(w);
            QVERIFY2(!name.isEmpty(), qPrintable(w->objectName() + u" of "_s + w->parentWidget()->objectName()));
            QWidget *group = w->parentWidget();
            if (qobject_cast<QComboBox *>(group)) // the hotkey box's edit
                group = group->parentWidget();
            if (auto *box = qobject_cast<QGroupBox *>(group))
                QVERIFY2(name != box->title(), qPrintable(w->objectName() + u" is named "_s + name));
        }
        QCOMPARE(nameOf(form.acltime), spoken(form.sLabel1->text()));
        QCOMPARE(nameOf(form.redialtime), spoken(form.sLabel3->text()));
        QCOMPARE(nameOf(form.dnsiptxt), spoken(form.sRadioButton6->text()));
        const QString hotkey = nameOf(form.shortcutname->lineEdit());
        QVERIFY2(hotkey.contains(txt(u"Hotkey", u"热键")), qPrintable(hotkey));
    }
};

QTEST_MAIN(TestSettingsWindow)
#include "tst_settings_window.moc"
