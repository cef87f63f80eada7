/*
 * Turns the operator's login actions into session state and change signals for the interface.
 * Stored data, the failure count and the lock belong to the AuthAccount, which the password and
 * recovery parts share by reference; the session flags and the last notice are kept here. A
 * refusal that has a notice goes through fail(), which sets it and answers false, and a success
 * updates the flags and clears the notice. The setters emit only on a real change.
 */
#include "authmanager.h"

#include "authaccount.h"
#include "authkeys.h"
#include "authmessages.h"
#include "base/clock.h"

#include <QDateTime>
#include <QLocale>

#ifndef KORVANE_INITIAL_PASSWORD
#error "KORVANE_INITIAL_PASSWORD must be defined by the build"
#endif

using namespace AuthKeys;

AuthManager::AuthManager(QObject *parent) : AuthManager(nullptr, QStringLiteral(KORVANE_INITIAL_PASSWORD), parent)
{
}

AuthManager::AuthManager(AuthVault *vault, QObject *parent)
    : AuthManager(nullptr, QStringLiteral(KORVANE_INITIAL_PASSWORD), vault, parent)
{
}

AuthManager::AuthManager(AuthVault *vault, AuthAccount::InitialHash initialHash, QObject *parent)
    : AuthManager(nullptr, QStringLiteral(KORVANE_INITIAL_PASSWORD), vault, initialHash, parent)
{
}

AuthManager::AuthManager(const Clock *clock, const QString &initialPassword, QObject *parent)
    : AuthManager(clock, initialPassword, nullptr, parent)
{
}

AuthManager::AuthManager(const Clock *clock, const QString &initialPassword, AuthVault *vault, QObject *parent)
    : AuthManager(clock, initialPassword, vault, AuthAccount::InitialHash::Now, parent)
{
}

// The other constructors end here. The class declares the account before the parts, so it exists
// when they bind their references to it; keep that order of the members.
AuthManager::AuthManager(const Clock *clock, const QString &initialPassword, AuthVault *vault,
                         AuthAccount::InitialHash initialHash, QObject *parent)
    : QObject(parent), m_account(std::make_unique<AuthAccount>(clock, initialPassword, vault, initialHash)),
      m_recovery(*m_account), m_passwords(*m_account)
{
    // The flag and the notice are set directly, without signals: nothing can be connected to the
    // object yet.
    m_mustChangePassword = m_account->mustChangePasswordAtLoad();
    if (m_account->accountMissing())
        m_lastError = AuthMessages::kAccountMissing;
    m_account->onLockStarted = [this] { emit lockoutSecondsChanged(); };
}

AuthManager::~AuthManager() = default;

QString AuthManager::username() const
{
    return m_account->username();
}

QString AuthManager::lastLogin() const
{
    return m_account->lastLogin();
}

int AuthManager::lockoutSeconds() const
{
    return m_account->lockoutSeconds();
}

bool AuthManager::accountMissing() const
{
    return m_account->accountMissing();
}

void AuthManager::saveToVault() const
{
    m_account->saveToVault();
}

