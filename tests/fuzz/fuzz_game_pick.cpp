// SPDX-License-Identifier: MIT
// The game a game page picked, read from the address its link navigated
// to: the bytes taken as the link's encoded address (what the embedded
// browser hands over, shown as text the way the game window reads it) and
// as plain text; and the delimited-list reader under it, with the
// delimiters the pick uses.
//
// Properties: a pick is found exactly when the marker is there, and holds
// at most four values; list items never hold the delimiter unless they
// were quoted.
#include "fuzz_support.h"

#include "game_pick.h"

#include <QUrl>

using namespace nivora;
using namespace Qt::StringLiterals;

namespace {

void checkPick(const QString &address)
{
    const auto pick = readGamePick(address);
    FUZZ_CHECK(pick.has_value() == address.contains(u"WebGameJqId"_s, Qt::CaseInsensitive));
    if (pick) {
        FUZZ_CHECK(pick->values.size() <= 4);
        FUZZ_CHECK(pick->complete() == (pick->values.size() == 4));
    }
}

void checkItems(const QString &text, QChar delimiter)
{
    const QStringList items = delimitedItems(text, delimiter);
    if (!text.contains(u'"'))
        for (const QString &item : items)
            FUZZ_CHECK(!item.contains(delimiter));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = fuzz::bytesOf(data, size);
    const QString text = QString::fromUtf8(bytes);
    checkPick(text);
    checkPick(QUrl::fromEncoded(bytes).toString());
    checkPick(QUrl(text).toString());
    for (QChar delimiter : {QChar(u'#'), QChar(u'='), QChar(u',')})
        checkItems(text, delimiter);
    return 0;
}
