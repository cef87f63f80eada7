/*
 * Makes RSA keys, reads them from PEM text, and uses them to sign and decrypt through OpenSSL.
 * Generating and parsing hand each raw EVP_PKEY to a PrivateKey at once, so later returns free it
 * without further code. Signing and decryption refuse a null key before they touch OpenSSL. Both
 * then call their operation twice, first for the buffer size and then for the bytes, and carry
 * binary data as Base64 text.
 */
#include "tirsana/security/security.h"

#include <openssl/bio.h>
#include <openssl/decoder.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

namespace tirsana::security {

// Takes over the caller's reference, which the last copy frees; the caller must not free it as
// well. A null pointer gives a key for which isNull() is true.
PrivateKey::PrivateKey(EVP_PKEY *adopted) : m_key(adopted, EVP_PKEY_free)
{
}

int PrivateKey::bits() const
{
    return m_key ? EVP_PKEY_get_bits(m_key.get()) : 0;
}

namespace {
Error nilKey()
{
    return makeError(QStringLiteral("security: nil private key"));
}

// The BIO owns the memory that data points to, so the text is copied out before the BIO is freed.
// PEM is plain ASCII, so Latin-1 loses nothing.
QString bioText(BIO *bio)
{
    char *data = nullptr;
    const long len = BIO_get_mem_data(bio, &data);
    return QString::fromLatin1(data, len);
}

using BioPtr = std::unique_ptr<BIO, decltype(&BIO_free)>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;

// Tries one DER structure and returns a key the caller owns, or null. A null keyType accepts a key
// of whatever algorithm the data holds.
EVP_PKEY *decodeDer(const QByteArray &der, const char *structure, const char *keyType)
{
    EVP_PKEY *pkey = nullptr;
    OSSL_DECODER_CTX *dctx =
        OSSL_DECODER_CTX_new_for_pkey(&pkey, "DER", structure, keyType, EVP_PKEY_KEYPAIR, nullptr, nullptr);
    if (!dctx)
        return nullptr;
    const unsigned char *data = reinterpret_cast<const unsigned char *>(der.constData());
    size_t len = size_t(der.size());
    if (OSSL_DECODER_from_data(dctx, &data, &len) != 1) {
        EVP_PKEY_free(pkey);
        pkey = nullptr;
    }
    OSSL_DECODER_CTX_free(dctx);
    // A failed try is normal here, as parsePrivateKey tries two structures. Its entries would
    // otherwise stay in the thread's error queue and could be reported as the cause of a later
    // failure.
    ERR_clear_error();
    return pkey;
}
} // namespace

Result<QString> signRsa(const PrivateKey &key, const QString &text)
{
    if (key.isNull())
        return nilKey();
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    const QByteArray bytes = text.toUtf8();
    size_t sigLen = 0;
    // With no output buffer, EVP_DigestSign only reports the size needed. A 2048-bit key needs 256
    // bytes, which become 344 Base64 characters.
    if (!md || EVP_DigestSignInit(md.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1 ||
        EVP_DigestSign(md.get(), nullptr, &sigLen, reinterpret_cast<const unsigned char *>(bytes.constData()),
                       size_t(bytes.size())) != 1)
        return wrapError(QStringLiteral("security: rsa sign: %w"), makeError(openSslError()));
    QByteArray sig(qsizetype(sigLen), Qt::Uninitialized);
    if (EVP_DigestSign(md.get(), reinterpret_cast<unsigned char *>(sig.data()), &sigLen,
                       reinterpret_cast<const unsigned char *>(bytes.constData()), size_t(bytes.size())) != 1)
        return wrapError(QStringLiteral("security: rsa sign: %w"), makeError(openSslError()));
    sig.resize(qsizetype(sigLen));
    return QString::fromLatin1(sig.toBase64());
}

Result<QString> decryptOaep(const PrivateKey &key, const QString &base64Text)
{
    if (key.isNull())
        return nilKey();
    // Characters outside Latin-1 become '?', which the decoder then rejects, so they cannot pass
    // as data.
    auto raw = decodeBase64Strict(base64Text.toLatin1(), Base64Alphabet::Standard, true);
    if (!raw.ok())
        return wrapError(QStringLiteral("security: base64 decode: %w"), raw.error());
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new(key.get(), nullptr), EVP_PKEY_CTX_free);
    size_t outLen = 0;
    // Points into raw, which must stay alive and unchanged until the second decrypt call.
    const auto *in = reinterpret_cast<const unsigned char *>(raw.value().constData());
    const size_t inLen = size_t(raw.value().size());
    auto fail = [] { return wrapError(QStringLiteral("security: rsa oaep decrypt: %w"), makeError(openSslError())); };
    // The order matters: the OAEP digest settings apply only once OAEP padding is chosen. The last
    // call reports an upper bound for the plaintext size.
    if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) != 1 ||
        EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), EVP_sha1()) != 1 ||
        EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), EVP_sha1()) != 1 ||
        EVP_PKEY_decrypt(ctx.get(), nullptr, &outLen, in, inLen) != 1)
        return fail();
    QByteArray out(qsizetype(outLen), Qt::Uninitialized);
    if (EVP_PKEY_decrypt(ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &outLen, in, inLen) != 1)
        return fail();
    // The second call sets outLen to the real length, which is below the bound because OAEP takes
    // part of the block: 42 bytes with SHA-1.
    out.resize(qsizetype(outLen));
    return QString::fromUtf8(out);
}

