// SPDX-License-Identifier: MIT
#include "settings_window.h"

#include "connection_controller.h"
#include "hotkey_keys.h"
#include "language.h"
#include "modal.h"
#include "pas_mainfrm.h"
#include "session_state.h"
#include "traditional.h"
#include "wrapping_button.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nivora {

namespace {

template <typename W>
W *named(W *w, const char *name)
{
    w->setObjectName(QString::fromLatin1(name));
    return w;
}


// A caption as a field's name: without its closing colon.
QString spokenCaption(QString caption)
{
    while (caption.endsWith(u':') || caption.endsWith(u'：'))
        caption.chop(1);
    return caption.trimmed();
}

// A caption whose Traditional form converts a text other than the
// Simplified caption.
QString captionFor(QStringView english, QStringView simplified, QStringView forTraditional)
{
    if (SessionState::instance().langindex == LangTraditional)
        return toTraditional(forTraditional.toString());
    return txt(english, simplified);
}

} // namespace

TForm7::TForm7(Tfrmmain &main, QWidget *parent)
    : QDialog(parent)
    , m_main(main)
{
    setObjectName(u"TForm7"_s);
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint
                   | Qt::MSWindowsFixedSizeDialogHint);
    buildWindow();
    setLayoutCaptions();
    FormCreate();
}

