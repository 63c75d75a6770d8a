// SPDX-License-Identifier: MIT
// The addresses of every line of the line list, whatever its area: the
// servers a dial may go to. Stop-local keeps them reachable ("only the
// lines of the list can be reached") while it blocks everything else.
#pragma once

#include "ini_document.h"

#include <QList>

namespace nivora {

// The decoded address of each line that is a dotted quad of one host
// elsewhere, sorted and without repeats. Lines given by name are left out:
// the connect resolves the one it dials.
QList<quint32> lineServerAddresses(const IniDocument &linelist);

// The same, worked out once per line list: a list of tens of thousands of
// lines takes a moment to decode, and connects come again and again.
class LineServerCache
{
public:
    const QList<quint32> &addresses(const IniDocument &linelist);

private:
    IniDocument m_document; // a copy: its data stays while it is compared
    QList<quint32> m_addresses;
    bool m_known = false;
};

} // namespace nivora
