// SPDX-License-Identifier: MIT
// Every fixed text of the program is written as a pair of literals, English
// and Simplified Chinese, and shown in the language of `langindex`:
//   2           English
//   3           the Simplified literal converted to Traditional characters
//   otherwise   the Simplified literal
// Texts from the user or the backend are never converted.
#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace nivora {

inline constexpr int LangSimplified = 1;
inline constexpr int LangEnglish = 2;
inline constexpr int LangTraditional = 3;

QString textFor(int langindex, QStringView english, QStringView simplified);

// The same, for the language of the session.
QString txt(QStringView english, QStringView simplified);

// While it lives, txt() speaks `langindex` instead of the session's language
// (a failure reported to scripts in English beside the interface's
// language). On the user-interface thread only, around code that makes
// texts and processes no events.
class LanguageOverride
{
public:
    explicit LanguageOverride(int langindex);
    ~LanguageOverride();
    LanguageOverride(const LanguageOverride &) = delete;
    LanguageOverride &operator=(const LanguageOverride &) = delete;

private:
    int m_saved;
};

// What `make` returns when made in `langindex`.
template <class Make>
auto withLanguage(int langindex, Make &&make)
{
    const LanguageOverride language(langindex);
    return make();
}

// Entries of the language box, in order: 0 Simplified, 1 English, 2 Traditional.
int langIndexForEntry(int entry);

// What a stored `savelang` value asks of the login window.
struct SavedLanguage
{
    enum Kind {
        Absent,     // nothing stored: select entry 0, apply nothing
        Entry,      // select `entry` and apply it
        OutOfRange, // a number outside 0..2: no entry selected, nothing applied
        NotANumber, // ignored: nothing selected or applied
    };
    Kind kind = Absent;
    int entry = -1;
};
SavedLanguage parseSavedLanguage(const QString &stored);

} // namespace nivora
