// SPDX-License-Identifier: MIT
// Protection of the remembered password.
//
// The value is sealed with AES-256-GCM under a random per-user key kept in a
// 0600 file of the user's data directory; the machine id and the uid are bound
// in as additional data, so the value opens only for the same user on the
// same machine. A sealed value carries a version marker; a value without it is
// a plain password left by an earlier version and is taken as it stands.
#pragma once

#include <QString>

#include <sys/types.h>

namespace nivora {

class SecretBox
{
public:
    static QString defaultKeyFile();

    SecretBox();
    SecretBox(QString keyFile, QString machineIdFile, uid_t uid);

    // The sealed form, or empty when the key cannot be had (the key file is
    // refused or cannot be created). Never returns the plain text.
    QString protect(const QString &plain) const;
    // The plain text of a sealed value; a value without the marker is
    // returned unchanged; a sealed value that does not open reads as empty.
    QString unprotect(const QString &stored) const;

    static bool isSealed(const QString &stored);

private:
    QByteArray loadKey(bool create) const;
    QByteArray additionalData() const;

    QString m_keyFile;
    QString m_machineIdFile;
    uid_t m_uid;
};

} // namespace nivora
