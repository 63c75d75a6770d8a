// SPDX-License-Identifier: MIT
#include "line_servers.h"

#include "codec.h"
#include "fields.h"
#include "net_types.h"

#include <algorithm>

namespace nivora {

QList<quint32> lineServerAddresses(const IniDocument &linelist)
{
    QList<quint32> addresses;
    for (const QString &area : linelist.sections()) {
        linelist.forEachValue(area, [&addresses](qsizetype, QStringView value) {
            // The first field: the encoded address.
            const QStringView encoded = splitfieldViews(value, u",", 5)[0];
            if (encoded.isEmpty())
                return true;
            const auto address = net::parseDottedQuad(lineaddrdecode(encoded));
            if (address && net::isPlainUnicast(*address))
                addresses.append(*address);
            return true;
        });
    }
    std::sort(addresses.begin(), addresses.end());
    addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
    return addresses;
}

const QList<quint32> &LineServerCache::addresses(const IniDocument &linelist)
{
    if (!m_known || !m_document.isSameDocument(linelist)) {
        m_document = linelist;
        m_addresses = lineServerAddresses(linelist);
        m_known = true;
    }
    return m_addresses;
}

} // namespace nivora