void TForm7::buildWindow()
{
    sGroupBox1 = named(new QGroupBox(this), "sGroupBox1");
    aclcheck = named(new WrappingCheckBox(sGroupBox1), "aclcheck");
    sLabel1 = named(new QLabel(sGroupBox1), "sLabel1");
    acltime = named(new QLineEdit(sGroupBox1), "acltime");
    sLabel2 = named(new QLabel(sGroupBox1), "sLabel2");
    acldelcheck = named(new WrappingCheckBox(sGroupBox1), "acldelcheck");
    auto *g1 = new QGridLayout(sGroupBox1);
    g1->addWidget(aclcheck, 0, 0, 1, 3);
    g1->addWidget(sLabel1, 1, 0);
    g1->addWidget(acltime, 1, 1);
    g1->addWidget(sLabel2, 1, 2);
    g1->addWidget(acldelcheck, 2, 0, 1, 3);

    sGroupBox2 = named(new QGroupBox(this), "sGroupBox2");
    shortcutkeycheck = named(new WrappingCheckBox(sGroupBox2), "shortcutkeycheck");
    shortcutname = named(new QComboBox(sGroupBox2), "shortcutname");
    shortcutname->setEditable(true);
    shortcutname->addItems(hotkeyNames());
    shortcutdelcheck = named(new WrappingCheckBox(sGroupBox2), "shortcutdelcheck");
    shortcutstate = named(new QLabel(sGroupBox2), "shortcutstate");
    shortcutstate->setWordWrap(true);
    shortcutstate->setTextFormat(Qt::PlainText);
    shortcutstate->hide();
    auto *g2 = new QGridLayout(sGroupBox2);
    g2->addWidget(shortcutkeycheck, 0, 0);
    g2->addWidget(shortcutname, 0, 1);
    g2->addWidget(shortcutstate, 1, 0, 1, 2);
    g2->addWidget(shortcutdelcheck, 2, 0, 1, 2);
    g2->setColumnStretch(0, 1); // the room beside the list goes to the check box's caption

    sGroupBox3 = named(new QGroupBox(this), "sGroupBox3");
    redialcheck = named(new WrappingCheckBox(sGroupBox3), "redialcheck");
    sLabel3 = named(new QLabel(sGroupBox3), "sLabel3");
    redialtime = named(new QLineEdit(sGroupBox3), "redialtime");
    redialtime->setPlaceholderText(u"30"_s);
    sLabel4 = named(new QLabel(sGroupBox3), "sLabel4");
    // Each interval field is read by the label before it.
    sLabel1->setBuddy(acltime);
    sLabel3->setBuddy(redialtime);
    auto *g3 = new QGridLayout(sGroupBox3);
    g3->addWidget(redialcheck, 0, 0, 1, 3);
    g3->addWidget(sLabel3, 1, 0);
    g3->addWidget(redialtime, 1, 1);
    g3->addWidget(sLabel4, 1, 2);

    sGroupBox4 = named(new QGroupBox(this), "sGroupBox4");
    stoplocalcheck = named(new WrappingCheckBox(sGroupBox4), "stoplocalcheck");
    // Hints are shown in Chinese in every language.
    stoplocalcheck->setToolTip(u"说明：\n"
                               u"1、当断开或无连接状态时，本机不能访问外网，仅能连接列表中的线路，当连接线路成功后才能访问外网\n"
                               u"2、当你在远程电脑或VPS上使用时，启用此功能可能会导致你无法远程连接你的电脑或VPS\n"
                               u"3、软件关闭后会自动恢复本地IP网络"_s);
    taskmincheck = named(new WrappingCheckBox(sGroupBox4), "taskmincheck");
    auto *g4 = new QVBoxLayout(sGroupBox4);
    g4->addWidget(stoplocalcheck);
    g4->addWidget(taskmincheck);

    sGroupBox5 = named(new QGroupBox(this), "sGroupBox5");
    sRadioButton2 = named(new WrappingRadioButton(sGroupBox5), "sRadioButton2");
    sRadioButton3 = named(new WrappingRadioButton(sGroupBox5), "sRadioButton3");
    sRadioButton7 = named(new WrappingRadioButton(sGroupBox5), "sRadioButton7");
    sRadioButton4 = named(new WrappingRadioButton(sGroupBox5), "sRadioButton4");
    sRadioButton5 = named(new WrappingRadioButton(sGroupBox5), "sRadioButton5");
    sRadioButton5->setToolTip(u"此DNS拦截钓鱼、病毒、木马等网站  增强网银、证券、购物、游戏、隐私信息安全"_s);
    sRadioButton6 = named(new WrappingRadioButton(sGroupBox5), "sRadioButton6");
    dnsiptxt = named(new QLineEdit(sGroupBox5), "dnsiptxt");
    dnsiptxt->setText(u"202.96.128.86,202.96.134.33"_s);
    dnsiptxt->setToolTip(u"输入你想设置的DNS服务器IP地址，2个地址之间用逗号分开"_s);
    auto *g5 = new QVBoxLayout(sGroupBox5);
    for (QRadioButton *r : {sRadioButton2, sRadioButton3, sRadioButton7, sRadioButton4, sRadioButton5, sRadioButton6})
        g5->addWidget(r);
    // The manual pair below its option, in line with the option's caption,
    // with the group's whole width for a pair of addresses.
    auto *manual = new QHBoxLayout;
    QStyleOptionButton radio;
    radio.initFrom(sRadioButton6);
    manual->addSpacing(style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, &radio, sRadioButton6)
                       + style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, &radio, sRadioButton6));
    manual->addWidget(dnsiptxt, 1);
    g5->addLayout(manual);

    sButton1 = named(new QPushButton(this), "sButton1");
    sButton2 = named(new QPushButton(this), "sButton2");
    sButton1->setDefault(true);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(sButton1);
    buttons->addWidget(sButton2);

    auto *left = new QVBoxLayout;
    left->addWidget(sGroupBox1);
    left->addWidget(sGroupBox2);
    left->addWidget(sGroupBox3);
    left->addStretch();
    auto *right = new QVBoxLayout;
    right->addWidget(sGroupBox4);
    right->addWidget(sGroupBox5);
    right->addStretch();
    // The DNS captions are the longest: the right column gets the more room,
    // enough for each Chinese caption on one line.
    auto *body = new QHBoxLayout;
    body->addLayout(left, 2);
    body->addLayout(right, 3);
    auto *outer = new QVBoxLayout(this);
    outer->addLayout(body, 1);
    outer->addLayout(buttons);
    setFixedSize(644, 413);

    connect(&m_main, &Tfrmmain::hotkeyReportChanged, this, [this] {
        if (isVisible())
            showHotkeyReport();
    });
    connect(sButton1, &QPushButton::clicked, this, &TForm7::sButton1Click);
    connect(sButton2, &QPushButton::clicked, this, &TForm7::sButton2Click);
}