bool AuthManager::authenticate(const QString &username, const QString &password)
{
    // Runs before the other checks, and a false answer leaves lastError as it was.
    if (m_beforeSignIn && !m_beforeSignIn())
        return false;
    if (m_account->accountMissing())
        return fail(AuthMessages::kAccountMissing);
    // Refused before the password is derived, so tries made during the lock cost no derivation and
    // are not counted.
    if (m_account->isLocked())
        return fail(AuthMessages::kLoginLocked);

    // The password is derived whether or not the name matches, so that the time of the answer
    // does not tell a wrong name from a wrong password.
    const bool nameMatches = username.trimmed() == m_account->username();
    // Kept in its own variable: written as nameMatches && verifyPassword(...), a wrong name would
    // skip the derivation.
    const bool passwordMatches = m_account->verifyPassword(password);
    if (!nameMatches || !passwordMatches) {
        // The attempt that starts the lock gets the notice with the waiting time; later ones
        // within the lock are answered by the check above.
        const bool lockStarted = m_account->registerFailedAttempt();
        return fail(lockStarted ? AuthMessages::kLoginLockStarted : AuthMessages::kLoginWrong);
    }

    m_account->resetFailures();
    m_account->setLastLogin(QLocale::c().toString(QDateTime::fromMSecsSinceEpoch(m_account->clock()->nowMs()),
                                                  QStringLiteral("yyyy/MM/dd  HH:mm:ss")));
    QVariantMap values{{kLastLogin, m_account->lastLogin()}, {kFailedAttempts, 0}, {kLockedUntilMs, 0}};
    // A password the operator did not choose keeps the change pending, whatever the store says.
    const bool initialInForce = m_account->isInitialPassword(password) && !m_mustChangePassword;
    // Reached when no change was pending although the initial password is in use: the flag is
    // written back as true, and the session follows below.
    if (initialInForce)
        values.insert(kMustChangePassword, true);
    // A failed write is only logged: the password has been verified, and the session starts all
    // the same.
    if (!m_account->write(values))
        qWarning("[AuthManager] The login could not be recorded in the settings store.");
    if (initialInForce) {
        qWarning("[AuthManager] Logged in with the initial password; a password change is "
                 "required.");
        // Raised before setAuthenticated, so that a slot called directly by authenticatedChanged
        // already finds the pending change.
        setMustChangePassword(true);
    }
    emit lastLoginChanged();
    setAuthenticated(true);
    setLastError({});
    return true;
}

bool AuthManager::changePassword(const QString &currentPassword, const QString &newPassword,
                                 const QString &confirmation)
{
    if (!m_authenticated)
        return fail(AuthMessages::kNotSignedIn);
    const QString error = m_passwords.changePassword(currentPassword, newPassword, confirmation);
    if (!error.isEmpty())
        return fail(error);
    // The part has already written false to the settings; this brings the session in line and ends
    // both the forced and the requested change.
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
    if (!m_authenticated)
        return fail(AuthMessages::kNotSignedIn);
    const QString error = m_passwords.changeUsername(currentPassword, newUsername);
    if (!error.isEmpty())
        return fail(error);
    emit usernameChanged();
    setLastError({});
    return true;
}

bool AuthManager::configureRecoveryCode(const QString &currentPassword, const QString &recoveryCode)
{
    if (!m_authenticated)
        return fail(AuthMessages::kNotSignedIn);
    const QString error = m_recovery.configure(currentPassword, recoveryCode);
    if (!error.isEmpty())
        return fail(error);
    setLastError({});
    return true;
}

bool AuthManager::recoveryCodeConfigured() const
{
    return m_recovery.configured();
}

bool AuthManager::recoverPassword(const QString &user, const QString &recoveryCode, const QString &newPassword,
                                  const QString &confirmation)
{
    const QString error = m_recovery.recover(user, recoveryCode, newPassword, confirmation);
    if (!error.isEmpty())
        return fail(error);
    setMustChangePassword(false);
    // A reset also ends a session that was open; without one this does nothing.
    setAuthenticated(false);
    setLastError({});
    return true;
}

void AuthManager::logout()
{
    setAuthenticated(false);
    // Without this, a form asked for but not finished would still be requested at the next login.
    setPasswordChangeRequested(false);
    setLastError({});
}

void AuthManager::clearError()
{
    setLastError({});
}

bool AuthManager::fail(const QString &message)
{
    setLastError(message);
    return false;
}

void AuthManager::setLastError(const QString &message)
{
    // The same notice twice gives one signal: after two wrong passwords in a row, a listener hears
    // of the second only if the notice was changed or cleared in between.
    if (m_lastError == message)
        return;
    m_lastError = message;
    emit lastErrorChanged();
}

void AuthManager::setAuthenticated(bool value)
{
    if (m_authenticated == value)
        return;
    m_authenticated = value;
    emit authenticatedChanged();
}

void AuthManager::setMustChangePassword(bool value)
{
    if (m_mustChangePassword == value)
        return;
    m_mustChangePassword = value;
    emit mustChangePasswordChanged();
}

void AuthManager::setPasswordChangeRequested(bool value)
{
    if (m_passwordChangeRequested == value)
        return;
    m_passwordChangeRequested = value;
    emit passwordChangeRequestedChanged();
}
