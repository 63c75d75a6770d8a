// SPDX-License-Identifier: MIT
// The line list the backend sends: the reply body decoded and parsed as the
// login does, each area filled into the line view's model (cutting every
// line value into its fields and decoding the server address), then sorted
// by every column both ways.
//
// Properties: a fill keeps the lines whose values are not empty, in
// document order, up to the first line whose mode-2 field is no number;
// after a sort the rows stand in order; a reference taken before a sort
// finds its line after it (unless it is the null ref, which names none).
#include "fuzz_support.h"

#include "http.h"
#include "ini_document.h"
#include "language.h"
#include "line_columns.h"
#include "line_compare.h"
#include "line_list_model.h"
#include "line_value.h"

using namespace nivora;

namespace {

// At most this many areas are filled per input.
constexpr int MaxAreas = 8;

// How many rows a fill of `area` must give.
int expectedRows(const IniDocument &doc, const QString &area)
{
    int rows = 0;
    for (const QString &key : doc.keys(area)) {
        const QString value = doc.value(area, key);
        if (value.isEmpty())
            continue;
        if (!decimalInteger(lineLookup(doc, area, key).mode2))
            break;
        ++rows;
    }
    return rows;
}

void checkSorted(const LineListModel &model, int column, Qt::SortOrder order)
{
    for (int i = 0; i + 1 < model.rowCount(); ++i) {
        const ps &a = model.record(i);
        const ps &b = model.record(i + 1);
        // Each row is not greater than the next one in the sort's direction.
        if (order == Qt::AscendingOrder)
            FUZZ_CHECK(compareNodes(a, b, column, Qt::AscendingOrder) == -1);
        else
            FUZZ_CHECK(compareNodes(b, a, column, Qt::AscendingOrder) == -1);
    }
}

void checkArea(LineListModel &model, const IniDocument &doc, const QString &area)
{
    const LineFillResult result = model.fill(doc, area, LangEnglish);
    FUZZ_CHECK(result.areaFound);
    FUZZ_CHECK(result.keys == doc.keys(area));
    FUZZ_CHECK(model.rowCount() == expectedRows(doc, area));
    if (result.conversionError)
        FUZZ_CHECK(result.keys.contains(result.errorLine)
                   && !decimalInteger(lineLookup(doc, area, result.errorLine).mode2));

    // Delays from the document's online rates give the delay column keys
    // that are numbers and keys that are not.
    for (int row = 0; row < model.rowCount(); ++row)
        model.setDelay(row, model.record(row).onlinerate);

    QList<LineRef> refs;
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row) {
        refs << model.refAt(row);
        names << model.record(row).name;
    }
    for (int column = 0; column < LineColumnCount; ++column) {
        for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            model.sort(column, order);
            checkSorted(model, column, order);
            for (qsizetype i = 0; i < refs.size(); ++i) {
                const int row = model.rowOf(refs[i]);
                // A line with no name in an area with no name gives the
                // null ref, which names no line.
                if (refs[i].isNull())
                    FUZZ_CHECK(row == -1);
                else
                    FUZZ_CHECK(row >= 0 && model.record(row).name == names[i]);
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const IniDocument doc = IniDocument::parse(decodeGbk(fuzz::bytesOf(data, size)));
    LineListModel model;
    const QStringList areas = doc.sections();
    for (qsizetype i = 0; i < qMin<qsizetype>(areas.size(), MaxAreas); ++i)
        checkArea(model, doc, areas[i]);
    return 0;
}
