#pragma once

// `AuthManager` (the singleton `Auth`) keeps one operator account in the settings group
// `Security/LocalAccount`: PBKDF2-HMAC-SHA256 hashes with random salts, never the password or the
// recovery code itself. A new installation starts with the user name `admin` and the initial
// password of the build setting `KORVANE_INITIAL_PASSWORD` (CMake cache, default `qelto`); until
// the operator has chosen a password of their own, every login with it keeps the password change
// forced. A recovery code resets the password once and is then used up. Five failures in a row of
// login or recovery lock both for 30 s; the lock survives a restart. The hashes are kept in the
// database too (table `operator_account`, through the `AuthVault` seam): a settings file that is
// lost, cut or unreadable takes the account back from there, and while the database holds data
// (accounts, protected values, the shop) an account that is nowhere is never reset to the initial
// password: every login and recovery is refused with a notice instead.

#include "authaccount.h"
#include "authpasswordchange.h"
#include "authrecovery.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class AuthVault;
class Clock;

// The local operator login that guards the window: one account (user name and password) in
// the per-user settings group "Security/LocalAccount", with PBKDF2 password hashing, a 30 s
// lock-out after five failures in a row, a forced change of the initial password, a voluntary
// change, a change of user name and a single-use recovery code. User-interface thread only;
// every check runs its key derivation synchronously. Only the initial password of a new
// installation may be derived on a worker, which a check then waits for. A face over the stored account
// (AuthAccount) and its parts (PasswordChange, AuthRecovery); it keeps the session itself.
class AuthManager : public QObject
{
    Q_OBJECT
    // Final, so that the documents' bindings on them are compiled ahead of time.
    Q_PROPERTY(bool authenticated READ authenticated NOTIFY authenticatedChanged FINAL)
    Q_PROPERTY(bool mustChangePassword READ mustChangePassword NOTIFY mustChangePasswordChanged FINAL)
    Q_PROPERTY(bool passwordChangeRequested READ passwordChangeRequested NOTIFY passwordChangeRequestedChanged FINAL)
    Q_PROPERTY(QString username READ username NOTIFY usernameChanged FINAL)
    Q_PROPERTY(QString lastLogin READ lastLogin NOTIFY lastLoginChanged FINAL)
    Q_PROPERTY(QString lastError READ lastError NOTIFY lastErrorChanged FINAL)
    Q_PROPERTY(int lockoutSeconds READ lockoutSeconds NOTIFY lockoutSecondsChanged FINAL)

public:
    static constexpr int kMaxFailedAttempts = AuthAccount::kMaxFailedAttempts;
    static constexpr qint64 kLockoutMs = AuthAccount::kLockoutMs;

    // The wall clock and the initial password of this build.
    explicit AuthManager(QObject *parent = nullptr);
    // The same, with a second home of the account beside the data (not owned); the initial
    // password of a new installation is derived now or on a worker (a check waits for it).
    explicit AuthManager(AuthVault *vault, QObject *parent = nullptr);
    AuthManager(AuthVault *vault, AuthAccount::InitialHash initialHash, QObject *parent = nullptr);
    // The given clock (not owned; nullptr means the wall clock) and initial password, and
    // optionally a second home of the account (not owned).
    AuthManager(const Clock *clock, const QString &initialPassword, QObject *parent = nullptr);
    AuthManager(const Clock *clock, const QString &initialPassword, AuthVault *vault, QObject *parent = nullptr);
    AuthManager(const Clock *clock, const QString &initialPassword, AuthVault *vault,
                AuthAccount::InitialHash initialHash, QObject *parent = nullptr);
    ~AuthManager() override;

    // The initial password's hash is still being derived (a check asked for now waits for it).
    bool initialPasswordPending() const { return m_account->initialPasswordPending(); }
    // Waits for that derivation and stores its hash (before the vault's database goes away).
    void finishInitialPassword() const { m_account->finishInitialPassword(); }
    // Starts the derivation of the initial password held back by InitialHash::WhenAsked.
    void deriveInitialPassword() { m_account->deriveInitialPassword(); }
    // What a sign-in must find done before it is judged (the start-up makes the window's login
    // before the services behind it, and a sign-in typed meanwhile waits for them); empty for none.
    // When the step answers false (the start failed and the program ends), the sign-in is refused
    // without being judged: nothing is counted or recorded.
    void setBeforeSignIn(std::function<bool()> step) { m_beforeSignIn = std::move(step); }

    bool authenticated() const { return m_authenticated; }
    bool mustChangePassword() const { return m_mustChangePassword; }
    bool passwordChangeRequested() const { return m_passwordChangeRequested; }
    QString username() const;
    QString lastLogin() const;
    QString lastError() const { return m_lastError; }
    // Whole seconds left of the lock-out, rounded up; 0 when not locked.
    int lockoutSeconds() const;

    // Signs in when the trimmed name equals the user name (case counts) and the password matches.
    Q_INVOKABLE bool authenticate(const QString &username, const QString &password);
    // Replaces the password of the signed-in operator with a strong one of their own.
    Q_INVOKABLE bool changePassword(const QString &currentPassword, const QString &newPassword,
                                    const QString &confirmation);
    Q_INVOKABLE void logout();
    // Asks for the password-change form while signed in.
    Q_INVOKABLE void beginPasswordChange();
    Q_INVOKABLE bool changeUsername(const QString &currentPassword, const QString &newUsername);
    // Stores a new recovery code (12 to 128 characters after trimming), replacing an older one.
    Q_INVOKABLE bool configureRecoveryCode(const QString &currentPassword, const QString &recoveryCode);
    // Sets a new password with the recovery code, which is used up by it; the operator then
    // signs in with the new password.
    Q_INVOKABLE bool recoverPassword(const QString &user, const QString &recoveryCode, const QString &newPassword,
                                     const QString &confirmation);
    Q_INVOKABLE bool recoveryCodeConfigured() const;
    Q_INVOKABLE void clearError();
    // The account is in neither the settings nor the vault while the data is there: nobody
    // can log in (the initial password is not put in force) until the settings come back.
    bool accountMissing() const;
    // Saves the account's keys to the vault again (after the database was replaced).
    void saveToVault() const;

signals:
    void authenticatedChanged();
    void mustChangePasswordChanged();
    void passwordChangeRequestedChanged();
    void lastLoginChanged();
    void usernameChanged();
    void lastErrorChanged();
    void lockoutSecondsChanged();

private:
    bool fail(const QString &message);
    void setLastError(const QString &message);
    void setAuthenticated(bool value);
    void setMustChangePassword(bool value);
    void setPasswordChangeRequested(bool value);

    // The stored account the parts share, and the parts.
    std::unique_ptr<AuthAccount> m_account;
    AuthRecovery m_recovery;
    PasswordChange m_passwords;
    std::function<bool()> m_beforeSignIn;

    // The session.
    bool m_authenticated = false;
    bool m_mustChangePassword = true;
    bool m_passwordChangeRequested = false;
    QString m_lastError;
};