Result<KeyPair> generateKeyPair(int bits)
{
    if (bits < 1)
        bits = 1024;
    EVP_PKEY *raw = EVP_RSA_gen(unsigned(bits));
    if (!raw)
        return wrapError(QStringLiteral("security: rsa generate: %w"), makeError(openSslError()));
    PrivateKey key(raw);
    BioPtr priv(BIO_new(BIO_s_mem()), BIO_free);
    // The traditional form is PKCS#1, and with no cipher given the PEM is written unencrypted.
    if (!priv ||
        PEM_write_bio_PrivateKey_traditional(priv.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return wrapError(QStringLiteral("security: rsa generate: %w"), makeError(openSslError()));
    BioPtr pub(BIO_new(BIO_s_mem()), BIO_free);
    if (!pub || PEM_write_bio_PUBKEY(pub.get(), key.get()) != 1)
        return wrapError(QStringLiteral("security: marshal public key: %w"), makeError(openSslError()));
    KeyPair pair;
    pair.privateKeyPem = bioText(priv.get());
    // The Base64 covers the whole PEM text, with its BEGIN and END lines, and not just the DER
    // inside; the substitution comes last.
    pair.publicKeyAsSent = decodeAuth(QString::fromLatin1(bioText(pub.get()).toLatin1().toBase64()));
    return pair;
}

Result<PrivateKey> parsePrivateKey(const QString &pemText)
{
    static const QString begin = QStringLiteral("-----BEGIN");
    QString text = pemText;
    const qsizetype at = text.indexOf(begin, 1);
    if (at > 0)
        text = text.mid(at);
    const Error noPem = makeError(QStringLiteral("security: failed to parse PEM private key"));
    // The first PEM block: "-----BEGIN <type>-----", Base64 lines, "-----END <type>-----".
    const qsizetype start = text.indexOf(begin);
    if (start < 0)
        return noPem;
    // With BEGIN at 0 and the type RSA PRIVATE KEY, the closing dashes are found at 26 and the
    // body starts at 31.
    const qsizetype headEnd = text.indexOf(QStringLiteral("-----"), start + begin.size());
    if (headEnd < 0)
        return noPem;
    const QString type = text.mid(start + begin.size(), headEnd - start - begin.size()).trimmed();
    const qsizetype bodyStart = headEnd + 5;
    // The END line must repeat the BEGIN type. The type is not used to choose the format; the
    // decoding tries below settle that.
    const QString endMarker = QStringLiteral("-----END %1-----").arg(type);
    const qsizetype bodyEnd = text.indexOf(endMarker, bodyStart);
    if (type.isEmpty() || bodyEnd < 0)
        return noPem;
    QByteArray body = text.mid(bodyStart, bodyEnd - bodyStart).toLatin1();
    // simplified() turns each run of whitespace, line ends and tabs included, into one space, so
    // removing spaces leaves bare Base64. PEM header lines such as "Proc-Type:" fail in the
    // decoder because of the colon.
    body = body.simplified().replace(' ', QByteArray());
    auto der = decodeBase64Strict(body, Base64Alphabet::Standard, true);
    if (!der.ok() || der.value().isEmpty())
        return noPem;
    // PKCS#1 is tried first, then PKCS#8.
    if (EVP_PKEY *rsa = decodeDer(der.value(), "type-specific", "RSA"))
        return PrivateKey(rsa);
    if (EVP_PKEY *any = decodeDer(der.value(), "PrivateKeyInfo", nullptr)) {
        PrivateKey key(any);
        // PKCS#8 can also carry other algorithms, such as EC. Such a key is freed as this block
        // ends, and the caller gets the unsupported format error.
        if (EVP_PKEY_is_a(key.get(), "RSA"))
            return key;
    }
    return makeError(QStringLiteral("security: unsupported private key format"));
}

} // namespace tirsana::security
