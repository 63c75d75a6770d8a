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
//
// Keys and values are kept as UTF-8 in one block, with a small index: a line
// list of 21 areas of 9999 lines takes about the size of its text, where a
// string and a hash node for every key and value took seven times as much.
// (A lone UTF-16 surrogate reads back as U+FFFD.)
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <memory>

namespace nivora {

class IniDocument
{
public:
    IniDocument() = default;
    static IniDocument parse(QStringView text);

    bool isEmpty() const { return !m_data || m_data->sections.isEmpty(); }
    QStringList sections() const;
    bool hasSection(QStringView section) const;
    // Keys of a section in document order; empty for an unknown section.
    QStringList keys(QStringView section) const;
    // Calls `f` with each value of a section, in the order of keys(), and
    // the key's position there, until `f` returns false. The view holds
    // only during the call (one buffer serves every value).
    void forEachValue(QStringView section, const std::function<bool(qsizetype, QStringView)> &f) const;
    // The value of a key, or `fallback` when the section or key is missing.
    QString value(QStringView section, QStringView key, const QString &fallback = {}) const;

    // Whether both are copies of one parsed document (copies share their
    // data; a document parsed again never does while this one lives).
    bool isSameDocument(const IniDocument &other) const { return m_data == other.m_data; }

private:
    // A line "key=value\n" in `Data::text`: a key holds no '=' and a value
    // no line end, so the line tells where each ends.
    struct Entry
    {
        quint32 offset;
        quint32 hash; // of the folded key
    };
    struct Span
    {
        QByteArrayView key;
        QByteArrayView value;
    };
    struct Section
    {
        QString name;
        QList<Entry> entries; // in document order
        QList<quint32> table; // positions in `entries` by hash (see parse())
    };
    struct Data
    {
        QByteArray text;
        QList<Section> sections;
        QHash<QString, qsizetype> index; // folded section name -> position
    };
    const Section *find(QStringView section) const;
    // The entry of a key; `hash` is that of its folded form.
    static const Entry *findEntry(const Data &data, const Section &section, QStringView key, quint32 hash);
    static Span spanOf(const Data &data, const Entry &e);

    std::shared_ptr<const Data> m_data;
};

} // namespace nivora
