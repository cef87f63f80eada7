#include "tirsana/netutil/netutil.h"
#include "tirsana/security/security.h"

#include <QtTest>
#include <openssl/evp.h>
#include <openssl/pem.h>

using namespace tirsana;
using namespace tirsana::security;

namespace {
const QByteArray key32 = QByteArray(32, 'k');

// A cipher text whose plaintext's final block is chosen, to reach the padding checks.
QString rawCbc(const QByteArray &block)
{
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    static const unsigned char iv[16] = {};
    EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, reinterpret_cast<const unsigned char *>(key32.constData()), iv);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    QByteArray out(32, 0);
    int len = 0;
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char *>(out.data()), &len,
                      reinterpret_cast<const unsigned char *>(block.constData()), int(block.size()));
    EVP_CIPHER_CTX_free(ctx);
    return QString::fromLatin1(out.left(len).toBase64());
}

QString pemOf(EVP_PKEY *key, bool pkcs8)
{
    BIO *bio = BIO_new(BIO_s_mem());
    if (pkcs8)
        PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    else
        PEM_write_bio_PrivateKey_traditional(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char *data = nullptr;
    const long len = BIO_get_mem_data(bio, &data);
    QString out = QString::fromLatin1(data, len);
    BIO_free(bio);
    return out;
}
} // namespace

class TestTirsanaSecurity : public QObject
{
    Q_OBJECT
private slots:
    void encryptLengths()
    {
        auto empty = encrypt(QByteArray(), key32);
        QVERIFY(empty.ok());
        QCOMPARE(empty.value().size(), 24);
        auto block = encrypt(QByteArray(16, 'a'), key32);
        QCOMPARE(QByteArray::fromBase64(block.value().toLatin1()).size(), 32);
        QCOMPARE(decrypt(empty.value(), key32).value(), QByteArray());
        QVERIFY(errorText(encrypt("x", QByteArray(7, 'k')).error()).startsWith("security: invalid aes key: "));
    }

