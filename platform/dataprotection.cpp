/*
 * Encrypts and decrypts small values with AES-256-GCM under one key per user, read from a file and
 * then held in memory. Both directions first pass through loadKey(), but only protect() may create
 * a missing key. The blob carries its own nonce and tag, so the key file is all that is needed
 * besides it. Each failure goes through fail(), which stores a short technical error and a Persian
 * text for the caller to fetch afterwards.
 */
#include "dataprotection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

namespace {

// Blob layout: magic (4) | nonce (12) | tag (16) | ciphertext. The magic is also the
// additional authenticated data, so a blob of another format never decrypts.
constexpr char kMagic[] = "KVP1";
// Given by hand because the array also holds a terminating zero, which is not part of the blob;
// sizeof would give 5.
constexpr int kMagicSize = 4;
// Twelve bytes is the default nonce length of GCM in OpenSSL, so neither direction sets a length.
// Another size would need an extra control call in both.
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;
constexpr int kKeySize = 32;

DataProtection *g_protectionOverride = nullptr;

// True means that a key file stands at the path, not that it holds the key passed in: when another
// process links first, EEXIST counts as success and its key stays. The caller must therefore read
// the file back.
bool writeKeyFileExclusive(const QString &path, const QByteArray &key, QString *error)
{
    // Written under a private temporary name with mode 0600 from the start, then linked
    // into place; link() refuses to replace a key that another process created meanwhile.
    const QByteArray target = QFile::encodeName(path);
    const QByteArray temp = target + ".tmp." + QByteArray::number(getpid());
    int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = QStringLiteral("cannot create key file");
        return false;
    }
    // A short write counts as a failure, and the data is flushed before the link, so the final
    // name does not appear on a half-written key. errno is read straight after link(), before
    // unlink() can change it.
    bool ok = ::write(fd, key.constData(), key.size()) == key.size() && ::fsync(fd) == 0;
    ::close(fd);
    if (ok)
        ok = ::link(temp.constData(), target.constData()) == 0 || errno == EEXIST;
    ::unlink(temp.constData());
    if (!ok)
        *error = QStringLiteral("cannot write key file");
    return ok;
}

} // namespace

DataProtection *DataProtection::instance()
{
    if (g_protectionOverride)
        return g_protectionOverride;
    static UserKeyDataProtection defaultProtection;
    return &defaultProtection;
}

void DataProtection::setInstance(DataProtection *protection)
{
    g_protectionOverride = protection;
}

QString DataProtection::failureText() const
{
    return QStringLiteral("حفاظت داده این سیستم کار نکرد (%1).").arg(lastError());
}

// Always returns false, so that a bool method can record the error and leave in one statement.
// Success does not clear the texts; they mean something only right after a failed call.
bool UserKeyDataProtection::fail(const QString &error, const QString &text)
{
    m_lastError = error;
    m_failureText = text;
    return false;
}

UserKeyDataProtection::UserKeyDataProtection(QString keyPath) : m_keyPath(std::move(keyPath))
{
}

QString UserKeyDataProtection::defaultKeyPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Korvane/data-protection.key");
}

// Fills m_key with exactly kKeySize bytes or records why it could not. Once loaded, the key is
// used for the life of the object, and later changes to the file go unnoticed.
bool UserKeyDataProtection::loadKey(bool createIfMissing)
{
    if (m_key.size() == kKeySize)
        return true;
    QFile file(m_keyPath);
    if (!file.exists()) {
        // unprotect() stops here, because a freshly made key could not open a blob written under
        // an earlier one.
        if (!createIfMissing)
            return fail(QStringLiteral("no protection key for this user"),
                        QStringLiteral("فایل کلید حفاظت داده این کاربر پیدا نشد: %1").arg(m_keyPath));
        // The result of mkpath() is not needed: without the folder, creating the temporary key
        // file fails and is reported below.
        QDir().mkpath(QFileInfo(m_keyPath).absolutePath());
        ::chmod(QFile::encodeName(QFileInfo(m_keyPath).absolutePath()).constData(), 0700);
        QByteArray key(kKeySize, Qt::Uninitialized);
        if (RAND_bytes(reinterpret_cast<unsigned char *>(key.data()), kKeySize) != 1)
            return fail(QStringLiteral("no secure random bytes"),
                        QStringLiteral("داده تصادفی امن برای ساختن کلید حفاظت داده به دست نیامد."));
        QString error;
        if (!writeKeyFileExclusive(m_keyPath, key, &error))
            return fail(
                error,
                QStringLiteral("فایل کلید حفاظت داده نوشته نمی‌شود: %1").arg(m_keyPath));
    }
    if (!file.open(QIODevice::ReadOnly))
        return fail(
            QStringLiteral("cannot read protection key"),
            QStringLiteral("فایل کلید حفاظت داده خوانده نمی‌شود: %1").arg(m_keyPath));
    // The key is taken from the file even when it was just generated above, since another process
    // may have put its own there first. Using the local bytes would produce blobs that nobody
    // could open after a restart.
    const QByteArray key = file.readAll();
    if (key.size() != kKeySize) {
        // Never replace a damaged key: that would make every stored value unreadable for good.
        return fail(QStringLiteral("protection key file is damaged"),
                    QStringLiteral("فایل کلید حفاظت داده خراب است (%1 بایت دارد، باید %2 بایت باشد): %3")
                        .arg(key.size())
                        .arg(kKeySize)
                        .arg(m_keyPath));
    }
    // Only the owner may read the key, whatever mode an older copy had.
    ::chmod(QFile::encodeName(m_keyPath).constData(), 0600);
    // Set only after the length check, as the cipher calls read 32 bytes from it without looking
    // at its size.
    m_key = key;
    return true;
}

