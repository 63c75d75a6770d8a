// SPDX-License-Identifier: MIT
#include "game_pick.h"

namespace nivora {

namespace {

// Cuts a navigated address into items and takes up to four values from it. readGamePick uses
// delimitedItems twice, with '#' on the whole address and then with '=' on each part, where the
// second item is the value. The blank test covers U+0001 to U+0020 and leaves out the null
// character, which ends the list when it stands outside quotes.
bool isBlank(QChar c) { return c.unicode() >= 1 && c.unicode() <= u' '; }

} // namespace

QStringList delimitedItems(const QString &text, QChar delimiter)
{
    QStringList items;
    const qsizetype n = text.size();
    qsizetype i = 0;
    auto skipBlanks = [&] {
        while (i < n && isBlank(text[i]))
            ++i;
    };
    skipBlanks();
    while (i < n && text[i] != QChar()) {
        QString item;
        if (text[i] == u'"') {
            ++i;
            while (i < n) {
                if (text[i] == u'"') {
                    if (i + 1 < n && text[i + 1] == u'"') {
                        item += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += text[i++];
            }
        } else {
            const qsizetype start = i;
            while (i < n && !isBlank(text[i]) && text[i] != delimiter && text[i] != QChar())
                ++i;
            item = text.mid(start, i - start);
        }
        items.append(item);
        skipBlanks();
        if (i < n && text[i] == delimiter) {
            // Only a delimiter in the very last place needs this: "a#" gives "a" and an empty
            // item. In "a##b" the empty middle item comes from the next turn of the loop, whose
            // unquoted scan stops at once.
            if (i + 1 >= n)
                items.append(QString());
            ++i;
            skipBlanks();
        }
    }
    return items;
}

std::optional<GamePick> readGamePick(const QString &address)
{
    if (!address.contains(QStringLiteral("WebGameJqId"), Qt::CaseInsensitive))
        return std::nullopt;
    const QStringList parts = delimitedItems(address, u'#');
    GamePick pick;
    // The first part is the page's own address; the next four carry the values.
    for (qsizetype p = 1; p <= 4; ++p) {
        if (p >= parts.size())
            break;
        const QStringList keyValue = delimitedItems(parts[p], u'=');
        // Stops instead of skipping, because values are known by position: with
        // "#WebGameJqId=7#name#area=3" only 7 is kept, and 3 can't slip into the name's place.
        if (keyValue.size() < 2)
            break;
        pick.values.append(keyValue[1]);
    }
    return pick;
}

} // namespace nivora
