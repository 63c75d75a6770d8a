// SPDX-License-Identifier: MIT
#include "secret_box.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

Q_LOGGING_CATEGORY(lcSecret, "nivora.secret")

namespace nivora {

namespace {

// isSealed looks for this prefix and unprotect cuts it off by its length. Values stored under
// another prefix would be returned as plain text.
constexpr QLatin1StringView marker{"nvgcm1:"};
constexpr int keySize = 32;
// The sealed bytes are nonce, ciphertext and tag in that order: a 5-byte password takes 12 + 5 +
// 16 = 33 bytes before base64.
constexpr int nonceSize = 12;
constexpr int tagSize = 16;

struct CtxFree
{
    void operator()(EVP_CIPHER_CTX *c) const { EVP_CIPHER_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

// OPENSSL_cleanse is not optimised away as a plain memset may be. data() detaches a shared array,
// so only an unshared array is really cleared.
void wipe(QByteArray &b)
{
    if (!b.isEmpty())
        OPENSSL_cleanse(b.data(), static_cast<size_t>(b.size()));
}

// Works on the open descriptor instead of the path, so the file checked is the file read. Any
// refusal gives an empty array; closing fd stays with the caller.
QByteArray readKeyFd(int fd, uid_t uid)
{
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    // The permission bits must be exactly 0600, so a stricter 0400 is refused as well.
    if (st.st_uid != uid || (st.st_mode & 0777) != 0600 || st.st_size != keySize) {
        qCWarning(lcSecret) << "key file refused: wrong owner, mode or size";
        return {};
    }
    QByteArray key(keySize, '\0');
    qsizetype got = 0;
    while (got < keySize) {
        const ssize_t n = ::read(fd, key.data() + got, static_cast<size_t>(keySize - got));
        // An error or an early end of file drops what was read, so a partial key never gets out.
        if (n <= 0) {
            wipe(key);
            return {};
        }
        got += n;
    }
    return key;
}

} // namespace

QString SecretBox::defaultKeyFile()
{
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative path would depend on the working directory, so it is ignored like an unset one.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/razuvudivir/password.key");
}

SecretBox::SecretBox()
    : SecretBox(defaultKeyFile(), QStringLiteral("/etc/machine-id"), getuid())
{
}

SecretBox::SecretBox(QString keyFile, QString machineIdFile, uid_t uid)
    : m_keyFile(std::move(keyFile))
    , m_machineIdFile(std::move(machineIdFile))
    , m_uid(uid)
{
}

bool SecretBox::isSealed(const QString &stored) { return stored.startsWith(marker); }

// Returns an empty array on failure, so callers compare the size with keySize. protect passes
// true; unprotect passes false, because a new key could not open an old value.
QByteArray SecretBox::loadKey(bool create) const
{
    const QByteArray path = QFile::encodeName(m_keyFile);
    // O_NOFOLLOW makes the open fail when the last path component is a symbolic link.
    int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        QByteArray key = readKeyFd(fd, m_uid);
        ::close(fd);
        // An existing file that was refused is not replaced, since that would lose every value
        // sealed under it.
        return key;
    }
    // Only a missing file leads to a new key; a permission error, for instance, does not.
    if (errno != ENOENT || !create)
        return {};

    const QString dir = QFileInfo(m_keyFile).absolutePath();
    if (!QDir().mkpath(dir))
        return {};
    ::chmod(QFile::encodeName(dir).constData(), 0700);
    QByteArray key(keySize, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(key.data()), keySize) != 1)
        return {};
    // O_EXCL lets just one of several instances create the file. The one that loses reads the
    // winner's key with create off, so the recursion is one level deep.
    fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        wipe(key);
        // Another instance made it first: use that one.
        return errno == EEXIST ? loadKey(false) : QByteArray();
    }
    // A short write counts as failure, and fsync comes before the key is used to seal anything. On
    // failure the file is removed, so a later call can try again.
    const bool written = ::write(fd, key.constData(), keySize) == keySize && ::fsync(fd) == 0;
    ::close(fd);
    if (!written) {
        wipe(key);
        ::unlink(path.constData());
        return {};
    }
    return key;
}

