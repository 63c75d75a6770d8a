// SPDX-License-Identifier: MIT
// The backend's side of the address and credential codec: the exact inverse
// of lineaddrdecode() and credentialdecode(). Every stage of a decoder swaps
// the first two blocks of a width and then Base64-decodes; every stage here
// Base64-encodes and then undoes that swap.
#pragma once

#include <QString>
#include <QStringView>

namespace nivora::refbackend {

// Standard Base64 of the text's characters taken as bytes, without '='
// padding (a padding character moved by a later swap would no longer sit at
// the end, where the decoder drops it). Every character must be <= U+00FF.
QString base64encode(QStringView bytes);

// Undoes swapblocks(text, width) for a text of any length: two whole blocks
// swap back; a text longer than one block but shorter than two was rotated
// left by the width, so it is rotated right; a shorter one was left alone.
QString unswapblocks(QStringView text, int width);

// The encoded first field of a line for a server address. The address must
// be Latin-1 (it is a dotted quad or a host name).
QString lineaddrencode(QStringView address);

// The password field of an IP-check reply for a dial password. `prefix`
// fills the characters the decoder drops; it must be as long as the
// credential prefix length (a default filler is used when empty).
QString credentialencode(QStringView password, QStringView prefix = {});

// The user-name field of an IP-check reply: Base64 twice.
QString credentialuserencode(QStringView user);

// True when every character is <= U+00FF, so the codec carries it as a byte.
bool isLatin1(QStringView text);

} // namespace nivora::refbackend
