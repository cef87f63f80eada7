/*
 * Encrypts to Base64 text and back with AES in CBC mode. encrypt adds the padding, cbc runs the
 * cipher and the result is encoded; decrypt goes the other way and checks the padding before
 * cutting it off. encryptJson serializes its value and passes it to encrypt. The key's length
 * picks the cipher through cbcFor, where null means an unusable key, and failures come back as
 * errors in the Result.
 */
#include "tirsana/security/security.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <openssl/err.h>
#include <openssl/evp.h>

namespace tirsana::security {

QString openSslError()
{
    // Takes the oldest queued error and drops the rest, so leftovers aren't blamed on a later,
    // unrelated call.
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (!code)
        return QStringLiteral("openssl failure");
    char buf[256];
    ERR_error_string_n(code, buf, sizeof buf);
    return QString::fromLatin1(buf);
}

namespace {
const EVP_CIPHER *cbcFor(const QByteArray &key)
{
    switch (key.size()) {
    case 16:
        return EVP_aes_128_cbc();
    case 24:
        return EVP_aes_192_cbc();
    case 32:
        return EVP_aes_256_cbc();
    default:
        return nullptr;
    }
}

Error invalidKey(const QByteArray &key)
{
    return wrapError(QStringLiteral("security: invalid aes key: %w"),
                     makeError(QStringLiteral("crypto/aes: invalid key size %1").arg(key.size())));
}

// Runs CBC without OpenSSL's own padding; the caller pads and unpads.
Result<QByteArray> cbc(const EVP_CIPHER *cipher, const QByteArray &key, const QByteArray &in, bool enc)
{
    static const unsigned char zeroIv[16] = {};
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    QByteArray out(in.size() + 16, Qt::Uninitialized);
    int len = 0, tail = 0;
    // The chain stops at the first failure, so a null context is never used. With padding off,
    // EVP_CipherFinal_ex fails unless the input was whole 16-byte blocks, which is why encrypt
    // pads and decrypt checks the length beforehand.
    if (!ctx ||
        EVP_CipherInit_ex(ctx.get(), cipher, nullptr, reinterpret_cast<const unsigned char *>(key.constData()), zeroIv,
                          enc ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
        EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &len,
                         reinterpret_cast<const unsigned char *>(in.constData()), int(in.size())) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(out.data()) + len, &tail) != 1)
        return makeError(QStringLiteral("security: aes: %1").arg(openSslError()));
    out.resize(len + tail);
    return out;
}
} // namespace

Result<QString> encrypt(const QByteArray &plaintext, const QByteArray &key)
{
    const EVP_CIPHER *cipher = cbcFor(key);
    if (!cipher)
        return invalidKey(key);
    // PKCS#7: p bytes of value p are added, from 1 to 16. Five bytes get 11 bytes of 0x0b; a full
    // 16 get another 16 of 0x10, so decrypt has a count to read even then.
    const int p = 16 - int(plaintext.size() % 16);
    QByteArray padded = plaintext;
    padded.append(p, char(p));
    auto out = cbc(cipher, key, padded, true);
    if (!out.ok())
        return out.error();
    return QString::fromLatin1(out.value().toBase64());
}

Result<QString> encryptJson(const QJsonValue &value, const QByteArray &key)
{
    QByteArray json;
    if (value.isObject())
        json = QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    else if (value.isArray())
        json = QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    else if (value.isUndefined())
        return wrapError(QStringLiteral("security: json marshal: %w"), makeError(QStringLiteral("unsupported value")));
    else {
        // A bare scalar: wrap it in an array and cut the brackets off.
        json = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        json = json.mid(1, json.size() - 2);
    }
    return encrypt(json, key);
}

Result<QByteArray> decrypt(const QString &cipherText, const QByteArray &key)
{
    const QByteArray text = cipherText.toLatin1();
    // Decodings are tried in turn and the first success wins; if none succeeds, the error reported
    // is that of the last try.
    auto raw = decodeBase64Strict(text, Base64Alphabet::UrlSafe, true);
    if (!raw.ok())
        raw = decodeBase64Strict(text, Base64Alphabet::Standard, true);
    if (!raw.ok())
        raw = decodeBase64Strict(text, Base64Alphabet::UrlSafe, false);
    if (!raw.ok())
        return wrapError(QStringLiteral("security: base64 decode: %w"), raw.error());
    const EVP_CIPHER *cipher = cbcFor(key);
    if (!cipher)
        return invalidKey(key);
    const QByteArray &bytes = raw.value();
    if (bytes.isEmpty() || bytes.size() % 16 != 0)
        return makeError(QStringLiteral("security: ciphertext is not a multiple of the block size"));
    auto plain = cbc(cipher, key, bytes, false);
    if (!plain.ok())
        return plain.error();
    const QByteArray &data = plain.value();
    if (data.isEmpty() || data.size() % 16 != 0)
        return makeError(QStringLiteral("security: invalid padded data length"));
    // The last byte is the padding count. Its range of 1 to 16 keeps the loop below inside data,
    // which holds at least one block.
    const int p = quint8(data.at(data.size() - 1));
    if (p < 1 || p > 16)
        return makeError(QStringLiteral("security: invalid padding value"));
    // Look at every padding byte before deciding, so the time does not tell where it differed.
    quint8 diff = 0;
    // XOR gives 0 for a matching byte and OR keeps a mismatch: an ending of 03 03 03 leaves diff
    // at 0, while 03 02 03 leaves 1.
    for (int i = 0; i < p; ++i)
        diff |= quint8(data.at(data.size() - 1 - i)) ^ quint8(p);
    if (diff != 0)
        return makeError(QStringLiteral("security: inconsistent padding bytes"));
    return data.left(data.size() - p);
}

} // namespace tirsana::security
