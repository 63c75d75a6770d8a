// SPDX-License-Identifier: MIT
#include "traditional.h"

#include "data_dir.h"

#include <QLoggingCategory>

#include <opencc/SimpleConverter.hpp>

#include <memory>
#include <mutex>

// Converts text through one OpenCC converter that is shared by the whole process. The first call
// to either public function loads it, and later calls reuse that outcome. If loading or conversion
// fails, the caller gets the input text back.
Q_LOGGING_CATEGORY(lcTraditional, "nivora.traditional")

namespace nivora {

namespace {

// The shipped configuration uses only OpenCC's single-character table, so no
// word or phrase is ever rewritten and the length is kept.
const char *const configName = "opencc/s2t_characters.json";

const opencc::SimpleConverter *converter()
{
    static std::unique_ptr<opencc::SimpleConverter> instance;
    static std::once_flag once;
    // A failed load is final: the lambda returns normally, so the flag is set and later calls give
    // null without another try. An exception let out of call_once would leave the flag unset and
    // reach the caller.
    std::call_once(once, [] {
        const QString path = dataFile(QString::fromLatin1(configName));
        if (path.isEmpty()) {
            qCWarning(lcTraditional) << "character table configuration not found:" << configName;
            return;
        }
        try {
            instance = std::make_unique<opencc::SimpleConverter>(path.toStdString());
        } catch (const std::exception &e) {
            qCWarning(lcTraditional) << "cannot load" << path << e.what();
        }
    });
    return instance.get();
}

} // namespace

bool traditionalAvailable() { return converter() != nullptr; }

QString toTraditional(QStringView simplified)
{
    if (simplified.isEmpty())
        return {};
    const opencc::SimpleConverter *c = converter();
    if (!c)
        return simplified.toString();
    try {
        const QByteArray in = simplified.toUtf8();
        const std::string out = c->Convert(in.constData(), static_cast<size_t>(in.size()));
        QString result = QString::fromUtf8(out.data(), static_cast<qsizetype>(out.size()));
        // Sizes count UTF-16 units. One replacement outside the basic plane takes two, so a text
        // of 2 would become 3 and is then kept unconverted as a whole.
        if (result.size() == simplified.size())
            return result;
        qCWarning(lcTraditional) << "conversion changed the length; text kept as it is";
    } catch (const std::exception &e) {
        qCWarning(lcTraditional) << "conversion failed:" << e.what();
    }
    return simplified.toString();
}

} // namespace nivora
