#pragma once

#include <QByteArray>
#include <QSettings>
#include <QString>

// Keys of the operator account in the group "Security/LocalAccount" of the per-user settings.
namespace AuthKeys {

inline const QString kGroup = QStringLiteral("Security/LocalAccount");
inline const QString kSalt = QStringLiteral("salt");
inline const QString kPasswordHash = QStringLiteral("passwordHash");
inline const QString kPasswordScheme = QStringLiteral("passwordScheme");
inline const QString kMustChangePassword = QStringLiteral("mustChangePassword");
inline const QString kUsername = QStringLiteral("username");
inline const QString kLastLogin = QStringLiteral("lastLogin");
inline const QString kFailedAttempts = QStringLiteral("failedAttempts");
inline const QString kLockedUntilMs = QStringLiteral("lockedUntilMs");
inline const QString kRecoverySalt = QStringLiteral("recoverySalt");
inline const QString kRecoveryHash = QStringLiteral("recoveryHash");

inline const QString kScheme = QStringLiteral("pbkdf2-sha256-v1");
inline const QString kDefaultUsername = QStringLiteral("admin");

// The bytes of a key stored as Base64 text.
inline QByteArray readBytes(const QSettings &settings, const QString &key)
{
    return QByteArray::fromBase64(settings.value(key).toString().toLatin1());
}

} // namespace AuthKeys