// Sealing and opening must produce the same bytes here, or the tag check fails. Machine id "abc"
// and uid 1000 give "nivora-password-v1|abc|1000"; an id file that cannot be opened leaves the
// middle part empty.
QByteArray SecretBox::additionalData() const
{
    QByteArray machineId;
    QFile f(m_machineIdFile);
    if (f.open(QIODevice::ReadOnly))
        machineId = f.read(256).trimmed();
    return QByteArrayLiteral("nivora-password-v1|") + machineId + '|' + QByteArray::number(m_uid);
}

QString SecretBox::protect(const QString &plain) const
{
    QByteArray key = loadKey(true);
    if (key.size() != keySize)
        return {};
    const QByteArray aad = additionalData();
    const QByteArray in = plain.toUtf8();
    QByteArray nonce(nonceSize, '\0');
    // GCM does not pad, so the ciphertext is as long as the input and the rest is room for the
    // tag.
    QByteArray out(in.size() + tagSize, '\0');
    // GCM must never reuse a nonce under one key, so each call draws a new one; sealing the same
    // password twice gives different texts.
    bool ok = RAND_bytes(reinterpret_cast<unsigned char *>(nonce.data()), nonceSize) == 1;

    Ctx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    int total = 0;
    // The order is fixed: key and nonce, then the additional data (null output), then the text.
    // The second update overwrites len, so it ends up counting ciphertext only.
    ok = ok && ctx
        && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr,
                              reinterpret_cast<const unsigned char *>(key.constData()),
                              reinterpret_cast<const unsigned char *>(nonce.constData())) == 1
        && EVP_EncryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char *>(aad.constData()),
                             static_cast<int>(aad.size())) == 1
        && EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &len,
                             reinterpret_cast<const unsigned char *>(in.constData()),
                             static_cast<int>(in.size())) == 1;
    total = len;
    ok = ok && EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(out.data()) + total, &len) == 1;
    total += len;
    // The tag exists only after the final step and is placed right behind the ciphertext.
    ok = ok && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, tagSize,
                                   reinterpret_cast<unsigned char *>(out.data()) + total) == 1;
    // Wiped before the result is looked at, so success and failure both clear the key.
    wipe(key);
    if (!ok)
        return {};
    out.truncate(total + tagSize);
    const QByteArray blob = nonce + out;
    return marker + QString::fromLatin1(blob.toBase64());
}

QString SecretBox::unprotect(const QString &stored) const
{
    if (!isSealed(stored))
        return stored;
    // With this option a character outside the alphabet rejects the value instead of being
    // skipped.
    const auto decoded = QByteArray::fromBase64Encoding(stored.mid(marker.size()).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    // Exactly 28 bytes pass: nonce and tag around an empty password.
    if (!decoded || decoded.decoded.size() < nonceSize + tagSize)
        return {};
    QByteArray key = loadKey(false);
    if (key.size() != keySize)
        return {};
    const QByteArray &blob = decoded.decoded;
    const QByteArray aad = additionalData();
    const int ctLen = static_cast<int>(blob.size() - nonceSize - tagSize);
    // nonce and ct point into the decoded bytes, so `decoded` has to outlive their use.
    const auto *nonce = reinterpret_cast<const unsigned char *>(blob.constData());
    const auto *ct = nonce + nonceSize;
    QByteArray tag = blob.right(tagSize);
    QByteArray plain(ctLen, '\0');

    Ctx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    bool ok = ctx
        && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr,
                              reinterpret_cast<const unsigned char *>(key.constData()), nonce) == 1
        && EVP_DecryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char *>(aad.constData()),
                             static_cast<int>(aad.size())) == 1
        && EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char *>(plain.data()), &len, ct, ctLen) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, tagSize, tag.data()) == 1;
    int tail = 0;
    // The tag is checked here. Until this succeeds the bytes in `plain` are unverified, so a
    // failure wipes them and returns empty.
    ok = ok && EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(plain.data()) + len, &tail) == 1;
    wipe(key);
    if (!ok) {
        wipe(plain);
        return {};
    }
    return QString::fromUtf8(plain.constData(), len + tail);
}

} // namespace nivora
