// SPDX-License-Identifier: MIT
#include "qt_translations.h"

#include "language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace nivora {

void applyQtTranslations(int langindex)
{
    static QTranslator *installed = nullptr;
    static int current = 0;
    if (langindex == current)
        return;
    current = langindex;
    if (installed) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
        installed = nullptr;
    }
    if (langindex == LangEnglish)
        return;
    const QString file = langindex == LangTraditional ? QStringLiteral("qtbase_zh_TW") : QStringLiteral("qtbase_zh_CN");
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(file, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator);
        installed = translator;
    } else {
        delete translator;
    }
}

} // namespace nivora
