// SPDX-License-Identifier: MIT
// An INI document held in memory: the line list and the route list arrive in
// this form. Reading rules:
//  - every line is trimmed; empty lines and lines starting with ';' are skipped;
//  - "[name]" starts a section (name trimmed); lines before the first section
//    are skipped;
//  - inside a section, the first '=' splits key and value (both trimmed); a
//    line without '=' is skipped;
//  - section names and keys match without regard to case; sections keep
//    document order and keys keep their order within a section;
//  - a repeated section continues the earlier one; a repeated key keeps its
//    first value.
// Any text parses; nothing in it can make parsing fail.
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace nivora {

class IniDocument
{
public:
    IniDocument() = default;
    static IniDocument parse(QStringView text);

    bool isEmpty() const { return m_sections.isEmpty(); }
    QStringList sections() const;
    bool hasSection(QStringView section) const;
    // Keys of a section in document order; empty for an unknown section.
    QStringList keys(QStringView section) const;
    // The value of a key, or `fallback` when the section or key is missing.
    QString value(QStringView section, QStringView key, const QString &fallback = {}) const;
    // The values of a section in document order, beside keys(): a long
    // section read whole without a look-up per key.
    QStringList values(QStringView section) const;

    // Whether both are copies of one parsed document (copies share their
    // data; a document parsed again never does while this one lives).
    bool isSameDocument(const IniDocument &other) const
    {
        return m_sections.constData() == other.m_sections.constData();
    }

private:
    struct Section
    {
        QString name;
        QList<std::pair<QString, QString>> entries;
        QHash<QString, qsizetype> index; // folded key -> entry position
    };
    const Section *find(QStringView section) const;

    QList<Section> m_sections;
    QHash<QString, qsizetype> m_index; // folded section name -> position
};

} // namespace nivora
