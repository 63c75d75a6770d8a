// SPDX-License-Identifier: MIT
#include "language.h"

#include "session_state.h"
#include "traditional.h"

namespace nivora {

// Picks one of a text's two literals by language number, and txt() does so with the number held in
// the session state. LanguageOverride replaces that shared number and puts the old one back when
// destroyed, so nested overrides unwind in order. The last two functions deal with the language
// box, whose entries count from 0 and are not language numbers.
QString textFor(int langindex, QStringView english, QStringView simplified)
{
    switch (langindex) {
    case LangEnglish:
        return english.toString();
    case LangTraditional:
        return toTraditional(simplified);
    default:
        return simplified.toString();
    }
}

QString txt(QStringView english, QStringView simplified)
{
    return textFor(SessionState::instance().langindex, english, simplified);
}

LanguageOverride::LanguageOverride(int langindex)
    : m_saved(SessionState::instance().langindex)
{
    SessionState::instance().langindex = langindex;
}

LanguageOverride::~LanguageOverride() { SessionState::instance().langindex = m_saved; }

int langIndexForEntry(int entry)
{
    switch (entry) {
    case 1:
        return LangEnglish;
    case 2:
        return LangTraditional;
    default:
        return LangSimplified;
    }
}

SavedLanguage parseSavedLanguage(const QString &stored)
{
    // Tested before toInt(), which fails on an empty string too and would turn Absent into
    // NotANumber.
    if (stored.isEmpty())
        return {};
    bool ok = false;
    const int n = stored.toInt(&ok);
    if (!ok)
        return {SavedLanguage::NotANumber, -1};
    if (n < 0 || n > 2)
        return {SavedLanguage::OutOfRange, -1};
    return {SavedLanguage::Entry, n};
}

} // namespace nivora
