/*
 * Seals single text fields under a passphrase with AES-256-GCM and opens them again. Each sealed
 * field carries its own salt and nonce, so the passphrase is all that is needed to open it.
 * sealSecret and openSecret share the byte layout and the constants below, and both get their key
 * from deriveSealKey, so a change on one side must be matched on the other. Text without the
 * prefix passes through openSecret untouched.
 */
#include "tirsana/security/security.h"
#include "tirsana/storage/store.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

namespace tirsana::storage {

namespace {
const QLatin1String magic("SLDF1.");
// The layout is 1 version byte, 16 of salt, 12 of nonce, the cipher text and 16 of tag, so an
// empty secret takes 45 bytes, or 66 characters with the prefix. The iteration count is not stored
// in the field: changing it makes existing fields impossible to open.
constexpr int saltLen = 16, nonceLen = 12, tagLen = 16, iterations = 200000;

// The same passphrase and salt give the same 32 bytes, the key size of AES-256, which is how
// openSecret gets the sealing key back.
Result<QByteArray> deriveSealKey(const QString &passphrase, const QByteArray &salt)
{
    const QByteArray pass = passphrase.toUtf8();
    QByteArray key(32, Qt::Uninitialized);
    if (PKCS5_PBKDF2_HMAC(pass.constData(), int(pass.size()), reinterpret_cast<const unsigned char *>(salt.constData()),
                          int(salt.size()), iterations, EVP_sha256(), 32,
                          reinterpret_cast<unsigned char *>(key.data())) != 1)
        return makeError(QStringLiteral("storage: derive key: %1").arg(security::openSslError()));
    return key;
}

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;
} // namespace

Result<QString> sealSecret(const QString &passphrase, const QString &plaintext)
{
    if (passphrase.isEmpty())
        return makeError(QStringLiteral("storage: cannot seal session field: no passphrase was supplied"));
    const QByteArray plain = plaintext.toUtf8();
    // The limit keeps the int casts below in range and the result within what openSecret accepts:
    // 1048576 bytes seal to 1398168 characters, under maxSealedChars.
    if (plain.size() > maxSecretBytes)
        return makeError(
            QStringLiteral("storage: secret field too large (%1 > %2)").arg(plain.size()).arg(maxSecretBytes));
    // Both are drawn anew for each call. GCM must not use a nonce twice with one key, and equal
    // secrets should not give equal fields.
    QByteArray salt(saltLen, Qt::Uninitialized), nonce(nonceLen, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(salt.data()), saltLen) != 1)
        return makeError(QStringLiteral("storage: random salt: %1").arg(security::openSslError()));
    auto key = deriveSealKey(passphrase, salt);
    if (!key.ok())
        return key.error();
    if (RAND_bytes(reinterpret_cast<unsigned char *>(nonce.data()), nonceLen) != 1)
        return makeError(QStringLiteral("storage: random nonce: %1").arg(security::openSslError()));
    CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    QByteArray out;
    out.reserve(1 + saltLen + nonceLen + plain.size() + tagLen);
    out.append(char(1)).append(salt).append(nonce);
    QByteArray cipher(plain.size() + 16, Qt::Uninitialized);
    int len = 0, tail = 0;
    unsigned char tag[tagLen];
    // The steps depend on their order: the cipher is chosen first, then the nonce length, then key
    // and nonce are loaded, and the tag exists only after the final call.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, nonceLen, nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr,
                           reinterpret_cast<const unsigned char *>(key.value().constData()),
                           reinterpret_cast<const unsigned char *>(nonce.constData())) != 1 ||
        EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char *>(cipher.data()), &len,
                          reinterpret_cast<const unsigned char *>(plain.constData()), int(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(cipher.data()) + len, &tail) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, tagLen, tag) != 1)
        return makeError(QStringLiteral("storage: seal: %1").arg(security::openSslError()));
    // GCM adds no padding, so this cuts off the 16 spare bytes and leaves the cipher text as long
    // as the plaintext.
    cipher.resize(len + tail);
    out.append(cipher).append(reinterpret_cast<const char *>(tag), tagLen);
    // The padding is left off because openSecret decodes with padded set to false, which rejects
    // '='.
    return magic + QString::fromLatin1(out.toBase64(QByteArray::OmitTrailingEquals));
}

Result<Opened> openSecret(const QString &passphrase, const QString &text)
{
    // This comes before the passphrase check so that plain fields open without one. The 6 here and
    // in mid(6) is the length of magic.
    if (text.size() < 6 || !text.startsWith(magic))
        return Opened{text, false};
    if (passphrase.isEmpty())
        return makeError(QStringLiteral("storage: session field is encrypted but no passphrase was supplied"));
    if (text.size() > maxSealedChars)
        return makeError(
            QStringLiteral("storage: sealed field too large (%1 > %2)").arg(text.size()).arg(maxSealedChars));
    auto raw = security::decodeBase64Strict(text.mid(6).toLatin1(), security::Base64Alphabet::Standard, false);
    if (!raw.ok())
        return wrapError(QStringLiteral("storage: sealed field base64: %w"), raw.error());
    const QByteArray &bytes = raw.value();
    // Guarantees that the fixed parts are all there, so the slices below cannot come out short; 45
    // bytes is a sealed empty text.
    if (bytes.size() < 1 + saltLen + nonceLen + tagLen)
        return makeError(QStringLiteral("storage: sealed field too short"));
    // Checked before the key derivation, so an unknown version fails without that cost.
    if (quint8(bytes.at(0)) != 1)
        return makeError(QStringLiteral("storage: sealed field version %1 not supported").arg(quint8(bytes.at(0))));
    auto key = deriveSealKey(passphrase, bytes.mid(1, saltLen));
    if (!key.ok())
        return key.error();
    // The salt is at 1 to 16, the nonce at 17 to 28, and the body starts at 29. A field of 50
    // bytes has a body of 21: 5 of cipher text and 16 of tag.
    const QByteArray nonce = bytes.mid(1 + saltLen, nonceLen);
    const QByteArray body = bytes.mid(1 + saltLen + nonceLen);
    const QByteArray cipher = body.left(body.size() - tagLen);
    QByteArray tag = body.right(tagLen);
    QByteArray plain(cipher.size() + 16, Qt::Uninitialized);
    int len = 0, tail = 0;
    CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    // EVP_DecryptUpdate writes plaintext before it is verified. The tag is compared in
    // EVP_DecryptFinal_ex and must be set before it, so plain may be used only when the whole
    // chain succeeds.
    const bool ok =
        ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, nonceLen, nullptr) == 1 &&
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr,
                           reinterpret_cast<const unsigned char *>(key.value().constData()),
                           reinterpret_cast<const unsigned char *>(nonce.constData())) == 1 &&
        EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char *>(plain.data()), &len,
                          reinterpret_cast<const unsigned char *>(cipher.constData()), int(cipher.size())) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, tagLen, tag.data()) == 1 &&
        EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(plain.data()) + len, &tail) == 1;
    // A wrong passphrase and altered bytes both show up as a tag mismatch and cannot be told
    // apart; a failed setup step gives the same message.
    if (!ok)
        return wrapError(QStringLiteral("storage: sealed field decryption failed (wrong passphrase?): %w"),
                         makeError(QStringLiteral("cipher: message authentication failed")));
    plain.resize(len + tail);
    return Opened{QString::fromUtf8(plain), true};
}

} // namespace tirsana::storage
