// SPDX-License-Identifier: MIT
// The backend's code page: replies and pages go out in GBK.
#pragma once

#include <QByteArray>
#include <QString>

namespace nivora::refbackend {

QByteArray toGbk(const QString &text);

// True when every character of the text has a GBK form.
bool gbkEncodable(const QString &text);

} // namespace nivora::refbackend
