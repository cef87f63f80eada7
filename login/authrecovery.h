#pragma once

#include <QString>

class AuthAccount;

// The single-use recovery code of the operator account: set while signed in, and spent by the
// one password reset it allows. Each step answers the notice of its failure, or the empty text.
class AuthRecovery
{
public:
    explicit AuthRecovery(AuthAccount &account) : m_account(account) {}

    // Stores a new recovery code (12 to 128 characters after trimming), replacing an older one;
    // the current password is asked first.
    QString configure(const QString &currentPassword, const QString &recoveryCode);
    // Sets a new password with the recovery code, which is used up by it.
    QString recover(const QString &user, const QString &recoveryCode, const QString &newPassword,
                    const QString &confirmation);
    bool configured() const;

private:
    bool verify(const QString &trimmedCode) const;

    AuthAccount &m_account;
};
