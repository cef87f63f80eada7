#pragma once

// Protected values (tokens, credentials, bank fields) are encrypted with AES-256-GCM under a random
// per-user key in `~/.config/Korvane/data-protection.key` (mode 0600), never beside the database,
// so that a copy of the database or of its backups alone reveals nothing. A value that cannot be
// opened here (an emptied or damaged key file, the key of another user) is never shown as empty
// without a word nor overwritten: the start lists the unreadable values in a notice window
// (`Database::checkProtectedValues()`, property `protectedValuesNotice`), a restore says so in its
// message, the shop profile answers `unreadableBankFields` and `bankNotice` and a save that leaves
// such a field empty keeps it as stored, and a failed protection names the key file and what is
// wrong with it.

#include <QByteArray>
#include <QString>
#include <optional>

namespace Platform {

// Protects bytes so that only the same operating-system user can read them back.
// Blobs are opaque; callers store them in their own text form.
class DataProtection
{
public:
    virtual ~DataProtection() = default;

    // The protected blob, or nothing when protection failed (see lastError()).
    virtual std::optional<QByteArray> protect(const QByteArray &plain) = 0;
    // The original bytes, or nothing for a tampered, truncated or foreign blob.
    virtual std::optional<QByteArray> unprotect(const QByteArray &blob) = 0;
    virtual QString lastError() const = 0;
    // What failed last, in Persian for the operator, naming the part of this system that
    // failed (a key file and its path, another user's value, ...).
    virtual QString failureText() const;

    // The process-wide instance: the per-user key protection unless a test replaced it.
    static DataProtection *instance();
    // Replaces the process-wide instance (tests); nullptr restores the default. Not owned.
    static void setInstance(DataProtection *protection);
};

// AES-256-GCM under a random 256-bit key kept in a file that only its owner may read,
// in the user's configuration folder (never beside the database, so that a copy of the
// database or its backups alone reveals nothing).
class UserKeyDataProtection : public DataProtection
{
public:
    explicit UserKeyDataProtection(QString keyPath = defaultKeyPath());

    std::optional<QByteArray> protect(const QByteArray &plain) override;
    std::optional<QByteArray> unprotect(const QByteArray &blob) override;
    QString lastError() const override { return m_lastError; }
    QString failureText() const override { return m_failureText; }

    static QString defaultKeyPath();

private:
    bool loadKey(bool createIfMissing);
    bool fail(const QString &error, const QString &text);

    QString m_keyPath;
    QByteArray m_key;
    QString m_lastError;
    QString m_failureText;
};

} // namespace Platform
