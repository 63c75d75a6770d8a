// SPDX-License-Identifier: MIT
// A password or card password as the data files hold it. Files written by
// hand may give it in clear ("password = ..."), which keeps test and demo data
// readable; whenever the server writes a file itself it stores only a salted
// PBKDF2-SHA256 verifier ("passcheck = pbkdf2-sha256$<iterations>$<salt>$<hash>"),
// so no secret it was sent ever lands on disk in clear.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace nivora::refbackend {

class StoredSecret
{
public:
    StoredSecret() = default;
    static StoredSecret fromClear(const QString &secret);
    // Parses a verifier written by toVerifier(); nothing for a malformed one.
    static std::optional<StoredSecret> fromVerifier(const QString &text);
    // Derives a fresh verifier (new random salt) for a secret.
    static StoredSecret hashed(const QString &secret);

    bool isClear() const { return m_clear.has_value(); }
    bool matches(const QString &candidate) const;
    // The verifier text; a clear secret is hashed first.
    QString toVerifier() const;

private:
    std::optional<QString> m_clear;
    int m_iterations = 0;
    QByteArray m_salt;
    QByteArray m_hash;
};

} // namespace nivora::refbackend
