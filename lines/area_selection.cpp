// SPDX-License-Identifier: MIT
#include "area_selection.h"

#include "ini_document.h"
#include "settings_store.h"

namespace nivora {

namespace {

// Turns stored selection texts into checked list indexes and keeps the entries of the area bar.
// Both restore functions end in the same code, one after reading the texts from the store; an
// index outside its list becomes -1 here.
int indexOrNone(int index, qsizetype count) { return index >= 0 && index < count ? index : -1; }

} // namespace

RememberedSelection restoreSelection(const IniDocument &doc, const QString &storedArea, const QString &storedLine)
{
    RememberedSelection selection;
    guarded([&] {
        const QStringList areas = doc.sections();
        selection.areaIndex = indexOrNone(storedIndexOrZero(storedArea), areas.size());
        // An area out of range gives an empty list, not nullopt, so the combo is emptied; the line
        // index then finds a count of 0 and becomes -1.
        selection.lineKeys = selection.areaIndex >= 0 ? doc.keys(areas[selection.areaIndex]) : QStringList();
        selection.lineIndex = indexOrNone(storedIndexOrZero(storedLine), selection.lineKeys->size());
    });
    return selection;
}

RememberedSelection restoreSelection(const IniDocument &doc, const MachineSettings &store)
{
    QString area;
    QString line;
    if (!guarded([&] {
            area = store.read(QString::fromUtf16(machinevalue::AREACombobox2));
            line = store.read(QString::fromUtf16(machinevalue::IPCombobox2));
        }))
        return {};
    return restoreSelection(doc, area, line);
}

void AreaBar::rebuild(const QStringList &areas)
{
    m_captions = areas;
    m_areas = int(areas.size());
    m_zz = m_xz = areas.isEmpty() ? -1 : 0;
    m_shown = false;
}

bool AreaBar::appendSelected(int areaIndex)
{
    // The duplicate names the area at that index among the areas the bar
    // was rebuilt with, not among entries appended since.
    if (areaIndex < 0 || areaIndex >= m_areas)
        return false;
    m_captions.append(m_captions[areaIndex]);
    // With 3 areas, appending area 1 makes entry 3 current; appending again makes entry 4, while
    // `m_areas` stays 3.
    m_zz = m_xz = int(m_captions.size()) - 1;
    return true;
}

void AreaBar::highlight(int entry)
{
    if (entry < 0 || entry >= m_captions.size())
        return;
    m_xz = entry;
    m_shown = true;
}

} // namespace nivora
