#pragma once

#include "shop/bankfields.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QSysInfo>
#include <openssl/evp.h>
#include <openssl/rand.h>

// A bank field sealed the way older builds did ("enc:v1:"): AES-256-GCM under SHA-256 of the
// machine id (or the program folder) and the context text; written independently of the
// reading code. A tampered tag is made by flipping one bit of it.
inline QString sealLegacyBankField(const QString &plain, bool tamperTag = false)
{
    QByteArray identity = QSysInfo::machineUniqueId();
    if (identity.isEmpty())
        identity = QCoreApplication::applicationDirPath().toUtf8();
    const QByteArray key =
        QCryptographicHash::hash(identity + Shop::BankFields::legacyKeyContext().toUtf8(), QCryptographicHash::Sha256);
    QByteArray iv(12, '\0');
    RAND_bytes(reinterpret_cast<unsigned char *>(iv.data()), int(iv.size()));
    const QByteArray clear = plain.toUtf8();
    QByteArray cipher(clear.size() + 16, '\0');
    QByteArray tag(16, '\0');
    int len = 0;
    int total = 0;
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr);
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, 12, nullptr);
    EVP_EncryptInit_ex(ctx, nullptr, nullptr, reinterpret_cast<const unsigned char *>(key.constData()),
                       reinterpret_cast<const unsigned char *>(iv.constData()));
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char *>(cipher.data()), &len,
                      reinterpret_cast<const unsigned char *>(clear.constData()), int(clear.size()));
    total = len;
    EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char *>(cipher.data()) + total, &len);
    total += len;
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag.data());
    EVP_CIPHER_CTX_free(ctx);
    cipher.truncate(total);
    if (tamperTag)
        tag[0] = char(tag[0] ^ 0x01);
    return QStringLiteral("enc:v1:") + QString::fromLatin1((iv + tag + cipher).toBase64());
}
