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

} // namespace nivora
