/*
 * Converts the store's bank fields between plain text and their stored forms, telling the forms
 * apart by prefix. unprotect() reads all three forms, while protect() writes only the current one
 * through ProtectedToken. openLegacy() opens the older AES-256-GCM form with a key that
 * legacyKey() derives again on each call. reprotectStoredFields() uses both directions to move the
 * profile row to the current form, all four columns together or none.
 */
#include "bankfields.h"

#include "database/protectedtoken.h"
#include "shopcontext.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QSqlQuery>
#include <QStringDecoder>
#include <QSysInfo>
#include <memory>
#include <openssl/evp.h>

#ifndef KORVANE_SHOP_LEGACY_BANK_CONTEXT
// Part of the older form's key: a build with another text cannot open the fields sealed with this
// one.
#define KORVANE_SHOP_LEGACY_BANK_CONTEXT "|Quillfeather|vault-card-v9"
#endif

namespace Shop::BankFields {

namespace {

constexpr int kIvSize = 12;
constexpr int kTagSize = 16;

// SHA-256 gives the 32 bytes that AES-256 takes as key. Where the system has no machine id the
// program's folder stands in, so fields sealed that way no longer open once the program is moved.
QByteArray legacyKey()
{
    QByteArray identity = QSysInfo::machineUniqueId();
    if (identity.isEmpty())
        identity = QCoreApplication::applicationDirPath().toUtf8();
    return QCryptographicHash::hash(identity + legacyKeyContext().toUtf8(), QCryptographicHash::Sha256);
}

// An invalid byte sequence empties the whole result, so no text with replacement characters gets
// through.
QString utf8OrEmpty(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    return decoder.hasError() ? QString() : text;
}

QString openLegacy(const QString &stored)
{
    const auto decoded =
        QByteArray::fromBase64Encoding(stored.mid(int(qstrlen(kLegacyPrefix))).toLatin1(),
                                       QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    // The bytes are 12 of IV, 16 of tag, then the ciphertext; under 28 there is no complete
    // header.
    if (!decoded || decoded.decoded.size() < kIvSize + kTagSize)
        return QString();
    const QByteArray &bytes = decoded.decoded;
    const QByteArray iv = bytes.left(kIvSize);
    QByteArray tag = bytes.mid(kIvSize, kTagSize);
    const QByteArray cipher = bytes.mid(kIvSize + kTagSize);
    const QByteArray key = legacyKey();

    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx)
        return QString();
    QByteArray plain(cipher.size() + 16, '\0');
    int written = 0;
    int finalWritten = 0;
    const auto *keyBytes = reinterpret_cast<const unsigned char *>(key.constData());
    const auto *ivBytes = reinterpret_cast<const unsigned char *>(iv.constData());
    // The order matters: cipher first, then the IV length, and key and IV last, since the length
    // decides how many IV bytes are read.
    if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kIvSize, nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, keyBytes, ivBytes) != 1)
        return QString();
    if (!cipher.isEmpty() &&
        EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char *>(plain.data()), &written,
                          reinterpret_cast<const unsigned char *>(cipher.constData()), int(cipher.size())) != 1)
        return QString();
    // The tag must be set before the final call, which checks it; until that succeeds the
    // decrypted bytes are unverified and must not be used.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(plain.data()) + written, &finalWritten) != 1)
        return QString();
    plain.truncate(written + finalWritten);
    const QString text = utf8OrEmpty(plain);
    // The text is a copy of its own, so the raw buffer can be zeroed before it is freed.
    plain.fill('\0');
    return text;
}

} // namespace

QString legacyKeyContext()
{
    return QStringLiteral(KORVANE_SHOP_LEGACY_BANK_CONTEXT);
}

QString protect(const QString &plain)
{
    if (plain.isEmpty())
        return QString();
    return ProtectedToken::protect(plain, "[ShopService]");
}

QString unprotect(const QString &stored)
{
    if (stored.startsWith(QLatin1String(kProtectedPrefix)))
        return ProtectedToken::unprotect(stored, "[ShopService]");
    if (stored.startsWith(QLatin1String(kLegacyPrefix)))
        return openLegacy(stored);
    return stored;
}

bool reprotectStoredFields(Context &context)
{
    QSqlQuery read(context.connection);
    if (!read.exec(QStringLiteral("SELECT bank_name,card_number,card_holder,sheba_number "
                                  "FROM shop_store_profile WHERE id=1")) ||
        !read.next())
        return true;
    QVariantList values;
    bool changed = false;
    bool complete = true;
    for (int i = 0; i < 4; ++i) {
        const QString stored = read.value(i).toString();
        // Kept in the list although unchanged, because the UPDATE binds all four columns in the
        // order of the SELECT.
        if (stored.isEmpty() || stored.startsWith(QLatin1String(kProtectedPrefix))) {
            values.append(stored);
            continue;
        }
        // Plain text of an older build, or the older sealed form whose key is bound to a
        // constant: both move to the per-user protection. A value that cannot be read or
        // protected keeps every field as it is, to be tried again at the next start.
        const QString plain = stored.startsWith(QLatin1String(kLegacyPrefix)) ? openLegacy(stored) : stored;
        const QString sealed = plain.isEmpty() ? QString() : protect(plain);
        if (sealed.isEmpty())
            complete = false;
        values.append(sealed);
        changed = true;
    }
    // Closes the SELECT before the UPDATE runs on the same connection.
    read.finish();
    if (!changed || !complete)
        return true;
    QSqlQuery write(context.connection);
    if (!runQuery(write,
                  QStringLiteral("UPDATE shop_store_profile SET bank_name=?,card_number=?,"
                                 "card_holder=?,sheba_number=? WHERE id=1"),
                  values)) {
        qWarning().noquote() << "[ShopService] legacy bank-data encryption failed:" << sqlErrorText(write);
        return false;
    }
    return true;
}

} // namespace Shop::BankFields
