// SPDX-License-Identifier: MIT
// Tfrmmain: the latency tests. The batch test's steps are LatencyBatch's,
// which the window serves as its LatencyView; the single test's series runs
// in SingleLatencyTest and its lines show in TForm1.
#include "pas_mainfrm.h"

#include "codec.h"
#include "connection_controller.h"
#include "language.h"
#include "latency_batch.h"
#include "latency_window.h"
#include "line_history_store.h"
#include "line_list_model.h"
#include "line_value.h"
#include "modal.h"
#include "session_state.h"
#include "single_latency_test.h"

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace nivora {

void Tfrmmain::buildLatency()
{
    // Every test reaches the echo in force when it runs.
    auto echo = [this](quint32 address, int payload, int ttl, int timeoutMs, const std::atomic<bool> *cancel) {
        return m_echo(address, payload, ttl, timeoutMs, cancel);
    };
    m_echo = [](quint32, int, int, int, const std::atomic<bool> *) {
        return net::EchoResult{false, 0, u"no echo is set up"_s};
    };
    m_latency = std::make_unique<LatencyBatch>(*this, *m_lines, echo);
    // The tunnel's quality goes through the same echo as the tests.
    m_connection->setQualityEcho(echo);
    Timer1 = m_latency->Timer1;
    m_single = std::make_unique<SingleLatencyTest>(echo);
    TForm1_ = new TForm1(this);
    connect(btn_speed, &QPushButton::clicked, m_latency.get(), &LatencyBatch::btn_speedClick);
    connect(cesu, &QPushButton::clicked, this, &Tfrmmain::cesuClick);
    connect(TForm1_, &TForm1::retry, this, &Tfrmmain::cesuClick);
    connect(m_single.get(), &SingleLatencyTest::replied, this,
            [this](const QString &line) { TForm1_->ListBox1->addItem(line); });
    connect(m_single.get(), &SingleLatencyTest::failed, this, [this](const QString &text, const QString &detail) {
        auto *item = new QListWidgetItem(text, TForm1_->ListBox1);
        item->setToolTip(detail);
        TForm1_->ListBox1->setAccessibleDescription(text);
    });
    connect(m_single.get(), &SingleLatencyTest::finished, this, [this] { cesu->setEnabled(true); });

    // Every result goes into the line's history.
    m_history = new LineHistoryStore(QString(), this);
    connect(m_latency.get(), &LatencyBatch::measured, m_history, &LineHistoryStore::record);
    connect(m_single.get(), &SingleLatencyTest::measured, this, [this](std::optional<double> trip) {
        if (!m_singleLine.name.isEmpty())
            m_history->record(m_singleLine.area, m_singleLine.name, m_singleLine.address, trip);
    });
}

void Tfrmmain::sortByRecentLatency()
{
    const QString area = AreaTxt2->currentText();
    m_lines->sortByKey([this, area](const ps &line) { return m_history->history().median(area, line.name); });
}

void Tfrmmain::connectBestLine()
{
    const QString area = AreaTxt2->currentText();
    QList<LineHistory::Candidate> candidates;
    for (int row = 0; row < m_lines->rowCount(); ++row)
        candidates.append({m_lines->record(row).name, m_lines->record(row).ip});
    const auto best = m_history->history().best(area, candidates);
    if (!best) {
        modal::message(this, txt(u"No line of this area has recent latency results without loss yet: run the batch "
                                 u"speed test first.",
                                 u"本地区还没有无丢包的近期测速结果，请先批量测速。"));
        return;
    }
    if (const int row = m_lines->rowOfName(*best); row >= 0)
        selectLine(row);
    m_connection->btn_connClick();
}

// Call this after buildLatency, which would overwrite m_echo. The tests read m_echo at each call,
// so they need no rebuilding.
void Tfrmmain::setEchoFunction(net::EchoFunction echo) { m_echo = std::move(echo); }

void Tfrmmain::cesuClick()
{
    const QString text = IPAddrTxt->currentText();
    if (text.contains(u"选择服务器"_s, Qt::CaseInsensitive) || text.trimmed().isEmpty()) {
        IPAddrTxt->setFocus();
        return;
    }
    const LineFields fields = lineLookup(SessionState::instance().linelistini, AreaTxt2->currentText(), text);
    if (fields.isEmpty())
        modal::message(this, txt(u"Error occurred, please close the program to run", u"发生错误，请关闭程序再重新运行"));
    const QString address = fields.isEmpty() ? QString() : lineaddrdecode(fields.address);
    TForm1_->ListBox1->clear();
    TForm1_->show();
    cesu->setEnabled(false);
    m_singleLine = {AreaTxt2->currentText(), text, address};
    m_single->start(address, SingleLatencyTest::shownName(text));
}

QString Tfrmmain::speedCaption() const { return btn_speed->text(); }

void Tfrmmain::setSpeedCaption(const QString &text) { btn_speed->setText(text); }

void Tfrmmain::clearHiddenStatus() { sb001->clear(); }

void Tfrmmain::setPoolInfo(const QString &text) { lbl_info->setText(text); }

void Tfrmmain::showEchoUnavailable(const QString &text, const QString &detail)
{
    modal::warning(this, text + u"\n\n"_s + txt(u"Details: ", u"详细信息：") + detail);
}

} // namespace nivora
