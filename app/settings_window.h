// SPDX-License-Identifier: MIT
// TForm7: the settings window. Creating it loads the user's preferences
// into the session and registers the rotation hotkey (the program makes one
// at start-up for this alone); shown, it edits them; OK stores and applies
// them. The steps themselves are account/settings_form's.
#pragma once

#include "settings_form.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace nivora {

class Tfrmmain;

class TForm7 : public QDialog, private SettingsHost
{
    Q_OBJECT
public:
    // The main window owns the hotkey and the DNS restore.
    explicit TForm7(Tfrmmain &main, QWidget *parent = nullptr);

    QGroupBox *sGroupBox1 = nullptr, *sGroupBox2 = nullptr, *sGroupBox3 = nullptr, *sGroupBox4 = nullptr,
              *sGroupBox5 = nullptr;
    QCheckBox *aclcheck = nullptr, *acldelcheck = nullptr, *shortcutkeycheck = nullptr, *shortcutdelcheck = nullptr,
              *redialcheck = nullptr, *stoplocalcheck = nullptr, *taskmincheck = nullptr;
    QLineEdit *acltime = nullptr, *redialtime = nullptr, *dnsiptxt = nullptr;
    QComboBox *shortcutname = nullptr;
    QLabel *sLabel1 = nullptr, *sLabel2 = nullptr, *sLabel3 = nullptr, *sLabel4 = nullptr;
    // Beside the hotkey box: why the key does not fire, or fires only in
    // part, in this session; hidden when there is nothing to say.
    QLabel *shortcutstate = nullptr;
    QRadioButton *sRadioButton2 = nullptr, *sRadioButton3 = nullptr, *sRadioButton4 = nullptr,
                 *sRadioButton5 = nullptr, *sRadioButton6 = nullptr, *sRadioButton7 = nullptr;
    QPushButton *sButton1 = nullptr; // OK
    QPushButton *sButton2 = nullptr; // Cancel

    void FormCreate();
    void FormShow();
    void sButton1Click();
    void sButton2Click();

    // The controls' contents, and putting contents into them.
    SettingsFields fields() const;
    void setFields(const SettingsFields &f);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildWindow();
    void setLayoutCaptions();
    QRadioButton *radioFor(DnsOption option) const;
    // The hotkey box as the main window's hotkey really is: not ticked when
    // no key is in force, not to be ticked where none can be, and why.
    void showHotkeyReport();

    // SettingsHost
    void registerHotkey(const QString &name) override;
    void releaseHotkey() override;
    void restoreLocalDns() override;
    void warn(const QString &text) override;

    Tfrmmain &m_main;
    bool m_hotkeyRefused = false; // the last registration asked for failed
};

} // namespace nivora
