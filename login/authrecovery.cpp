#include "authcrypto.h"
#include "authkeys.h"
#include "authmanager.h"
#include "authmessages.h"
#include "authpasswordrules.h"

using namespace AuthKeys;

namespace {

constexpr int kMinRecoveryCodeLength = 12;
constexpr int kMaxRecoveryCodeLength = 128;

} // namespace

bool AuthManager::configureRecoveryCode(const QString &currentPassword, const QString &recoveryCode)
{
    if (!m_authenticated)
        return fail(AuthMessages::kNotSignedIn);
    if (!verifyPassword(currentPassword))
        return fail(AuthMessages::kCurrentPasswordWrong);
    const QString code = recoveryCode.trimmed();
    if (code.size() < kMinRecoveryCodeLength || code.size() > kMaxRecoveryCodeLength)
        return fail(AuthMessages::kRecoveryCodeLength);
    const QByteArray salt = AuthCrypto::randomBytes(AuthCrypto::kSaltSize);
    if (salt.isEmpty())
        return fail(AuthMessages::kRecoveryRandomFailed);
    const QByteArray hash = AuthCrypto::derivePasswordHash(code, salt);
    if (hash.isEmpty())
        return fail(AuthMessages::kRecoveryHashFailed);
    if (!writeAccount({{kRecoverySalt, QString::fromLatin1(salt.toBase64())},
                       {kRecoveryHash, QString::fromLatin1(hash.toBase64())}}))
        return fail(AuthMessages::kRecoveryCodeStoreFailed);

    qInfo("[AuthManager] A recovery code was configured.");
    setLastError({});
    return true;
}

bool AuthManager::recoveryCodeConfigured() const
{
    auto settings = openAccount();
    return !settings->value(kRecoverySalt).toString().isEmpty() && !settings->value(kRecoveryHash).toString().isEmpty();
}

bool AuthManager::verifyRecoveryCode(const QString &trimmedCode) const
{
    auto settings = openAccount();
    const QByteArray salt = readBytes(*settings, kRecoverySalt);
    const QByteArray stored = readBytes(*settings, kRecoveryHash);
    if (salt.size() < AuthCrypto::kMinSaltSize || stored.size() != AuthCrypto::kHashSize)
        return false;
    return AuthCrypto::constantTimeEquals(AuthCrypto::derivePasswordHash(trimmedCode, salt), stored);
}

bool AuthManager::recoverPassword(const QString &user, const QString &recoveryCode, const QString &newPassword,
                                  const QString &confirmation)
{
    if (m_accountMissing)
        return fail(AuthMessages::kAccountMissing);
    if (isLocked())
        return fail(AuthMessages::kRecoveryLocked);

    const QString code = recoveryCode.trimmed();
    if (user.trimmed().compare(m_username, Qt::CaseInsensitive) != 0) {
        // The same derivation as for a wrong code, so the answer time does not reveal the name.
        if (recoveryCodeConfigured())
            verifyRecoveryCode(code);
        registerFailedAttempt();
        return fail(AuthMessages::kRecoveryInvalid);
    }
    if (!recoveryCodeConfigured())
        return fail(AuthMessages::kRecoveryNotConfigured);
    if (!verifyRecoveryCode(code)) {
        registerFailedAttempt();
        return fail(AuthMessages::kRecoveryInvalid);
    }
    if (newPassword.size() < AuthPasswordRules::kMinLength || newPassword.size() > AuthPasswordRules::kMaxLength ||
        newPassword != confirmation)
        return fail(AuthMessages::kRecoveryPasswordLength);
    if (!AuthPasswordRules::isStrong(newPassword) || isInitialPassword(newPassword))
        return fail(AuthMessages::kRecoveryPasswordWeak);
    if (!storePassword(newPassword))
        return fail(AuthMessages::kRecoveryStoreFailed);
    // The code is used up together with the state it leads to: a code that has been typed in
    // once (and may have been seen) cannot reset the password a second time.
    if (!writeAccount({{kMustChangePassword, false}, {kFailedAttempts, 0}, {kLockedUntilMs, 0}},
                      {kRecoverySalt, kRecoveryHash}))
        return fail(AuthMessages::kRecoveryStateFailed);

    resetFailures();
    qInfo("[AuthManager] The password was reset with the recovery code; the code is used up.");
    setMustChangePassword(false);
    setAuthenticated(false);
    setLastError({});
    return true;
}
