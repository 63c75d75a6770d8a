// SPDX-License-Identifier: MIT
// Tfrmmain: the diagnostic summary, copied to the clipboard or saved to a
// file. The window gives what it shows (the mode, the line, the status);
// the collector gathers the rest without holding the window up.
#include "pas_mainfrm.h"

#include "diagnostic_collector.h"
#include "diagnostic_facts.h"
#include "elided_label.h"
#include "helper_diagnostics.h"
#include "language.h"
#include "modal.h"
#include "session_state.h"
#include "summary_file.h"

#include <nivora/build_settings.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QProcessEnvironment>

using namespace Qt::StringLiterals;

namespace nivora {

void Tfrmmain::setDiagnosticHelper(helper::HelperClient *helper) { m_diagnosticHelper = helper; }

DiagnosticFacts Tfrmmain::knownDiagnosticFacts() const
{
    const auto &state = SessionState::instance();
    DiagnosticFacts f;
    f.version = QString::fromUtf8(build::version);
    f.qtVersion = u"%1 (built with %2)"_s.arg(QString::fromLatin1(qVersion()), QStringLiteral(QT_VERSION_STR));
    f.session = sessionDescription(QProcessEnvironment::systemEnvironment(), QGuiApplication::platformName());
    f.mode = modeDescription(dialMode() == tunnel::DialMode::L2tp ? 2 : 1);
    f.area = areaName();
    f.line = lineName();
    f.server = state.vpnserverip;
    f.state = (state.vpnconnected ? u"connected"_s : u"not connected"_s) + u"; status: "_s + statuslabel->text()
        + u"; "_s + StatusBar1Panel0->text();
    f.routing << u"Traffic: %1 (%2)"_s.arg(allTrafficMode() ? u"all through the tunnel"_s : u"the game's ranges"_s,
                                           routeType());
    return f;
}

void Tfrmmain::withDiagnosticSummary(std::function<void(const QString &)> use)
{
    if (!m_diagnostics)
        m_diagnostics = std::make_unique<DiagnosticCollector>(helperDiagnostics(m_diagnosticHelper), systemReaders());
    if (m_diagnostics->busy())
        return; // the summary asked for first comes first
    m_diagnostics->disconnect(this);
    connect(m_diagnostics.get(), &DiagnosticCollector::ready, this, [this, use = std::move(use)](const QString &text) {
        emit diagnosticSummaryMade(text);
        use(text);
    });
    m_diagnostics->collect(knownDiagnosticFacts());
}

void Tfrmmain::copyDiagnosticsClick()
{
    withDiagnosticSummary([this](const QString &text) {
        QApplication::clipboard()->setText(text);
        modal::information(this, txt(u"The diagnostic summary is on the clipboard. It holds no password.",
                                     u"诊断信息已复制到剪贴板，其中不含密码。"));
    });
}

void Tfrmmain::saveDiagnosticsClick()
{
    // Opened, not run: the window goes on while the user chooses.
    auto *dialog = new QFileDialog(this, txt(u"Save diagnostic summary", u"保存诊断信息"));
    dialog->setObjectName(u"diagnosticsfile"_s);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setDirectory(QDir::homePath());
    dialog->selectFile(u"nivora-diagnostics.txt"_s);
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString &path) {
        withDiagnosticSummary([this, path](const QString &text) {
            saveSummaryFile(path, text, this, [this, path](const QString &error) {
                if (error.isEmpty())
                    modal::information(this, txt(u"The diagnostic summary is saved in %1. It holds no password.",
                                                 u"诊断信息已保存到 %1，其中不含密码。")
                                                 .arg(path));
                else
                    modal::warning(this, txt(u"The diagnostic summary could not be saved: %1",
                                             u"无法保存诊断信息：%1")
                                             .arg(error));
            });
        });
    });
    dialog->open();
}

} // namespace nivora
