// SPDX-License-Identifier: MIT
// The area and line chosen when the area list is rebuilt, and the hidden
// area bar whose entries fill the view.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace nivora {

class IniDocument;
class MachineSettings;

// Where the area combo and the line combo stand after the remembered
// selection has been restored.
struct RememberedSelection
{
    int areaIndex = -1; // -1: no area selected
    // The line combo's new items (the keys of the selected area, empty when
    // no area is selected); nullopt: leave the combo's items as they are.
    std::optional<QStringList> lineKeys;
    int lineIndex = -1; // -1: no line selected
};

// Restores the selection from the stored "AREACombobox2" and "IPCombobox2"
// texts. Absent, empty and "-1" mean index 0; an index outside the list
// selects nothing; a text that is not a number ends the restoring there,
// keeping what was chosen before it (a bad area index: nothing at all; a bad
// line index: the area and its keys, no line).
RememberedSelection restoreSelection(const IniDocument &doc, const QString &storedArea, const QString &storedLine);

// The same, reading both texts from the machine store. A store that cannot
// be read gives no selection at all.
RememberedSelection restoreSelection(const IniDocument &doc, const MachineSettings &store);

// The hidden bar of area entries. rebuild() makes one entry per area; the
// first is the entry start-up activates (`_zz`) and the highlighted one
// (`_XZ`). appendSelected() adds a duplicate of the selected area at the end,
// which then becomes both.
class AreaBar
{
public:
    void rebuild(const QStringList &areas);
    // False (and nothing appended) when `areaIndex` names no area: the
    // caller falls back to the first area.
    bool appendSelected(int areaIndex);
    void clear() { rebuild({}); }

    int count() const { return int(m_captions.size()); }
    QString caption(int entry) const { return m_captions.value(entry); }
    int startEntry() const { return m_zz; }   // -1 when the bar is empty
    int highlighted() const { return m_xz; }  // -1 when the bar is empty
    // The highlighted entry is painted green and bold only after a click.
    bool highlightShown() const { return m_shown; }

    // A fill resets the highlighted caption to normal.
    void resetHighlight() { m_shown = false; }
    // areaitemClick: the clicked entry becomes the highlighted one, shown.
    void highlight(int entry);

private:
    QStringList m_captions;
    int m_areas = 0; // entries made by rebuild(), before any duplicate
    int m_zz = -1;
    int m_xz = -1;
    bool m_shown = false;
};

} // namespace nivora
