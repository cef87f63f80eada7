/*
 * Makes an in-memory certificate authority and a server certificate signed by it with OpenSSL,
 * then hands both to Qt as PEM text. The authority is finished first, because the server
 * certificate takes its issuer name and key identifier from it. The OpenSSL objects stay inside
 * the creating call, and the result holds Qt's own copies.
 */
#include "throwawayca.h"

#include <QSslConfiguration>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace {
EVP_PKEY *newKey()
{
    return EVP_EC_gen("P-256");
}

QByteArray pem(X509 *cert)
{
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char *data = nullptr;
    const long len = BIO_get_mem_data(bio, &data);
    // Copied before the BIO is freed, since the pointer leads into the BIO's own memory.
    QByteArray out(data, len);
    BIO_free(bio);
    return out;
}

QByteArray pem(EVP_PKEY *key)
{
    BIO *bio = BIO_new(BIO_s_mem());
    // No cipher is given, so the key is written unencrypted and QSslKey needs no passphrase.
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char *data = nullptr;
    const long len = BIO_get_mem_data(bio, &data);
    QByteArray out(data, len);
    BIO_free(bio);
    return out;
}

// The context names both certificates: "hash" is computed from the subject's key, "keyid" is read
// from the issuer. X509_add_ext stores a copy, so the extension is freed here.
void addExt(X509 *cert, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

X509 *newCert(EVP_PKEY *key, const char *commonName, long serial)
{
    X509 *cert = X509_new();
    // Versions count from zero: 2 means X.509 v3, which extensions require.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    // Starting an hour back tolerates a clock slightly behind; the end is a week ahead.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 7 * 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME *name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(commonName), -1, -1,
                               0);
    return cert;
}
} // namespace

ThrowawayCa ThrowawayCa::create(const QStringList &hostNames)
{
    ThrowawayCa out;
    EVP_PKEY *caKey = newKey();
    EVP_PKEY *serverKey = newKey();
    if (!caKey || !serverKey)
        return out;
    X509 *ca = newCert(caKey, "Tirsana test CA", 1);
    X509_set_issuer_name(ca, X509_get_subject_name(ca));
    addExt(ca, ca, NID_basic_constraints, "critical,CA:TRUE");
    addExt(ca, ca, NID_key_usage, "critical,keyCertSign,cRLSign");
    addExt(ca, ca, NID_subject_key_identifier, "hash");
    // Signing comes last because the signature covers the names and extensions set above.
    X509_sign(ca, caKey, EVP_sha256());

    X509 *server = newCert(serverKey, hostNames.value(0).toLatin1().constData(), 2);
    X509_set_issuer_name(server, X509_get_subject_name(ca));
    // Clients match the host against this list: a.test and b.test become "DNS:a.test,DNS:b.test".
    QStringList alt;
    for (const QString &h : hostNames)
        alt << QStringLiteral("DNS:") + h;
    addExt(server, ca, NID_basic_constraints, "critical,CA:FALSE");
    addExt(server, ca, NID_ext_key_usage, "serverAuth");
    addExt(server, ca, NID_subject_alt_name, alt.join(QLatin1Char(',')).toLatin1().constData());
    addExt(server, ca, NID_authority_key_identifier, "keyid");
    X509_sign(server, caKey, EVP_sha256());

    out.caCertificate = QSslCertificate(pem(ca));
    out.serverCertificate = QSslCertificate(pem(server));
    out.serverKey = QSslKey(pem(serverKey), QSsl::Ec);
    out.valid = !out.caCertificate.isNull() && !out.serverCertificate.isNull() && !out.serverKey.isNull();
    X509_free(ca);
    X509_free(server);
    EVP_PKEY_free(caKey);
    EVP_PKEY_free(serverKey);
    return out;
}

// Connections that already took their configuration keep it, so call this before the clients
// connect.
void ThrowawayCa::trustInProcess() const
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.addCaCertificate(caCertificate);
    QSslConfiguration::setDefaultConfiguration(config);
}
