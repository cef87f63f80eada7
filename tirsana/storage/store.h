#pragma once

#include "tirsana/core/errors/errors.h"

#include <QMutex>
#include <QReadWriteLock>
#include <QString>
#include <optional>

namespace tirsana::storage {

// One stored session.
struct Record
{
    QString phone;
    QString auth; // in the clear inside the program; sealed in the file
    QString guid;
    QString userAgent;
    QString privateKey; // PEM; sealed in the file

    bool operator==(const Record &) const = default;
};

// Where an account keeps its session between runs.
class Store
{
public:
    virtual ~Store() = default;
    virtual Error close() = 0;
    // No record and no error means that no session is stored.
    virtual Result<std::optional<Record>> load() = 0;
    // Replaces whatever was stored.
    virtual Error save(const Record &record) = 0;
};

class MemoryStore : public Store
{
public:
    Error close() override { return {}; }
    Result<std::optional<Record>> load() override;
    Error save(const Record &record) override;

private:
    QReadWriteLock m_lock;
    std::optional<Record> m_record;
};

inline constexpr qint64 maxSessionFileBytes = 1048576;
inline constexpr qint64 maxSecretBytes = 1048576;
inline constexpr qint64 maxSealedChars = 2097152;

// The session file: Base64 of a JSON array of phone, sealed auth, guid, user agent and sealed
// private key, written atomically with owner-only permissions.
class FileStore : public Store
{
public:
    QString path() const { return m_path; }
    Error close() override { return {}; }
    Result<std::optional<Record>> load() override;
    Error save(const Record &record) override;

private:
    friend Result<std::shared_ptr<FileStore>> newFileStoreWithPassphrase(const QString &, const QString &);
    FileStore(QString path, QString passphrase) : m_path(std::move(path)), m_passphrase(std::move(passphrase)) {}

    QString m_path;
    QString m_passphrase;
    QMutex m_mutex;
};

// A file store for the session name; ".bin" is appended unless the name already ends in it.
Result<std::shared_ptr<FileStore>> newFileStore(const QString &name);
Result<std::shared_ptr<FileStore>> newFileStoreWithPassphrase(const QString &name, const QString &passphrase);

// "SLDF1." and the unpadded Base64 of version, salt, nonce and AES-256-GCM text with tag; the
// key is PBKDF2-HMAC-SHA-256 of the passphrase (200,000 rounds) over the salt.
Result<QString> sealSecret(const QString &passphrase, const QString &plaintext);

struct Opened
{
    QString plaintext;
    bool sealed = false;
};
// A text that is not a sealed field comes back unchanged and marked as not sealed.
Result<Opened> openSecret(const QString &passphrase, const QString &text);

// Writes through a temporary file in the target's folder and a rename, so that a failure leaves
// the previous file whole and nothing else behind. The file never exists with wider permissions.
Error writeFileAtomic(const QString &path, const QByteArray &bytes);

} // namespace tirsana::storage
