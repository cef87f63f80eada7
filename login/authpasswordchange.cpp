#include "authkeys.h"
#include "authmanager.h"
#include "authmessages.h"
#include "authpasswordrules.h"

#include <QRegularExpression>

using namespace AuthKeys;

bool AuthManager::changePassword(const QString &currentPassword, const QString &newPassword,
                                 const QString &confirmation)
{
    if (!m_authenticated)
        return fail(AuthMessages::kNotSignedIn);
    if (!verifyPassword(currentPassword))
        return fail(AuthMessages::kCurrentPasswordWrong);
    if (newPassword.size() > AuthPasswordRules::kMaxLength)
        return fail(AuthMessages::kPasswordTooLong);
    if (newPassword.size() < AuthPasswordRules::kMinLength)
        return fail(AuthMessages::kPasswordTooShort);
    if (newPassword == currentPassword)
        return fail(AuthMessages::kPasswordUnchanged);
    if (!AuthPasswordRules::isStrong(newPassword))
        return fail(AuthMessages::kPasswordWeak);
    if (isInitialPassword(newPassword))
        return fail(AuthMessages::kInitialPasswordRefused);
    if (confirmation != newPassword)
        return fail(AuthMessages::kConfirmationMismatch);
    if (!storePassword(newPassword))
        return fail(AuthMessages::kPasswordStoreFailed);
    if (!writeAccount({{kMustChangePassword, false}, {kFailedAttempts, 0}, {kLockedUntilMs, 0}}))
        return fail(AuthMessages::kSecurityStateFailed);

    resetFailures();
    qInfo("[AuthManager] The operator changed the password.");
    setMustChangePassword(false);
    setPasswordChangeRequested(false);
    setLastError({});
    return true;
}

void AuthManager::beginPasswordChange()
{
    if (!m_authenticated || m_passwordChangeRequested)
        return;
    setPasswordChangeRequested(true);
    setLastError({});
}

bool AuthManager::changeUsername(const QString &currentPassword, const QString &newUsername)
{
    static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9_.-]{3,32}$"));
    if (!m_authenticated)
        return fail(AuthMessages::kNotSignedIn);
    if (!verifyPassword(currentPassword))
        return fail(AuthMessages::kUsernamePasswordWrong);
    const QString name = newUsername.trimmed();
    if (!allowed.match(name).hasMatch())
        return fail(AuthMessages::kUsernameInvalid);
    if (name.compare(m_username, Qt::CaseInsensitive) == 0)
        return fail(AuthMessages::kUsernameUnchanged);
    if (!writeAccount({{kUsername, name}}))
        return fail(AuthMessages::kUsernameStoreFailed);

    m_username = name;
    qInfo("[AuthManager] The operator's user name was changed.");
    emit usernameChanged();
    setLastError({});
    return true;
}
