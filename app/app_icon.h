// SPDX-License-Identifier: MIT
// The program's icon and the two tab pictures, drawn at run time.
#pragma once

#include <QIcon>

namespace nivora {

QIcon appIcon();
// Picture 0 marks an inactive tab, picture 1 the active one.
QIcon tabPicture(int index);

} // namespace nivora
