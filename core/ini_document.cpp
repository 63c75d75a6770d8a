// SPDX-License-Identifier: MIT
#include "ini_document.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <QVarLengthArray>

#include <algorithm>
#include <cstring>
#include <numeric>

namespace nivora {

namespace {

// Parses INI text into one UTF-8 block of "key=value" lines, with a small entry for each key that
// holds the line's offset and the hash of the folded key. parse() finds repeated keys through a
// temporary hash table in each section, then turns that table into positions sorted by hash. A
// look-up goes from find() to findEntry(), which compares stored bytes through sameKey() and
// spanOf(). parse() and value() must hash the same folded form, or stored keys are no longer
// found. Once parsed, the data is constant and shared by copies of the document.
QString fold(QStringView s) { return s.toString().toCaseFolded(); }

// Appends `s` as UTF-8.
void appendUtf8(QByteArray &out, QStringEncoder &encoder, QStringView s)
{
    const qsizetype start = out.size();
    // Room grows at least twofold, so many small appends do not copy the whole block each time.
    // requiredSpace() is an upper bound; the last resize cuts off what the encoder did not use.
    if (out.capacity() < start + encoder.requiredSpace(s.size()))
        out.reserve(std::max(out.capacity() * 2, start + encoder.requiredSpace(s.size())));
    out.resize(start + encoder.requiredSpace(s.size()));
    char *end = encoder.appendToBuffer(out.data() + start, s);
    out.resize(end - out.constData());
}

// Whether the UTF-8 bytes `stored` and `key` are the same text without
// regard to case (case folding, as QString::toCaseFolded does), without
// making a string of the stored one.
bool sameKey(QByteArrayView stored, QStringView key)
{
    const auto *p = reinterpret_cast<const uchar *>(stored.data());
    const uchar *end = p + stored.size();
    qsizetype i = 0;
    while (p < end) {
        char32_t c = *p;
        // The lead byte tells how many bytes follow. For e7 ba bf, `extra` is 2 and the lead
        // leaves 7; adding six bits from each following byte gives 0x1fa, then 0x7ebf.
        int extra = c < 0x80 ? 0 : c < 0xe0 ? 1 : c < 0xf0 ? 2 : 3;
        c &= extra == 0 ? 0x7f : extra == 1 ? 0x1f : extra == 2 ? 0x0f : 0x07;
        // A sequence cut off by the end of the bytes counts as no match, so the loop below does
        // not read past them.
        if (end - p <= extra)
            return false;
        for (int k = 1; k <= extra; ++k)
            c = (c << 6) | (p[k] & 0x3f);
        p += extra + 1;
        if (i >= key.size())
            return false;
        char32_t k = key[i].unicode();
        ++i;
        if (QChar::isHighSurrogate(k) && i < key.size() && key[i].isLowSurrogate())
            k = QChar::surrogateToUcs4(char16_t(k), key[i++].unicode());
        else if (QChar::isSurrogate(k))
            k = 0xfffd; // as UTF-8 keeps a lone surrogate
        if (c != k && QChar::toCaseFolded(c) != QChar::toCaseFolded(k))
            return false;
    }
    // The key must be used up as well, or a stored "ab" would match the key "abc".
    return i == key.size();
}

// UTF-8 as a string of its own length (QString::fromUtf8 keeps room for
// three times the Chinese text it holds).
QString fromUtf8(QByteArrayView bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    QVarLengthArray<QChar, 256> buffer(utf8.requiredSpace(bytes.size()));
    const QChar *end = utf8.appendToBuffer(buffer.data(), bytes);
    return QString(buffer.constData(), end - buffer.constData());
}

// Puts entry `position`, of `hash`, in the first free slot from its own.
void place(QList<quint32> &table, quint32 hash, qsizetype position)
{
    const quint32 mask = quint32(table.size() - 1);
    quint32 at = hash & mask;
    // The search ends because parse() keeps at least half of the slots free. The mask works as a
    // remainder only while the table's size is a power of two.
    while (table[at])
        at = (at + 1) & mask;
    table[at] = quint32(position + 1);
}

} // namespace

IniDocument IniDocument::parse(QStringView text)
{
    auto data = std::make_shared<Data>();
    // While parsing, a section's `table` is an open-addressing table of its
    // entries (position + 1, 0 when free; a power of two, at least twice the
    // entries), to find a repeated key; once parsed, the positions sorted by
    // hash (a quarter of the room).
    auto seen = [&data](const Section &section, QStringView key, quint32 hash) {
        // A section without keys has no table yet, and a mask made from size 0 would lead outside
        // it.
        if (section.table.isEmpty())
            return false;
        const quint32 mask = quint32(section.table.size() - 1);
        for (quint32 at = hash & mask; section.table[at]; at = (at + 1) & mask) {
            const Entry &e = section.entries[section.table[at] - 1];
            // The hash is compared first, so the stored line is only cut up and read for a likely
            // match.
            if (e.hash == hash && sameKey(spanOf(*data, e).key, key))
                return true;
        }
        return false;
    };
    QStringEncoder utf8(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
    Section *current = nullptr;
    qsizetype pos = 0;
    const qsizetype size = text.size();
    while (pos < size) {
        qsizetype end = pos;
        while (end < size && text[end] != u'\n' && text[end] != u'\r')
            ++end;
        const QStringView line = text.mid(pos, end - pos).trimmed();
        // Steps over one line-end character. With "\r\n" the second one yields an empty line,
        // which is skipped.
        pos = end + 1;

        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']') && line.size() >= 2) {
            const QString name = line.mid(1, line.size() - 2).trimmed().toString();
            const QString key = fold(name);
            auto it = data->index.constFind(key);
            if (it != data->index.constEnd()) {
                current = &data->sections[*it];
            } else {
                data->index.insert(key, data->sections.size());
                data->sections.append(Section{name, {}, {}});
                // Taken after the append, which may move the sections and leave an older pointer
                // dangling.
                current = &data->sections.last();
            }
            continue;
        }
        if (!current)
            continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            continue;
        const QStringView key = line.left(eq).trimmed();
        const quint32 hash = quint32(qHash(fold(key)));
        if (seen(*current, key, hash))
            continue;
        // The offset is read before the key is appended, so it marks where this line starts.
        const Entry e{quint32(data->text.size()), hash};
        appendUtf8(data->text, utf8, key);
        data->text.append('=');
        appendUtf8(data->text, utf8, line.mid(eq + 1).trimmed());
        data->text.append('\n');
        current->entries.append(e);
        const qsizetype n = current->entries.size();
        // The first key makes 8 slots and the fifth makes 16, as 8 is less than 2 * 5. After
        // growing, the mask differs, so each entry is placed again; otherwise only the new one is.
        if (current->table.size() < 2 * n) {
            current->table.fill(0, std::max<qsizetype>(8, current->table.size() * 2));
            for (qsizetype i = 0; i < n; ++i)
                place(current->table, current->entries[i].hash, i);
        } else {
            place(current->table, hash, n - 1);
        }
    }
    data->text.squeeze();
    for (Section &s : data->sections) {
        s.entries.squeeze();
        // From here the table changes its meaning: it shrinks to one element for each entry,
        // holding plain positions from 0 without the added 1. place() and seen() must not be used
        // on it any more.
        s.table.resize(s.entries.size());
        std::iota(s.table.begin(), s.table.end(), 0u);
        // The order among equal hashes does not matter, since findEntry() compares the key of each
        // of them.
        std::sort(s.table.begin(), s.table.end(),
                  [&s](quint32 a, quint32 b) { return s.entries[a].hash < s.entries[b].hash; });
        s.table.squeeze();
    }
    IniDocument doc;
    doc.m_data = std::move(data);
    return doc;
}

