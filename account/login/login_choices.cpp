// SPDX-License-Identifier: MIT
#include "login_choices.h"

#include "language.h"
#include "settings_store.h"

namespace nivora {

void storeLoginChoices(const LoginBoxes &boxes)
{
    guarded([&] {
        UserSettings store;
        store.writeBool(UserValue::savepassword, boxes.rememberPassword);
        store.writeBool(UserValue::saveautodial, boxes.autoRedial);
        store.writeText(UserValue::savelang, QString::number(boxes.languageEntry));
        if (boxes.rememberPassword) {
            store.writeText(UserValue::username, boxes.user);
            store.writePassword(boxes.password);
        }
    });
}

RestoredLoginChoices restoreLoginChoices()
{
    RestoredLoginChoices out;
    guarded([&] {
        const UserSettings store;
        out.rememberPassword = store.readBool(UserValue::savepassword);
        if (out.rememberPassword) {
            out.user = store.readText(UserValue::username);
            out.password = store.readPassword();
        }
        const SavedLanguage saved = parseSavedLanguage(store.readText(UserValue::savelang));
        switch (saved.kind) {
        case SavedLanguage::Absent:
            out.selectLanguage = true;
            out.languageEntry = 0;
            break;
        case SavedLanguage::Entry:
            out.selectLanguage = true;
            out.languageEntry = saved.entry;
            out.applyLanguage = true;
            break;
        case SavedLanguage::OutOfRange:
            out.selectLanguage = true;
            out.languageEntry = -1;
            break;
        case SavedLanguage::NotANumber:
            break;
        }
    });
    return out;
}

} // namespace nivora