void TForm7::setLayoutCaptions()
{
    setWindowTitle(u"设置"_s);
    sGroupBox1->setTitle(u"自动换IP"_s);
    aclcheck->setText(u"启用自动换IP"_s);
    sLabel1->setText(u"时间间隔:"_s);
    sLabel2->setText(u"秒"_s);
    acldelcheck->setText(u"换IP时自动清理IE缓存和Cookies"_s);
    sGroupBox2->setTitle(u"手工换IP热键设置"_s);
    shortcutkeycheck->setText(u"启用手工换IP热键"_s);
    shortcutdelcheck->setText(u"换IP时自动清理IE缓存和Cookies"_s);
    sGroupBox3->setTitle(u"自动断线设定"_s);
    redialcheck->setText(u"启用断线自动重拨"_s);
    sLabel3->setText(u"重拨间隔时间:"_s);
    sLabel4->setText(u"秒"_s);
    sGroupBox4->setTitle(u"其它设置"_s);
    stoplocalcheck->setText(u"断线状态时自动禁止本地网络(掉线断网)"_s);
    taskmincheck->setText(u"连接成功后最小化到任务栏"_s);
    sGroupBox5->setTitle(u"DNS设置"_s);
    sRadioButton2->setText(u"设置默认DNS设置"_s);
    sRadioButton3->setText(u"设置为GoogleDNS(8.8.8.8,8.8.4.4)"_s);
    sRadioButton7->setText(u"设置为阿里DNS(223.5.5.5,223.6.6.6)"_s);
    sRadioButton4->setText(u"设置为OpenDNS(208.67.222.222,208.67.220.220)"_s);
    sRadioButton5->setText(u"设置为安全DNS(114.114.114.119,114.114.115.119)"_s);
    sRadioButton6->setText(u"手工设置为:"_s);
    sButton1->setText(u"确定"_s);
    sButton2->setText(u"取消"_s);
}

QRadioButton *TForm7::radioFor(DnsOption option) const
{
    switch (option) {
    case DnsOption::Default:
        return sRadioButton2;
    case DnsOption::Google:
        return sRadioButton3;
    case DnsOption::Ali:
        return sRadioButton7;
    case DnsOption::OpenDns:
        return sRadioButton4;
    case DnsOption::Secure:
        return sRadioButton5;
    case DnsOption::Manual:
        return sRadioButton6;
    case DnsOption::None:
        break;
    }
    return nullptr;
}

SettingsFields TForm7::fields() const
{
    SettingsFields f;
    f.dns = DnsOption::None;
    for (DnsOption o : {DnsOption::Default, DnsOption::Google, DnsOption::Ali, DnsOption::OpenDns, DnsOption::Secure,
                        DnsOption::Manual})
        if (radioFor(o)->isChecked())
            f.dns = o;
    f.dnsManual = dnsiptxt->text();
    f.hotkeyClean = shortcutdelcheck->isChecked();
    f.hotkeyOn = shortcutkeycheck->isChecked();
    f.hotkeyName = shortcutname->currentText();
    f.rotationClean = acldelcheck->isChecked();
    f.rotationOn = aclcheck->isChecked();
    f.rotationSecs = acltime->text();
    f.redialOn = redialcheck->isChecked();
    f.redialSecs = redialtime->text();
    f.stopLocal = stoplocalcheck->isChecked();
    f.minimiseToTray = taskmincheck->isChecked();
    return f;
}

void TForm7::setFields(const SettingsFields &f)
{
    if (QRadioButton *r = radioFor(f.dns))
        r->setChecked(true);
    dnsiptxt->setText(f.dnsManual);
    shortcutdelcheck->setChecked(f.hotkeyClean);
    shortcutkeycheck->setChecked(f.hotkeyOn);
    shortcutname->setEditText(f.hotkeyName);
    acldelcheck->setChecked(f.rotationClean);
    aclcheck->setChecked(f.rotationOn);
    acltime->setText(f.rotationSecs);
    redialcheck->setChecked(f.redialOn);
    redialtime->setText(f.redialSecs);
    stoplocalcheck->setChecked(f.stopLocal);
    taskmincheck->setChecked(f.minimiseToTray);
}

void TForm7::FormCreate() { setFields(loadSettings(*this)); }

void TForm7::showEvent(QShowEvent *event)
{
    FormShow();
    QDialog::showEvent(event);
}

