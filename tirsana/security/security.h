#pragma once

// The auth substitution and the key derivation rule are data: `TIRSANA_PROTOCOL_TABLES` names a
// table file, read at configure time (`tirsana/security/default-tables.txt` is the default). The
// default tables are our own and keep the contract (letters stay letters of their case, digits stay
// digits, the key is 32 lower-case letters), but they are not the live service's: interoperation
// with the live service needs the service's own tables in a file of that form.

#include "tirsana/core/errors/errors.h"

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <memory>

typedef struct evp_pkey_st EVP_PKEY;

namespace tirsana::security {

// An RSA private key held by OpenSSL; copies share the key.
class PrivateKey
{
public:
    PrivateKey() = default;
    explicit PrivateKey(EVP_PKEY *adopted);
    bool isNull() const { return !m_key; }
    EVP_PKEY *get() const { return m_key.get(); }
    int bits() const;

private:
    std::shared_ptr<EVP_PKEY> m_key;
};

// AES-CBC with a zero IV and PKCS#7 padding, as standard padded Base64. Keys of 16, 24 or 32 bytes.
Result<QString> encrypt(const QByteArray &plaintext, const QByteArray &key);
// Compact JSON of the value, encrypted as above.
Result<QString> encryptJson(const QJsonValue &value, const QByteArray &key);
// Accepts URL-safe Base64 with or without padding and standard Base64 with padding.
Result<QByteArray> decrypt(const QString &cipherText, const QByteArray &key);

// The service's character substitution of an auth (and of the sign-in public key): letters stay
// letters of the same case, digits stay digits, everything else passes. Never fails.
QString decodeAuth(const QString &text);
// The service's rule turning a 32-byte auth into its 32-letter payload key text.
Result<QString> deriveKey(const QString &auth);
// n lower-case letters a..z from the secure random source; empty for n < 1.
Result<QString> randomSecret(int n);

// RSA PKCS#1 v1.5 signature over SHA-256 of the text's bytes, standard Base64.
Result<QString> signRsa(const PrivateKey &key, const QString &text);
// RSA-OAEP (SHA-1, empty label) decryption of a standard Base64 text.
Result<QString> decryptOaep(const PrivateKey &key, const QString &base64Text);

struct KeyPair
{
    QString publicKeyAsSent; // decodeAuth of the Base64 of the public key's PEM text
    QString privateKeyPem;   // PKCS#1 PEM
};
// A new RSA key pair; a size below 1 means 1024 bits.
Result<KeyPair> generateKeyPair(int bits);
// The first PEM block of the text as a PKCS#1 or PKCS#8 RSA private key.
Result<PrivateKey> parsePrivateKey(const QString &pemText);

// Base64 with a chosen alphabet and padding rule; rejects anything else.
enum class Base64Alphabet { Standard, UrlSafe };
Result<QByteArray> decodeBase64Strict(const QByteArray &text, Base64Alphabet alphabet, bool padded);

// Text of the most recent OpenSSL failure, for wrapping.
QString openSslError();

} // namespace tirsana::security
