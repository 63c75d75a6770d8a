// SPDX-License-Identifier: MIT
// Writing back the files the server changes: accounts.ini (registration,
// top-up, password change) and cards.ini (top-up). The comment block at the
// top of each file is kept; entries are written in the server's own form,
// secrets only as verifiers (clear ones from hand-written files are hashed
// on the first write). Files are replaced atomically and readable by the
// owner only.
#pragma once

#include "data_set.h"

#include <QString>

namespace nivora::refbackend {

bool writeAccounts(DataSet &data, QString &error);
bool writeCards(DataSet &data, QString &error);

} // namespace nivora::refbackend