void TForm7::FormShow()
{
    auto &state = SessionState::instance();
    setWindowTitle(txt(u"Advanced settings", u"高级设置"));
    sGroupBox1->setTitle(txt(u"Auto Change IP setting", u"自动换IP"));
    aclcheck->setText(txt(u"Enable Auto Change IP", u"启用自动换IP"));
    sLabel1->setText(captionFor(u"Interval:", u"时间间隔为：", u"时间间隔为:"));
    sLabel2->setText(txt(u"seconds", u"秒"));
    sLabel4->setText(txt(u"seconds", u"秒"));
    const QString clean = txt(u"Auto clean  IE cache and Cookies when change ip", u"换IP时自动清理IE缓存和Cookies");
    acldelcheck->setText(clean);
    shortcutdelcheck->setText(clean);
    sGroupBox2->setTitle(txt(u"Change Line Hotkey setting", u"手工换IP热键设置"));
    shortcutkeycheck->setText(txt(u"Enable Hotkey", u"启用手工换IP热键"));
    sButton1->setText(txt(u"OK", u"确认"));
    sButton2->setText(txt(u"Cancel", u"取消"));
    sGroupBox3->setTitle(txt(u"Auto Redial", u"自动断线设定"));
    redialcheck->setText(txt(u"Enable auto redial", u"启用断线自动重拨"));
    sLabel3->setText(captionFor(u"redial interval:", u"重拨间隔时间：", u"重拨间隔时间:"));
    stoplocalcheck->setText(txt(u"Automatically disable local networks when disconnected", u"断线状态时自动禁止本地网络(掉线断网)"));
    sGroupBox4->setTitle(txt(u"Other", u"其它"));
    taskmincheck->setText(txt(u"Minimized to the tray After successful", u"连接成功后最小化到任务栏"));
    sGroupBox5->setTitle(txt(u"DNS Settings", u"DNS设置"));
    sRadioButton2->setText(txt(u"set default DNS settings", u"设置默认DNS设置"));
    sRadioButton3->setText(txt(u"Set to GoogleDNS(8.8.8.8,8.8.4.4)", u"设置为GoogleDNS(8.8.8.8,8.8.4.4)"));
    sRadioButton4->setText(
        txt(u"Set to OpenDNS(208.67.222.222,208.67.220.220)", u"设置为OpenDNS(208.67.222.222,208.67.220.220)"));
    sRadioButton5->setText(txt(u"Set to security DNS(114.114.114.119,114.114.115.119)",
                               u"设置为安全DNS(114.114.114.119,114.114.115.119)"));
    sRadioButton7->setText(txt(u"Set to Ali DNS(223.5.5.5,223.6.6.6)", u"设置为阿里DNS(223.5.5.5,223.6.6.6)"));
    sRadioButton6->setText(txt(u"Custom setting:", u"手工设置为:"));

    // A screen reader names each field by its own caption, not by the title
    // of the group it shares with other controls.
    acltime->setAccessibleName(spokenCaption(sLabel1->text()));
    acltime->setAccessibleDescription(sLabel2->text());
    redialtime->setAccessibleName(spokenCaption(sLabel3->text()));
    redialtime->setAccessibleDescription(sLabel4->text());
    dnsiptxt->setAccessibleName(spokenCaption(sRadioButton6->text()));
    const QString hotkey = txt(u"Change Line Hotkey", u"手工换IP热键");
    shortcutname->setAccessibleName(hotkey);
    shortcutname->lineEdit()->setAccessibleName(hotkey);

    // Rotation and its hotkey only where the service allows them; hidden
    // values stay in force and OK stores them again.
    const bool rotation = state.rotationallow == u"2";
    sGroupBox1->setVisible(rotation);
    sGroupBox2->setVisible(rotation);

    // While a tunnel is up only the DNS choice may change.
    const bool locked = state.vpnconnected;
    for (QGroupBox *g : {sGroupBox1, sGroupBox2, sGroupBox3, sGroupBox4})
        g->setEnabled(!locked);
    const QString inactive = locked ? u"color: palette(mid);"_s : QString();
    for (QLabel *l : {sLabel1, sLabel2, sLabel3, sLabel4})
        l->setStyleSheet(inactive);
    showHotkeyReport();
}

void TForm7::showHotkeyReport()
{
    const HotkeyReport report = m_main.hotkeyReport();
    shortcutstate->setText(report.reason);
    shortcutstate->setVisible(!report.reason.isEmpty());
    // A key that is not in force is said in red; a key that works in part is not.
    shortcutstate->setStyleSheet(report.registered ? QString() : u"color: red;"_s);
    shortcutstate->setAccessibleDescription(report.reason);
    shortcutkeycheck->setAccessibleDescription(report.reason);
    shortcutkeycheck->setEnabled(report.possible);
    shortcutname->setEnabled(report.possible);
    if (!report.registered)
        shortcutkeycheck->setChecked(false);
}

void TForm7::sButton1Click()
{
    // A hotkey that could not be had keeps the window open, its reason beside the box.
    m_hotkeyRefused = false;
    if (applySettings(fields(), *this) && !m_hotkeyRefused)
        accept();
}

void TForm7::sButton2Click() { reject(); }

void TForm7::registerHotkey(const QString &name)
{
    m_hotkeyRefused = !m_main.SetHotKeyClick(name);
    showHotkeyReport();
}

void TForm7::releaseHotkey() { m_main.releaseHotKey(); }

void TForm7::restoreLocalDns()
{
    m_main.connection()->defaultDnsChosen();
}

void TForm7::warn(const QString &text) { modal::warning(this, text); }

} // namespace nivora
