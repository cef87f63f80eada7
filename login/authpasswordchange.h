#pragma once

#include <QString>

class AuthAccount;

// The signed-in operator's changes of their own account: a strong password of their own, and
// another user name. Each answers the notice of its failure, or the empty text.
class PasswordChange
{
public:
    explicit PasswordChange(AuthAccount &account) : m_account(account) {}

    QString changePassword(const QString &currentPassword, const QString &newPassword, const QString &confirmation);
    QString changeUsername(const QString &currentPassword, const QString &newUsername);

private:
    AuthAccount &m_account;
};
