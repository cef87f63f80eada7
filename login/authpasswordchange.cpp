/*
 * Carries out the two changes a signed-in operator can make to the account, of the password and of
 * the user name. Both verify the current password first, then test the new value and return the
 * notice of the first rule it breaks. Only a value that passes is stored, and the account object
 * is updated after the write has succeeded. Whether somebody is signed in is for the caller to
 * check.
 */
#include "authpasswordchange.h"

#include "authaccount.h"
#include "authkeys.h"
#include "authmessages.h"
#include "authpasswordrules.h"

#include <QRegularExpression>

using namespace AuthKeys;

QString PasswordChange::changePassword(const QString &currentPassword, const QString &newPassword,
                                       const QString &confirmation)
{
    if (!m_account.verifyPassword(currentPassword))
        return AuthMessages::kCurrentPasswordWrong;
    if (newPassword.size() > AuthPasswordRules::kMaxLength)
        return AuthMessages::kPasswordTooLong;
    if (newPassword.size() < AuthPasswordRules::kMinLength)
        return AuthMessages::kPasswordTooShort;
    // A plain comparison is enough, because currentPassword has just been verified against the
    // stored account.
    if (newPassword == currentPassword)
        return AuthMessages::kPasswordUnchanged;
    if (!AuthPasswordRules::isStrong(newPassword))
        return AuthMessages::kPasswordWeak;
    if (m_account.isInitialPassword(newPassword))
        return AuthMessages::kInitialPasswordRefused;
    if (confirmation != newPassword)
        return AuthMessages::kConfirmationMismatch;
    if (!m_account.storePassword(newPassword))
        return AuthMessages::kPasswordStoreFailed;
    if (!m_account.write({{kMustChangePassword, false}, {kFailedAttempts, 0}, {kLockedUntilMs, 0}}))
        return AuthMessages::kSecurityStateFailed;

    m_account.resetFailures();
    qInfo("[AuthManager] The operator changed the password.");
    return {};
}

QString PasswordChange::changeUsername(const QString &currentPassword, const QString &newUsername)
{
    // Static, so the pattern is built once. The $ also matches before a final newline; the
    // trimming below removes one first.
    static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9_.-]{3,32}$"));
    if (!m_account.verifyPassword(currentPassword))
        return AuthMessages::kUsernamePasswordWrong;
    const QString name = newUsername.trimmed();
    if (!allowed.match(name).hasMatch())
        return AuthMessages::kUsernameInvalid;
    // Case is ignored, so changing admin to Admin counts as unchanged.
    if (name.compare(m_account.username(), Qt::CaseInsensitive) == 0)
        return AuthMessages::kUsernameUnchanged;
    if (!m_account.write({{kUsername, name}}))
        return AuthMessages::kUsernameStoreFailed;

    m_account.setUsername(name);
    qInfo("[AuthManager] The operator's user name was changed.");
    return {};
}
