#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

// The sign-in secrets of a personal account and the phone form they are kept in. The stored
// form is the protected JSON text of {phone, session_passphrase} in encrypted_credentials.
namespace AccountCredentials {

struct UserAccountCredentials
{
    QString phone;             // international form with "+"
    QString sessionPassphrase; // 64 hexadecimal digits
};

// The international form (E.164) of the typed number of the account itself, read as the whole
// program reads numbers (Phones::read) with its country code required: empty when the country
// code is missing or the number is no valid one.
QString normalizePhone(const QString &typed);

// 64 hexadecimal digits from the system's secure random source.
QString newSessionPassphrase();

// The protected text of the credentials; empty when protection failed.
QString protect(const UserAccountCredentials &credentials);
// The credentials behind a protected text; nothing when they cannot be read or are incomplete.
std::optional<UserAccountCredentials> unprotect(const QString &stored);

// The protected text of a bot token, and the token behind one (empty when unreadable).
QString protectToken(const QString &token);
QString unprotectToken(const QString &stored);

// Whether a protected text carries the current protected form.
bool isProtected(const QString &stored);

} // namespace AccountCredentials
