// SPDX-License-Identifier: MIT
#include "ini_document.h"

namespace nivora {

namespace {

QString fold(QStringView s) { return s.toString().toCaseFolded(); }

} // namespace

IniDocument IniDocument::parse(QStringView text)
{
    IniDocument doc;
    Section *current = nullptr;
    qsizetype pos = 0;
    const qsizetype size = text.size();
    while (pos < size) {
        qsizetype end = pos;
        while (end < size && text[end] != u'\n' && text[end] != u'\r')
            ++end;
        const QStringView line = text.mid(pos, end - pos).trimmed();
        pos = end + 1;

        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']') && line.size() >= 2) {
            const QString name = line.mid(1, line.size() - 2).trimmed().toString();
            const QString key = fold(name);
            auto it = doc.m_index.constFind(key);
            if (it != doc.m_index.constEnd()) {
                current = &doc.m_sections[*it];
            } else {
                doc.m_index.insert(key, doc.m_sections.size());
                doc.m_sections.append(Section{name, {}, {}});
                current = &doc.m_sections.last();
            }
            continue;
        }
        if (!current)
            continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            continue;
        const QString key = line.left(eq).trimmed().toString();
        const QString folded = fold(key);
        if (current->index.contains(folded))
            continue;
        current->index.insert(folded, current->entries.size());
        current->entries.append({key, line.mid(eq + 1).trimmed().toString()});
    }
    return doc;
}

QStringList IniDocument::sections() const
{
    QStringList names;
    names.reserve(m_sections.size());
    for (const Section &s : m_sections)
        names.append(s.name);
    return names;
}

bool IniDocument::hasSection(QStringView section) const { return find(section) != nullptr; }

QStringList IniDocument::keys(QStringView section) const
{
    QStringList names;
    if (const Section *s = find(section)) {
        names.reserve(s->entries.size());
        for (const auto &entry : s->entries)
            names.append(entry.first);
    }
    return names;
}

QStringList IniDocument::values(QStringView section) const
{
    QStringList list;
    if (const Section *s = find(section)) {
        list.reserve(s->entries.size());
        for (const auto &entry : s->entries)
            list.append(entry.second);
    }
    return list;
}

QString IniDocument::value(QStringView section, QStringView key, const QString &fallback) const
{
    const Section *s = find(section);
    if (!s)
        return fallback;
    auto it = s->index.constFind(fold(key));
    return it == s->index.constEnd() ? fallback : s->entries[*it].second;
}

const IniDocument::Section *IniDocument::find(QStringView section) const
{
    auto it = m_index.constFind(fold(section));
    return it == m_index.constEnd() ? nullptr : &m_sections[*it];
}

} // namespace nivora
