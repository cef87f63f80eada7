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

#include <QObject>
#include <QSettings>
#include <QString>
#include <QVariantMap>
#include <memory>

class AuthVault;
class Clock;

// The local operator login that guards the window: one account (user name and password) in
// the per-user settings group "Security/LocalAccount", with PBKDF2 password hashing, a 30 s
// lock-out after five failures in a row, a forced change of the initial password, a voluntary
// change, a change of user name and a single-use recovery code. User-interface thread only;
// every check runs its key derivation synchronously.
class AuthManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool authenticated READ authenticated NOTIFY authenticatedChanged)
    Q_PROPERTY(bool mustChangePassword READ mustChangePassword NOTIFY mustChangePasswordChanged)
    Q_PROPERTY(bool passwordChangeRequested READ passwordChangeRequested NOTIFY passwordChangeRequestedChanged)
    Q_PROPERTY(QString username READ username NOTIFY usernameChanged)
    Q_PROPERTY(QString lastLogin READ lastLogin NOTIFY lastLoginChanged)
    Q_PROPERTY(QString lastError READ lastError NOTIFY lastErrorChanged)
    Q_PROPERTY(int lockoutSeconds READ lockoutSeconds NOTIFY lockoutSecondsChanged)

public:
    static constexpr int kMaxFailedAttempts = 5;
    static constexpr qint64 kLockoutMs = 30000;

    // The wall clock and the initial password of this build.
    explicit AuthManager(QObject *parent = nullptr);
    // The same, with a second home of the account beside the data (not owned).
    explicit AuthManager(AuthVault *vault, QObject *parent = nullptr);
    // The given clock (not owned; nullptr means the wall clock) and initial password, and
    // optionally a second home of the account (not owned).
    AuthManager(const Clock *clock, const QString &initialPassword, QObject *parent = nullptr);
    AuthManager(const Clock *clock, const QString &initialPassword, AuthVault *vault, QObject *parent = nullptr);
    ~AuthManager() override;

    bool authenticated() const { return m_authenticated; }
    bool mustChangePassword() const { return m_mustChangePassword; }
    bool passwordChangeRequested() const { return m_passwordChangeRequested; }
    QString username() const { return m_username; }
    QString lastLogin() const { return m_lastLogin; }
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
    bool accountMissing() const { return m_accountMissing; }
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
    static std::unique_ptr<QSettings> openAccount();
    // Writes the values and removes the keys in one synchronisation. On failure every key is
    // put back as it was, so that this process goes on seeing what the store really holds.
    // Keys the vault keeps too are saved there after a successful write.
    bool writeAccount(const QVariantMap &values, const QStringList &removedKeys = {}) const;

    void loadAccount(const QString &initialPassword);
    // Puts the vault's copy back into the settings where their own keys are missing or cut.
    void takeFromVault(QSettings &settings, const std::optional<QVariantMap> &copy);
    bool storePassword(const QString &password);
    bool verifyPassword(const QString &password) const;
    bool verifyRecoveryCode(const QString &trimmedCode) const;
    bool isInitialPassword(const QString &password) const;

    bool isLocked() const;
    void capLockEnd() const;
    // Counts one failure; true when it started the lock-out.
    bool registerFailedAttempt();
    void resetFailures();

    bool fail(const QString &message);
    void setLastError(const QString &message);
    void setAuthenticated(bool value);
    void setMustChangePassword(bool value);
    void setPasswordChangeRequested(bool value);

    const Clock *m_clock;
    AuthVault *m_vault = nullptr;
    bool m_accountMissing = false;
    QByteArray m_initialKey;
    QByteArray m_initialDigest;

    bool m_authenticated = false;
    bool m_mustChangePassword = true;
    bool m_passwordChangeRequested = false;
    QString m_username = QStringLiteral("admin");
    QString m_lastLogin;
    QString m_lastError;
    int m_failedAttempts = 0;
    mutable qint64 m_lockedUntilMs = 0;
};
