// SPDX-License-Identifier: MIT
// MD5 digests carried by requests, and the values derived from them.
#pragma once

#include <QString>
#include <QStringView>

namespace nivora {

struct SessionState;

// Lowercase hexadecimal MD5 (RFC 1321) of the text's UTF-8 bytes: 32 characters.
QString md5hex(QStringView text);

struct LoginDigests
{
    QString userhash;
    QString passhash;
    QString workhash;
    QString viewseed; // 22 characters
    QString viewkey;  // 8 characters
};

// From the user-name and password boxes; both are trimmed first.
LoginDigests loginDigests(QStringView userBox, QStringView passBox);

struct StartupDigests
{
    QString sessionhash1;
    QString sessionhash2;
};
StartupDigests startupDigests(QStringView userhash, QStringView passhash);

QString connectDigest(QStringView sessionhash1, QStringView sessionhash2);

// Fill the fields of the session.
void applyLoginDigests(SessionState &state, QStringView userBox, QStringView passBox);
void applyStartupDigests(SessionState &state);
void applyConnectDigest(SessionState &state);

} // namespace nivora