std::optional<QByteArray> UserKeyDataProtection::protect(const QByteArray &plain)
{
    if (!loadKey(true))
        return std::nullopt;
    // The header takes 4 + 12 + 16 = 32 bytes and GCM adds no padding, so 10 plain bytes give a
    // blob of 42. The pointers below stay valid because the blob is not resized after this.
    QByteArray blob(kMagicSize + kNonceSize + kTagSize + plain.size(), Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(blob.data());
    memcpy(out, kMagic, kMagicSize);
    unsigned char *nonce = out + kMagicSize;
    unsigned char *tag = nonce + kNonceSize;
    unsigned char *cipher = tag + kTagSize;
    // Every call needs a new nonce: using one twice under the same key breaks both the secrecy and
    // the authentication of GCM. It also makes equal values encrypt to different blobs.
    if (RAND_bytes(nonce, kNonceSize) != 1) {
        fail(QStringLiteral("no secure random bytes"), QStringLiteral("داده تصادفی امن برای رمزنگاری به دست نیامد."));
        return std::nullopt;
    }
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    int len = 0;
    // The chain stops at the first failing step, and its order matters. The update with a null
    // output feeds the magic in as authenticated data and must come before the plain text. The tag
    // can be fetched only after the final call.
    bool ok = ctx &&
              EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr,
                                 reinterpret_cast<const unsigned char *>(m_key.constData()), nonce) == 1 &&
              EVP_EncryptUpdate(ctx, nullptr, &len, out, kMagicSize) == 1 &&
              EVP_EncryptUpdate(ctx, cipher, &len, reinterpret_cast<const unsigned char *>(plain.constData()),
                                int(plain.size())) == 1 &&
              EVP_EncryptFinal_ex(ctx, cipher + len, &len) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, kTagSize, tag) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) {
        fail(QStringLiteral("encryption failed"), QStringLiteral("رمزنگاری با کلید حفاظت داده انجام نشد."));
        return std::nullopt;
    }
    return blob;
}

std::optional<QByteArray> UserKeyDataProtection::unprotect(const QByteArray &blob)
{
    // Checked before the key is loaded, so a value of another format is reported as such even
    // where no key file exists. Exactly 32 bytes passes: that is the size of an empty value's
    // blob.
    if (blob.size() < kMagicSize + kNonceSize + kTagSize || !blob.startsWith(kMagic)) {
        fail(
            QStringLiteral("not a protected blob"),
            QStringLiteral(
                "مقدار ذخیره‌شده به شکل رمزشده این برنامه در این سیستم نیست."));
        return std::nullopt;
    }
    if (!loadKey(false))
        return std::nullopt;
    const auto *in = reinterpret_cast<const unsigned char *>(blob.constData());
    const unsigned char *nonce = in + kMagicSize;
    const unsigned char *tag = nonce + kNonceSize;
    const unsigned char *cipher = tag + kTagSize;
    const int cipherSize = int(blob.size()) - kMagicSize - kNonceSize - kTagSize;
    QByteArray plain(cipherSize, Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(plain.data());
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    int len = 0;
    // Mirrors the steps of protect(), with the same magic as authenticated data. The tag must be
    // set before the final call, which compares it; until that succeeds, the bytes in plain are
    // unverified and must not be used.
    bool ok = ctx &&
              EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr,
                                 reinterpret_cast<const unsigned char *>(m_key.constData()), nonce) == 1 &&
              EVP_DecryptUpdate(ctx, nullptr, &len, in, kMagicSize) == 1 &&
              EVP_DecryptUpdate(ctx, out, &len, cipher, cipherSize) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, kTagSize, const_cast<unsigned char *>(tag)) == 1 &&
              EVP_DecryptFinal_ex(ctx, out + len, &len) == 1;
    EVP_CIPHER_CTX_free(ctx);
    // A wrong key and altered bytes both end in the same tag mismatch, so the message has to name
    // both causes.
    if (!ok) {
        fail(
            QStringLiteral("protected blob is damaged or belongs to another user"),
            QStringLiteral(
                "مقدار با کلید حفاظت داده این کاربر باز نمی‌شود؛ با کلید کاربر یا رایانه دیگری "
                "رمز شده یا آسیب دیده است (کلید: %1).")
                .arg(m_keyPath));
        return std::nullopt;
    }
    return plain;
}

} // namespace Platform
