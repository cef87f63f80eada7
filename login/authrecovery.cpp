/*
 * Sets, checks and spends the recovery code. configure() stores a salt and a hash of the trimmed
 * code, verify() derives the hash again from what was typed, and recover() stores a new password
 * and removes both values once the code has matched. The stored pair is read from the settings at
 * each check, so no copy in memory has to be kept in step.
 */
#include "authrecovery.h"

#include "authaccount.h"
#include "authcrypto.h"
#include "authkeys.h"
#include "authmessages.h"
#include "authpasswordrules.h"

using namespace AuthKeys;

namespace {

constexpr int kMinRecoveryCodeLength = 12;
// Counted in UTF-16 units. 128 of them are at most 384 bytes of UTF-8, below kMaxSecretBytes, so
// the derivation does not refuse a permitted code for its length.
constexpr int kMaxRecoveryCodeLength = 128;

} // namespace

QString AuthRecovery::configure(const QString &currentPassword, const QString &recoveryCode)
{
    if (!m_account.verifyPassword(currentPassword))
        return AuthMessages::kCurrentPasswordWrong;
    const QString code = recoveryCode.trimmed();
    if (code.size() < kMinRecoveryCodeLength || code.size() > kMaxRecoveryCodeLength)
        return AuthMessages::kRecoveryCodeLength;
    const QByteArray salt = AuthCrypto::randomBytes(AuthCrypto::kSaltSize);
    if (salt.isEmpty())
        return AuthMessages::kRecoveryRandomFailed;
    const QByteArray hash = AuthCrypto::derivePasswordHash(code, salt);
    if (hash.isEmpty())
        return AuthMessages::kRecoveryHashFailed;
    // Salt and hash go in one write, because a hash matches only with the salt it was derived
    // from. Each is 32 bytes, so 44 characters of Base64.
    if (!m_account.write({{kRecoverySalt, QString::fromLatin1(salt.toBase64())},
                          {kRecoveryHash, QString::fromLatin1(hash.toBase64())}}))
        return AuthMessages::kRecoveryCodeStoreFailed;
    qInfo("[AuthManager] A recovery code was configured.");
    return {};
}

bool AuthRecovery::configured() const
{
    auto settings = AuthAccount::open();
    // Looks only at whether both texts are there; their decoded sizes are left to verify().
    return !settings->value(kRecoverySalt).toString().isEmpty() && !settings->value(kRecoveryHash).toString().isEmpty();
}

bool AuthRecovery::verify(const QString &trimmedCode) const
{
    auto settings = AuthAccount::open();
    const QByteArray salt = readBytes(*settings, kRecoverySalt);
    const QByteArray stored = readBytes(*settings, kRecoveryHash);
    // A missing or cut value decodes to too few bytes, and the code then counts as wrong.
    if (salt.size() < AuthCrypto::kMinSaltSize || stored.size() != AuthCrypto::kHashSize)
        return false;
    // A failed derivation gives an empty array, whose size differs from the 32 stored bytes, so
    // the answer is false.
    return AuthCrypto::constantTimeEquals(AuthCrypto::derivePasswordHash(trimmedCode, salt), stored);
}

QString AuthRecovery::recover(const QString &user, const QString &recoveryCode, const QString &newPassword,
                              const QString &confirmation)
{
    if (m_account.accountMissing())
        return AuthMessages::kAccountMissing;
    if (m_account.isLocked())
        return AuthMessages::kRecoveryLocked;

    const QString code = recoveryCode.trimmed();
    if (user.trimmed().compare(m_account.username(), Qt::CaseInsensitive) != 0) {
        // The same derivation as for a wrong code, so the answer time does not reveal the name.
        if (configured())
            verify(code);
        // The result is not used: an attempt that starts the lock still gets the general notice,
        // and the next one within the lock gets kRecoveryLocked.
        m_account.registerFailedAttempt();
        return AuthMessages::kRecoveryInvalid;
    }
    if (!configured())
        return AuthMessages::kRecoveryNotConfigured;
    if (!verify(code)) {
        m_account.registerFailedAttempt();
        return AuthMessages::kRecoveryInvalid;
    }
    // The new password is judged only after the code has matched. A refusal by this rule or the
    // next neither counts as a failure nor spends the code, so the operator can correct the
    // password and try again.
    if (newPassword.size() < AuthPasswordRules::kMinLength || newPassword.size() > AuthPasswordRules::kMaxLength ||
        newPassword != confirmation)
        return AuthMessages::kRecoveryPasswordLength;
    if (!AuthPasswordRules::isStrong(newPassword) || m_account.isInitialPassword(newPassword))
        return AuthMessages::kRecoveryPasswordWeak;
    if (!m_account.storePassword(newPassword))
        return AuthMessages::kRecoveryStoreFailed;
    // The code is used up together with the state it leads to: a code that has been typed in
    // once (and may have been seen) cannot reset the password a second time.
    if (!m_account.write({{kMustChangePassword, false}, {kFailedAttempts, 0}, {kLockedUntilMs, 0}},
                         {kRecoverySalt, kRecoveryHash}))
        return AuthMessages::kRecoveryStateFailed;

    m_account.resetFailures();
    qInfo("[AuthManager] The password was reset with the recovery code; the code is used up.");
    return {};
}