QStringList IniDocument::sections() const
{
    QStringList names;
    if (!m_data)
        return names;
    names.reserve(m_data->sections.size());
    for (const Section &s : m_data->sections)
        names.append(s.name);
    return names;
}

bool IniDocument::hasSection(QStringView section) const { return find(section) != nullptr; }

QStringList IniDocument::keys(QStringView section) const
{
    QStringList names;
    if (const Section *s = find(section)) {
        names.reserve(s->entries.size());
        for (const Entry &e : s->entries)
            names.append(fromUtf8(spanOf(*m_data, e).key));
    }
    return names;
}

void IniDocument::forEachValue(QStringView section, const std::function<bool(qsizetype, QStringView)> &f) const
{
    const Section *s = find(section);
    if (!s)
        return;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    QString buffer;
    for (qsizetype i = 0; i < s->entries.size(); ++i) {
        const Entry &e = s->entries[i];
        const QByteArrayView bytes = spanOf(*m_data, e).value;
        // Sized to the decoder's upper bound, so the view handed to `f` ends where decoding ended
        // and not at the buffer's end.
        buffer.resize(utf8.requiredSpace(bytes.size()));
        const QChar *end = utf8.appendToBuffer(buffer.data(), bytes);
        if (!f(i, QStringView(buffer.constData(), end - buffer.constData())))
            return;
    }
}

QString IniDocument::value(QStringView section, QStringView key, const QString &fallback) const
{
    const Section *s = find(section);
    const Entry *e = s ? findEntry(*m_data, *s, key, quint32(qHash(fold(key)))) : nullptr;
    if (!e)
        return fallback;
    return fromUtf8(spanOf(*m_data, *e).value);
}

const IniDocument::Section *IniDocument::find(QStringView section) const
{
    if (!m_data)
        return nullptr;
    auto it = m_data->index.constFind(fold(section));
    return it == m_data->index.constEnd() ? nullptr : &m_data->sections[*it];
}

// Cuts the line at the entry's offset at its first '=' and at the next line end. Both are found
// because parse() writes them for each entry and splits at the first '=' itself: "a=b=c" gives the
// key "a" and the value "b=c".
IniDocument::Span IniDocument::spanOf(const Data &data, const Entry &e)
{
    const char *key = data.text.constData() + e.offset;
    const char *end = data.text.constData() + data.text.size();
    const char *eq = static_cast<const char *>(std::memchr(key, '=', end - key));
    const char *value = eq + 1;
    const char *lineEnd = static_cast<const char *>(std::memchr(value, '\n', end - value));
    return {QByteArrayView(key, eq - key), QByteArrayView(value, lineEnd - value)};
}

const IniDocument::Entry *IniDocument::findEntry(const Data &data, const Section &section, QStringView key,
                                                 quint32 hash)
{
    // Finds the first entry whose hash is not below the wanted one. The loop then walks the run of
    // equal hashes, since different keys can share one.
    auto at = std::lower_bound(section.table.cbegin(), section.table.cend(), hash,
                               [&section](quint32 position, quint32 h) { return section.entries[position].hash < h; });
    for (; at != section.table.cend() && section.entries[*at].hash == hash; ++at) {
        const Entry &e = section.entries[*at];
        if (sameKey(spanOf(data, e).key, key))
            return &e;
    }
    return nullptr;
}

} // namespace nivora
