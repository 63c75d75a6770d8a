// SPDX-License-Identifier: MIT
// The INI document the line list and the route list arrive as. The bytes are
// read twice: as the backend's GBK (how replies are decoded) and as UTF-8
// (how the reference backend reads its data files).
//
// Properties: every listed section and key can be looked up again, names
// are unique without regard to case, and the document written back in its
// plain form parses to the same listing.
#include "fuzz_support.h"

#include "http.h"
#include "ini_document.h"

#include <QSet>

using nivora::IniDocument;
using namespace Qt::StringLiterals;

namespace {

// Sections, keys and values in document order, as one list of texts.
QStringList listing(const IniDocument &doc)
{
    QStringList out;
    for (const QString &section : doc.sections()) {
        out << u"["_s + section + u"]"_s;
        for (const QString &key : doc.keys(section))
            out << key << doc.value(section, key);
    }
    return out;
}

// The document in the plainest form its reading rules accept.
QString written(const IniDocument &doc)
{
    QString text;
    for (const QString &section : doc.sections()) {
        text += u"["_s + section + u"]\n"_s;
        for (const QString &key : doc.keys(section))
            text += key + u'=' + doc.value(section, key) + u'\n';
    }
    return text;
}

void check(const QString &text)
{
    const IniDocument doc = IniDocument::parse(text);
    const QString missing = u"\x1f-missing-\x1f"_s;
    QSet<QString> sectionNames;
    for (const QString &section : doc.sections()) {
        FUZZ_CHECK(doc.hasSection(section));
        sectionNames.insert(section.toCaseFolded());
        QSet<QString> keyNames;
        for (const QString &key : doc.keys(section)) {
            FUZZ_CHECK(doc.value(section, key, missing) != missing);
            keyNames.insert(key.toCaseFolded());
        }
        FUZZ_CHECK(keyNames.size() == doc.keys(section).size());
    }
    FUZZ_CHECK(sectionNames.size() == doc.sections().size());
    FUZZ_CHECK(doc.isEmpty() == doc.sections().isEmpty());

    const IniDocument again = IniDocument::parse(written(doc));
    FUZZ_CHECK(listing(again) == listing(doc));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = fuzz::bytesOf(data, size);
    check(nivora::decodeGbk(bytes));
    check(QString::fromUtf8(bytes));
    return 0;
}
