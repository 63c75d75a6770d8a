// SPDX-License-Identifier: MIT
// Builds line-list documents for the tests the way the backend writes them:
// "name=encoded address,online rate,mode 2,kind".
#pragma once

#include "encoder.h"
#include "ini_document.h"

#include <QString>
#include <QStringList>

namespace nivora::testing {

inline QString lineEntry(const QString &name, const QString &address, const QString &rate, const QString &mode2,
                         const QString &kind)
{
    return name + u'=' + refbackend::lineaddrencode(address) + u',' + rate + u',' + mode2 + u',' + kind;
}

inline IniDocument documentOf(const QStringList &lines) { return IniDocument::parse(lines.join(u"\r\n")); }

} // namespace nivora::testing