    void decryptAlphabets_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<bool>("accepted");
        // A plaintext whose cipher text holds both '+' or '/' and padding in its Base64.
        QTest::newRow("own output") << "std-padded" << true;
        QTest::newRow("url padded") << "url-padded" << true;
        QTest::newRow("url unpadded") << "url-unpadded" << true;
        QTest::newRow("std unpadded with + or /") << "std-unpadded" << false;
    }
    void decryptAlphabets()
    {
        QFETCH(QString, form);
        QFETCH(bool, accepted);
        // Search for a plaintext whose Base64 holds '+' or '/' so that the alphabets differ.
        QString cipher;
        QByteArray plain;
        for (int i = 0; i < 1000; ++i) {
            plain = "payload-" + QByteArray::number(i);
            cipher = encrypt(plain, key32).value();
            if ((cipher.contains('+') || cipher.contains('/')) && cipher.endsWith('='))
                break;
        }
        QString text = cipher;
        if (form.startsWith("url"))
            text.replace('+', '-').replace('/', '_');
        if (form.endsWith("unpadded"))
            text.remove('=');
        auto r = decrypt(text, key32);
        QCOMPARE(r.ok(), accepted);
        if (accepted)
            QCOMPARE(r.value(), plain);
        else
            QVERIFY(errorText(r.error()).startsWith("security: base64 decode: "));
    }

    void decryptFailures_data()
    {
        QTest::addColumn<QString>("cipher");
        QTest::addColumn<QString>("error");
        QTest::newRow("empty") << QString() << "security: ciphertext is not a multiple of the block size";
        QTest::newRow("short") << QString::fromLatin1(QByteArray(10, 'x').toBase64())
                               << "security: ciphertext is not a multiple of the block size";
        QTest::newRow("pad 0") << rawCbc(QByteArray(15, 'a') + char(0)) << "security: invalid padding value";
        QTest::newRow("pad 17") << rawCbc(QByteArray(15, 'a') + char(17)) << "security: invalid padding value";
        QTest::newRow("inconsistent") << rawCbc(QByteArray(12, 'a') + QByteArray("\x04\x05\x04\x04", 4))
                                      << "security: inconsistent padding bytes";
    }
    void decryptFailures()
    {
        QFETCH(QString, cipher);
        QFETCH(QString, error);
        QCOMPARE(errorText(decrypt(cipher, key32).error()), error);
    }

    void randomSecrets()
    {
        QCOMPARE(randomSecret(0).value(), QString());
        QVERIFY(randomSecret(0).ok());
        const QString s = randomSecret(32).value();
        QCOMPARE(s.size(), 32);
        QVERIFY(QRegularExpression("^[a-z]{32}$").match(s).hasMatch());
    }

    void decodeAuthKeepsClasses()
    {
        const QString alphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
        const QString image = decodeAuth(alphabet);
        QCOMPARE(image.size(), alphabet.size());
        QVERIFY(QRegularExpression("^[a-z]{26}[A-Z]{26}[0-9]{10}$").match(image).hasMatch());
        // A permutation within each class, so that the service can undo it.
        QCOMPARE(QSet<QChar>(image.begin(), image.end()).size(), alphabet.size());
        QCOMPARE(decodeAuth(QString()), QString());
        QCOMPARE(decodeAuth(QStringLiteral("+/=سلام")), QStringLiteral("+/=سلام"));
    }

    void deriveKeyContract_data()
    {
        QTest::addColumn<QString>("auth");
        QTest::addColumn<QString>("error");
        QTest::newRow("31 bytes") << QString(31, 'a') << "security: auth length must be 32, got 31";
        QTest::newRow("a space") << (QString(16, 'a') + ' ' + QString(15, 'b'))
                                 << "security: auth cannot be split into 4 chunks of 8 characters";
        QTest::newRow("letters") << QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEF") << QString();
        QTest::newRow("digits and signs") << QStringLiteral("0123456789+/=-_!abcdefghABCDEFGH") << QString();
    }
    void deriveKeyContract()
    {
        QFETCH(QString, auth);
        QFETCH(QString, error);
        auto r = deriveKey(auth);
        if (!error.isEmpty()) {
            QCOMPARE(errorText(r.error()), error);
            QVERIFY(!errorText(r.error()).contains(auth));
            return;
        }
        QVERIFY(r.ok());
        QVERIFY(QRegularExpression("^[a-z]{32}$").match(r.value()).hasMatch());
        QCOMPARE(deriveKey(auth).value(), r.value());
    }

    void rsaRoundTrip()
    {
        auto pair = generateKeyPair(0);
        QVERIFY(pair.ok());
        auto key = parsePrivateKey(pair.value().privateKeyPem);
        QVERIFY(key.ok());
        QCOMPARE(key.value().bits(), 1024);
        QVERIFY(pair.value().privateKeyPem.startsWith("-----BEGIN RSA PRIVATE KEY-----"));
        QCOMPARE(pair.value().publicKeyAsSent.size() % 4, 0);
        QVERIFY(QRegularExpression("^[A-Za-z0-9+/=]+$").match(pair.value().publicKeyAsSent).hasMatch());
        QVERIFY(signRsa(key.value(), "text").ok());
        QCOMPARE(errorText(signRsa(PrivateKey(), "x").error()), QStringLiteral("security: nil private key"));
        QCOMPARE(errorText(decryptOaep(PrivateKey(), "!!").error()), QStringLiteral("security: nil private key"));
        QVERIFY(errorText(decryptOaep(key.value(), "!!").error()).startsWith("security: base64 decode: "));
        QVERIFY(errorText(decryptOaep(key.value(), "AAAA").error()).startsWith("security: rsa oaep decrypt: "));
    }

    void parsePrivateKeyForms_data()
    {
        QTest::addColumn<QString>("pem");
        QTest::addColumn<QString>("error");
        EVP_PKEY *rsa = EVP_RSA_gen(1024);
        EVP_PKEY *ec = EVP_EC_gen("P-256");
        QTest::newRow("pkcs1") << pemOf(rsa, false) << QString();
        QTest::newRow("pkcs8 rsa") << pemOf(rsa, true) << QString();
        QTest::newRow("lines before") << ("stored key\nsecond line\n" + pemOf(rsa, false)) << QString();
        QTest::newRow("pkcs8 ec") << pemOf(ec, true) << "security: unsupported private key format";
        QTest::newRow("no pem") << "just text"
                                << "security: failed to parse PEM private key";
        EVP_PKEY_free(rsa);
        EVP_PKEY_free(ec);
    }
    void parsePrivateKeyForms()
    {
        QFETCH(QString, pem);
        QFETCH(QString, error);
        auto r = parsePrivateKey(pem);
        QCOMPARE(errorText(r.error()), error);
    }

    void blockedIps_data()
    {
        QTest::addColumn<QString>("ip");
        QTest::addColumn<bool>("blocked");
        for (const char *ip : {"127.0.0.1", "10.1.2.3", "172.16.0.1", "192.168.1.1", "169.254.169.254", "224.0.0.1",
                               "239.1.1.1", "0.0.0.0", "255.255.255.255", "::1", "::", "fc00::1", "fe80::1", "ff02::1",
                               "ff05::2", "::ffff:127.0.0.1"})
            QTest::newRow(ip) << ip << true;
        for (const char *ip : {"100.64.0.1", "0.1.2.3", "8.8.8.8", "2001:4860::8888", "::ffff:8.8.8.8"})
            QTest::newRow(ip) << ip << false;
    }
    void blockedIps()
    {
        QFETCH(QString, ip);
        QFETCH(bool, blocked);
        QCOMPARE(netutil::isBlockedIp(QHostAddress(ip)), blocked);
        QVERIFY(netutil::isBlockedIp(QHostAddress()));
    }

    void validateUrl_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("error");
        const QString p = QStringLiteral("netutil: address blocked by SSRF policy");
        QTest::newRow("empty") << "" << p + ": empty URL";
        QTest::newRow("ftp") << "ftp://example.com/" << p + ": scheme \"ftp\" not allowed";
        QTest::newRow("capital scheme") << "HTTPS://example.com/" << QString();
        QTest::newRow("no host") << "https:///path" << p + ": empty host";
        QTest::newRow("localhost") << "http://localhost:8080/" << p + ": localhost host";
        QTest::newRow("under localhost") << "http://api.localhost/" << p + ": localhost host";
        // Host names do not depend on case, so the capital form reaches the same machine.
        QTest::newRow("capital localhost") << "http://LOCALHOST/" << p + ": localhost host";
        QTest::newRow("word inside") << "https://mylocalhost.example/" << QString();
        QTest::newRow("loopback") << "https://127.0.0.1/" << p + ": private IP literal 127.0.0.1";
        QTest::newRow("private") << "https://10.1.2.3/" << p + ": private IP literal 10.1.2.3";
        QTest::newRow("v6 loopback") << "https://[::1]:8443/" << p + ": private IP literal ::1";
        QTest::newRow("metadata") << "http://169.254.169.254/" << p + ": private IP literal 169.254.169.254";
        QTest::newRow("public") << "https://8.8.8.8/" << QString();
        QTest::newRow("name of a private host") << "https://intranet.example/" << QString();
    }
    void validateUrl()
    {
        QFETCH(QString, url);
        QFETCH(QString, error);
        auto r = netutil::validateUrl(url);
        QCOMPARE(errorText(r.error()), error);
        if (!error.isEmpty() && error.startsWith("netutil: address blocked"))
            QVERIFY(isError(r.error(), netutil::errBlocked()));
    }
};

QTEST_GUILESS_MAIN(TestTirsanaSecurity)
#include "tst_tirsanasecurity.moc"
