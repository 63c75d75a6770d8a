// SPDX-License-Identifier: MIT
// Decoding of the server addresses in the line list and of the dial
// credentials in the connect-time IP-check reply. The decoders never fail:
// any input gives some output, an empty input an empty output.
#pragma once

#include <QString>
#include <QStringView>

namespace nivora {

// Standard Base64 (RFC 4648) without validation: at most two trailing '='
// are ignored; each decoded byte becomes the character with that code
// (0..255), never a UTF-8 sequence; a character outside the alphabet counts
// as 0; a last lone character (length % 4 == 1) is ignored.
QString base64decode(QStringView text);

// Swaps the first two blocks of `width` characters: chars w+1..2w, then
// 1..w, then the rest. Shorter texts give whatever the three ranges hold.
QString swapblocks(QStringView text, int width);

// The server address of a line from its encoded first field.
QString lineaddrdecode(QStringView encoded);

// The dial password from the password field of the IP-check reply.
QString credentialdecode(QStringView encoded);

// Dial credentials carried by an IP-check reply.
struct IpCheckCredentials
{
    QString user;
    QString password;
    bool ownpassword = false;
};

// Reads the two credential forms of an IP-check reply (the reply being
// neither empty nor the own-credentials code, which the caller handles):
// split at the first separator, a non-empty second field means backend-issued
// credentials; otherwise the user name is the second field of the split at
// the second separator and the dial password is the login password.
IpCheckCredentials interpretIpCheckCredentials(const QString &reply, const QString &loginpass);

} // namespace nivora
