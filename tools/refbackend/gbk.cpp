// SPDX-License-Identifier: MIT
#include "gbk.h"

#include <QStringEncoder>

namespace nivora::refbackend {

// Converts text to GBK and ends the process if Qt has no encoder for it.
QByteArray toGbk(const QString &text)
{
    QStringEncoder encoder("GBK");
    if (!encoder.isValid())
        qFatal("this Qt build has no GBK encoder");
    return encoder.encode(text);
}

bool gbkEncodable(const QString &text)
{
    QStringEncoder encoder("GBK", QStringConverter::Flag::Stateless);
    if (!encoder.isValid())
        return false;
    // Qt encodes only on conversion to QByteArray, so this must happen before hasError is read.
    const QByteArray bytes = encoder.encode(text);
    Q_UNUSED(bytes);
    return !encoder.hasError();
}

} // namespace nivora::refbackend
