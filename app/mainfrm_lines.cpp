// SPDX-License-Identifier: MIT
// Tfrmmain: the line catalogue. The area and line combos, the hidden area
// bar and the line view are kept in step with the line-list document here;
// the records, their order and colours live in LineListModel.
#include "pas_mainfrm.h"

#include "document_load.h"
#include "endpoints.h"
#include "http.h"
#include "language.h"
#include "latency_batch.h"
#include "line_list_model.h"
#include "modal.h"
#include "session_state.h"
#include "settings_store.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTreeView>

namespace nivora {

// Carries the line list from linelistini in the session state into the area boxes, the line box,
// the area bar and the line view. N14Click replaces that document with a fetched one, then
// fillareas rebuilds the boxes and AreaTxt2Change fills the view. Each handler that refills the
// view asks refuseWhileSpeedTesting first, since a batch test still refers to the records a refill
// would replace. vt1Click and the search also go the other way, from a row of the view to the
// entry of the same name in the line box.
bool Tfrmmain::refuseWhileSpeedTesting()
{
    // The latency workers hold references into the view's records.
    if (!SessionState::instance().speedtesting)
        return false;
    modal::information(this, txt(u"please close bat speed", u"请先关闭测速"));
    return true;
}

void Tfrmmain::setLineKeys(const QStringList &keys)
{
    IPAddrTxt->clear();
    IPAddrTxt->addItems(keys);
}

// Both area boxes get the same sections in the same order, so one index means the same area in
// either; fillareas and the search rely on this.
void Tfrmmain::rebuildAreas()
{
    const QStringList areas = SessionState::instance().linelistini.sections();
    AreaTxt2->clear();
    AreaTxt2->addItems(areas);
    AreaTxt->clear();
    AreaTxt->addItems(areas);
    sb.rebuild(areas);
}

bool Tfrmmain::fillareas()
{
    const IniDocument &doc = SessionState::instance().linelistini;
    rebuildAreas();
    const RememberedSelection sel = restoreSelection(doc, MachineSettings(selectionsFile()));
    AreaTxt->setCurrentIndex(sel.areaIndex);
    if (sel.lineKeys)
        setLineKeys(*sel.lineKeys);
    AreaTxt2->setCurrentIndex(sel.areaIndex);
    IPAddrTxt->setCurrentIndex(sel.lineIndex);
    if (!sb.appendSelected(AreaTxt2->currentIndex()))
        return false;
    com_game->clear();
    return true;
}

// A line with a bad mode 2 field is named in a message, and the result still goes back to the
// caller. AreaTxt2Change then leaves the line box alone, while the other two callers carry on.
LineFillResult Tfrmmain::fillView(const QString &area, const QString &filter)
{
    const LineFillResult r =
        m_lines->fill(SessionState::instance().linelistini, area, SessionState::instance().langindex, filter);
    if (r.conversionError) {
        modal::error(this, txt(u"The line \"", u"线路“") + r.errorLine
                               + txt(u"\" has a mode 2 field that is not a number", u"”的模式二字段不是数字"));
    }
    return r;
}

void Tfrmmain::AreaTxt2Change()
{
    if (refuseWhileSpeedTesting()) {
        // The area box goes back to the area the view still shows, so the
        // boxes and the list stay in step.
        const int shown = AreaTxt2->findText(m_lines->area(), Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (shown >= 0)
            AreaTxt2->setCurrentIndex(shown);
        return;
    }
    sb.resetHighlight();
    const LineFillResult r = fillView(AreaTxt2->currentText(), {});
    if (r.conversionError)
        return; // the line combo keeps its items
    if (!r.keys.isEmpty()) {
        setLineKeys(r.keys);
        IPAddrTxt->setCurrentIndex(0);
        linenametxt->clear();
    } else {
        IPAddrTxt->clear();
    }
}

// Only the line box follows this area box. The view's records stay untouched, so no check for a
// running speed test is needed.
void Tfrmmain::AreaTxtChange()
{
    setLineKeys(SessionState::instance().linelistini.keys(AreaTxt->currentText()));
    IPAddrTxt->setCurrentIndex(0);
}

void Tfrmmain::areaitemClick(int entry)
{
    // The range is tested first, so an entry out of range returns without the message that the
    // speed-test check can show.
    if (entry < 0 || entry >= sb.count() || refuseWhileSpeedTesting())
        return;
    sb.resetHighlight();
    fillView(sb.caption(entry), {});
    sb.highlight(entry);
}

void Tfrmmain::N14Click()
{
    auto &state = SessionState::instance();
    const QByteArray reply =
        fetchbody(listUrl(state.mainhost, Endpoint::FlushVpnList, state.langindex, state.viewkey, state.loginuser));
    QApplication::processEvents();
    if (reply.isEmpty()) {
        modal::message(this, txt(u"Unable to update the server list, please try again later",
                                 u"无法更新服务器列表，请稍后再试"));
        return;
    }
    // A large list is parsed on a worker; the window paints meanwhile.
    state.linelistini = awaitDocument(parseInBackground(reply));
    fillareas();
    AreaTxt2Change();
}

void Tfrmmain::vt1Click()
{
    const QModelIndex current = vt1->currentIndex();
    const QString name = current.isValid() ? m_lines->record(current.row()).name : QString();
    // The name can be missing from the line box: areaitemClick fills the view with another area
    // but leaves the box as it was. The box then keeps its selection, whereas a click without a
    // valid row or name selects its first entry.
    const int item = name.isEmpty() ? -1 : IPAddrTxt->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (name.isEmpty())
        IPAddrTxt->setCurrentIndex(0);
    else if (item >= 0)
        IPAddrTxt->setCurrentIndex(item);
    showCurrentLine();
}

void Tfrmmain::vt1HeaderClick(int column)
{
    m_lines->headerClick(column);
    m_latency->showpoolinfo();
}

void Tfrmmain::linenamesearchClick()
{
    auto &state = SessionState::instance();
    // Saved before rebuildAreas, which clears both area boxes and with them the current index.
    state.searcharea = AreaTxt2->currentIndex();
    // The area list again, without the remembered selection.
    rebuildAreas();
    AreaTxt2->setCurrentIndex(state.searcharea);
    AreaTxt->setCurrentIndex(state.searcharea);
    const QStringList keys = state.linelistini.keys(AreaTxt2->currentText());
    setLineKeys(keys);
    sb.appendSelected(state.searcharea);
    com_game->clear();

    if (refuseWhileSpeedTesting())
        return;
    sb.resetHighlight();
    fillView(AreaTxt2->currentText(), linenametxt->text());
    IPAddrTxt->setCurrentIndex(keys.isEmpty() ? -1 : 0);
    if (m_lines->rowCount() > 0) {
        vt1->setCurrentIndex(m_lines->index(0, 0));
        // The box holds all keys of the area while the view is filled through the search text, so
        // row 0 may be, say, the fifth entry. It is therefore matched by name and not by position.
        const int item = IPAddrTxt->findText(m_lines->record(0).name, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (item >= 0)
            IPAddrTxt->setCurrentIndex(item);
    }
}

} // namespace nivora
