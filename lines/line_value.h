// SPDX-License-Identifier: MIT
// The value of one line in the line-list document, and the look-up the view
// fill, the latency test and the connect code share.
#pragma once

#include "ini_document.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace nivora {

// A line value is "address,online rate,mode 2,kind[,unused]". It is cut like
// every backend reply: an empty piece before a comma is dropped, the piece
// after the last comma always counts, and only the first five fields are
// read, so a field may shift left when the value holds adjacent commas.
struct LineFields
{
    QString address;    // encoded with the line-address codec
    QString onlinerate;
    QString mode2;      // decimal integer; 1 = the line accepts mode 2
    QString kind;       // decimal text, the dial credential form
    QString unused;

    static LineFields split(QStringView value);
    // Every field empty: the line is missing or its value is empty.
    bool isEmpty() const
    {
        return address.isEmpty() && onlinerate.isEmpty() && mode2.isEmpty() && kind.isEmpty() && unused.isEmpty();
    }
};

// The fields of line `name` in `area`; all empty when either is missing or
// the value is empty. Area and line names match without regard to case.
LineFields lineLookup(const IniDocument &doc, QStringView area, QStringView name);

// A decimal integer as the document and the view write them: optional sign,
// digits, surrounding blanks allowed, 32-bit range. Anything else (empty
// text, "NA", "1.5", "0x1") is not a number.
std::optional<int> decimalInteger(QStringView text);

// The mode-2 column text: "yes" / "-" in English, "支持" / "不支持" in
// Simplified Chinese, converted for Traditional.
QString mode2Text(int langindex, bool supported);

} // namespace nivora
