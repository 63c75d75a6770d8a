// SPDX-License-Identifier: MIT
#include "stored_secret.h"

#include <QStringList>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace nivora::refbackend {

namespace {

// Keeps a secret in one of two forms, the clear text or a salt, iteration count and PBKDF2 hash,
// and checks candidates against whichever is set. fromClear() and fromVerifier() load the two
// forms, while hashed() makes a new salted hash. matches() repeats the derivation with the stored
// salt and count, so both must survive a round trip through the text that toVerifier() builds and
// fromVerifier() parses.
constexpr int Iterations = 100000;
// Bounds the work that one loaded verifier can cost each matches() call.
constexpr int MaxIterations = 10000000;
constexpr int SaltBytes = 16;
constexpr int HashBytes = 32;
const QString Scheme = QStringLiteral("pbkdf2-sha256");

// An empty result means the derivation failed; a successful one has exactly HashBytes bytes.
QByteArray derive(const QString &secret, const QByteArray &salt, int iterations)
{
    const QByteArray utf8 = secret.toUtf8();
    QByteArray out(HashBytes, '\0');
    const int ok = PKCS5_PBKDF2_HMAC(utf8.constData(), int(utf8.size()),
        reinterpret_cast<const unsigned char *>(salt.constData()), int(salt.size()), iterations, EVP_sha256(),
        HashBytes, reinterpret_cast<unsigned char *>(out.data()));
    return ok == 1 ? out : QByteArray();
}

bool sameBytes(const QByteArray &a, const QByteArray &b)
{
    // CRYPTO_memcmp reads the same length from both buffers, so the sizes are compared first. Its
    // running time does not depend on where the bytes differ.
    return a.size() == b.size() && CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

} // namespace

StoredSecret StoredSecret::fromClear(const QString &secret)
{
    StoredSecret s;
    s.m_clear = secret;
    return s;
}

std::optional<StoredSecret> StoredSecret::fromVerifier(const QString &text)
{
    const QStringList parts = text.split(u'$');
    if (parts.size() != 4 || parts[0] != Scheme)
        return std::nullopt;
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    if (!ok || iterations < 1 || iterations > MaxIterations)
        return std::nullopt;
    StoredSecret s;
    s.m_iterations = iterations;
    s.m_salt = QByteArray::fromBase64(parts[2].toLatin1());
    s.m_hash = QByteArray::fromBase64(parts[3].toLatin1());
    // fromBase64() skips invalid characters by default, so damage shows only in the decoded sizes.
    // A hash of another length could never equal derive()'s output.
    if (s.m_salt.isEmpty() || s.m_hash.size() != HashBytes)
        return std::nullopt;
    return s;
}

StoredSecret StoredSecret::hashed(const QString &secret)
{
    StoredSecret s;
    s.m_iterations = Iterations;
    s.m_salt = QByteArray(SaltBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(s.m_salt.data()), SaltBytes) != 1)
        qFatal("no random bytes for a password salt");
    s.m_hash = derive(secret, s.m_salt, s.m_iterations);
    if (s.m_hash.isEmpty())
        qFatal("PBKDF2 failed");
    return s;
}

bool StoredSecret::matches(const QString &candidate) const
{
    if (m_clear)
        return sameBytes(m_clear->toUtf8(), candidate.toUtf8());
    // A default-constructed secret matches nothing. Without this test an empty result from a
    // failed derive() would equal the empty hash.
    if (m_hash.isEmpty())
        return false;
    return sameBytes(derive(candidate, m_salt, m_iterations), m_hash);
}

QString StoredSecret::toVerifier() const
{
    // Each call salts afresh, so the same clear secret gives a different text every time; this
    // object stays clear.
    if (m_clear)
        return hashed(*m_clear).toVerifier();
    return Scheme + u'$' + QString::number(m_iterations) + u'$' + QString::fromLatin1(m_salt.toBase64()) + u'$'
        + QString::fromLatin1(m_hash.toBase64());
}

} // namespace nivora::refbackend
