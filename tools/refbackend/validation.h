// SPDX-License-Identifier: MIT
// Checks shared by the data loader and the request handlers.
#pragma once

#include <QString>
#include <QStringView>

namespace nivora::refbackend {

// Four decimal numbers 0-255 separated by dots, no leading zeros or blanks.
bool isDottedQuad(QStringView text);

// Letters, digits, '-' and '.', at most 253 characters, labels not starting
// or ending with '-'.
bool isHostName(QStringView text);

// True when the text holds a control character (C0, DEL, C1) or a
// replacement character left by undecodable input.
bool hasControlChars(QStringView text);

// Printable ASCII (0x21-0x7e), 1..maxLength characters, none of `forbidden`.
bool isPrintableAscii(QStringView text, qsizetype maxLength, QStringView forbidden = {});

// ASCII letters and digits only, 1..maxLength characters.
bool isAlnum(QStringView text, qsizetype maxLength);

// Decimal digits only, 1..maxLength characters.
bool isDigits(QStringView text, qsizetype maxLength);

} // namespace nivora::refbackend
