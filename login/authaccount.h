#pragma once

#include <QByteArray>
#include <QFuture>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

class AuthVault;
class Clock;
template <typename T> class QFutureWatcher;

// What the parts of the operator login share: the one account in the settings group
// "Security/LocalAccount" and its copy in the vault, its password hash, its user name and last
// login, and the count of failures with the lock-out they lead to. Made once by the face, which
// keeps the session (signed in, change pending, last error) itself.
class AuthAccount
{
public:
    static constexpr int kMaxFailedAttempts = 5;
    static constexpr qint64 kLockoutMs = 30000;

    // When the initial password is put in force, its hash is derived on this thread, or on a
    // worker (so that the first window does not wait for it): the account then reads as holding no
    // password until the derivation ends, and every check or store waits for it. WhenAsked starts
    // that worker only with deriveInitialPassword(), so that the derivation does not take a core
    // from the first window; a check or store asked for before derives it on this thread. The
    // worker is a thread of its own, joined before its hash is stored: nothing of it (the crypto
    // library's state for the thread, freed as the thread ends) is left to run while the program
    // ends and the library's own clean-up frees what that state points to.
    enum class InitialHash { Now, OnWorker, WhenAsked };

    // Loads the account, putting the initial password in force for an installation without one
    // (clock and vault not owned; a null clock is the wall clock).
    AuthAccount(const Clock *clock, const QString &initialPassword, AuthVault *vault,
                InitialHash initialHash = InitialHash::Now);
    // Waits for an initial password still being derived, and stores it.
    ~AuthAccount();

    // Called when a failure starts the lock-out.
    std::function<void()> onLockStarted;

    const Clock *clock() const { return m_clock; }
    // Neither the settings nor the vault hold the account while the data is there.
    bool accountMissing() const { return m_accountMissing; }
    // The change of password the store asked for when the account was loaded.
    bool mustChangePasswordAtLoad() const { return m_mustChangePassword; }
    QString username() const { return m_username; }
    void setUsername(const QString &name) { m_username = name; }
    QString lastLogin() const { return m_lastLogin; }
    void setLastLogin(const QString &text) { m_lastLogin = text; }

    static std::unique_ptr<QSettings> open();
    // Writes the values and removes the keys in one synchronisation. On failure every key is
    // put back as it was, so that this process goes on seeing what the store really holds.
    // Keys the vault keeps too are saved there after a successful write.
    bool write(const QVariantMap &values, const QStringList &removedKeys = {}) const;
    // Saves the account's keys to the vault again (after the database was replaced).
    void saveToVault() const;

    bool storePassword(const QString &password);
    bool verifyPassword(const QString &password) const;
    bool isInitialPassword(const QString &password) const;
    // The initial password's hash is still being derived on a worker.
    bool initialPasswordPending() const { return m_pendingSalt.size() > 0; }
    // Waits for that derivation, if one runs, and for its thread to end, and stores its hash.
    void finishInitialPassword() const;
    // Starts the derivation that WhenAsked held back on a worker; nothing when none waits.
    void deriveInitialPassword();

    // Whole seconds left of the lock-out, rounded up; 0 when not locked.
    int lockoutSeconds() const;
    bool isLocked() const;
    // Counts one failure; true when it started the lock-out.
    bool registerFailedAttempt();
    void resetFailures();

private:
    void load(const QString &initialPassword, InitialHash initialHash);
    // Derives the initial password's hash on a worker, at once or when asked;
    // finishInitialPassword stores it.
    void startInitialPassword(const QString &initialPassword, bool now);
    // With changeForced, the password change is due at the next sign-in (in the same write).
    bool storeHash(const QByteArray &salt, const QByteArray &hash, bool changeForced = false) const;
    // Puts the vault's copy back into the settings where their own keys are missing or cut.
    void takeFromVault(QSettings &settings, const std::optional<QVariantMap> &copy);
    void capLockEnd() const;

    const Clock *m_clock;
    AuthVault *m_vault = nullptr;
    bool m_accountMissing = false;
    QByteArray m_initialKey;
    QByteArray m_initialDigest;
    bool m_mustChangePassword = true;
    QString m_username = QStringLiteral("admin");
    QString m_lastLogin;
    int m_failedAttempts = 0;
    mutable qint64 m_lockedUntilMs = 0;
    // The initial password being derived on a worker: its salt (empty when none is) and result,
    // and the password itself while its derivation waits to be asked for.
    mutable QByteArray m_pendingSalt;
    mutable QString m_heldPassword;
    mutable bool m_derivationHeld = false;
    mutable QFuture<QByteArray> m_pendingHash;
    mutable std::thread m_derivation;
    std::unique_ptr<QFutureWatcher<QByteArray>> m_pendingWatcher;
};
