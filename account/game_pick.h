// SPDX-License-Identifier: MIT
// The game a game page picked, read from the address its link navigated to:
//   ...#WebGameJqId=ID#name=NAME#area=AREA#class=CLASS
// The marker may be in any letter case; only the position of a part counts,
// not its key; values are taken as they stand (no percent-decoding).
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace nivora {

struct GamePick
{
    // id, name, area and class, in that order, as far as the address had
    // them: a part that is missing (or has no value) ends the list.
    QStringList values;

    bool complete() const { return values.size() == 4; }
    QString id() const { return values.value(0); }
    QString name() const { return values.value(1); }
    QString area() const { return values.value(2); }
    QString gameClass() const { return values.value(3); }
};

// Nothing when the address does not name a pick (no marker).
std::optional<GamePick> readGamePick(const QString &address);

// A text cut into items the way a delimited list reads it: at `delimiter`,
// and also at blanks and control characters; an item in double quotes is
// taken without them (a doubled quote inside stands for one); a delimiter
// at the very end gives an empty last item.
QStringList delimitedItems(const QString &text, QChar delimiter);

} // namespace nivora
