// SPDX-License-Identifier: MIT
#include "line_servers.h"

#include "codec.h"
#include "line_value.h"
#include "net_types.h"

#include <algorithm>

namespace nivora {

QList<quint32> lineServerAddresses(const IniDocument &linelist)
{
    QList<quint32> addresses;
    for (const QString &area : linelist.sections()) {
        for (const QString &line : linelist.keys(area)) {
            const LineFields fields = LineFields::split(linelist.value(area, line));
            if (fields.address.isEmpty())
                continue;
            const auto address = net::parseDottedQuad(lineaddrdecode(fields.address));
            if (address && net::isPlainUnicast(*address))
                addresses.append(*address);
        }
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
