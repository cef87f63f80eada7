/*
 * Guards the program with one operator account, whose salted password hash, failure count and
 * lock-out end live in the settings store. Construction loads that state and puts the initial
 * password in force when the salt or the hash is missing. A login goes through the lock check,
 * then the name and password check, and ends in either the failure counter or the recording of a
 * success. Members mirror the stored values, so a change has to reach both the member and, through
 * writeAccount, the store.
 */
#include "authmanager.h"

#include "authcrypto.h"
#include "authkeys.h"
#include "authmessages.h"
#include "base/clock.h"
#include "platform/settingsstore.h"

#include <QDateTime>
#include <QLocale>

#ifndef KORVANE_INITIAL_PASSWORD
#error "KORVANE_INITIAL_PASSWORD must be defined by the build"
#endif

using namespace AuthKeys;

// The null clock makes the other constructor fall back to Clock::system().
AuthManager::AuthManager(QObject *parent) : AuthManager(nullptr, QStringLiteral(KORVANE_INITIAL_PASSWORD), parent)
{
}

AuthManager::AuthManager(const Clock *clock, const QString &initialPassword, QObject *parent)
    : QObject(parent), m_clock(clock ? clock : Clock::system())
{
    // Only a keyed digest of the initial password is kept, so that refusing it as a new
    // password never compares the clear text.
    m_initialKey = AuthCrypto::randomBytes(AuthCrypto::kSaltSize);
    // isInitialPassword digests its candidate with this same key, so the key must be settled
    // before the digest is made and must not change afterwards.
    if (m_initialKey.isEmpty())
        m_initialKey = QByteArrayLiteral("korvane-initial-password");
    m_initialDigest = AuthCrypto::keyedDigest(m_initialKey, initialPassword);
    loadAccount(initialPassword);
}

AuthManager::~AuthManager() = default;

void AuthManager::loadAccount(const QString &initialPassword)
{
    bool forcedChange = false;
    {
        // The inner scope closes this settings object before the account is opened again below, so
        // the second reading sees what storePassword and writeAccount left.
        auto settings = openAccount();
        // Without either value no password can be verified. A group with no keys at all is a first
        // run; one with other keys left has lost its password, which deserves a warning.
        if (settings->value(kSalt).toString().isEmpty() || settings->value(kPasswordHash).toString().isEmpty()) {
            if (settings->childKeys().isEmpty()) {
                qInfo("[AuthManager] No operator account yet; the initial password is in force "
                      "until the operator sets one of their own.");
            } else {
                qWarning("[AuthManager] The stored password hash or salt is missing; the "
                         "initial password is in force again and must be changed at the next "
                         "login.");
            }
            if (!storePassword(initialPassword))
                qWarning("[AuthManager] The initial password could not be stored; nobody can "
                         "log in until the settings store can be written.");
            if (!writeAccount({{kMustChangePassword, true}}))
                qWarning("[AuthManager] The forced password change could not be stored.");
            // Whatever the store said, a known password is never in force without the change.
            forcedChange = true;
        }
    }

    auto settings = openAccount();
    // A missing flag counts as true, so an account without the entry still has to change its
    // password.
    m_mustChangePassword = forcedChange || settings->value(kMustChangePassword, true).toBool();
    m_username = settings->value(kUsername, kDefaultUsername).toString().trimmed();
    if (m_username.isEmpty())
        m_username = kDefaultUsername;
    m_lastLogin = settings->value(kLastLogin).toString();
    // The count is kept below the limit because only registerFailedAttempt may start a lock; a
    // larger stored number leaves one attempt before that happens.
    m_failedAttempts = qBound(0, settings->value(kFailedAttempts, 0).toInt(), kMaxFailedAttempts - 1);
    m_lockedUntilMs = qMax<qint64>(0, settings->value(kLockedUntilMs, 0).toLongLong());
    capLockEnd();
}

std::unique_ptr<QSettings> AuthManager::openAccount()
{
    auto settings = Platform::openUserSettings();
    settings->beginGroup(kGroup);
    return settings;
}

// Applies the changes as one unit: each key's old state is noted before it is touched, and a
// failed sync puts them all back. True means the store accepted the write.
bool AuthManager::writeAccount(const QVariantMap &values, const QStringList &removedKeys)
{
    struct Previous
    {
        // The presence flag separates a key that was absent, which the rollback must remove, from
        // one that held an empty value.
        QString key;
        bool present;
        QVariant value;
    };
    auto settings = openAccount();
    QList<Previous> previous;
    const auto remember = [&](const QString &key) {
        previous.append({key, settings->contains(key), settings->value(key)});
    };
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        remember(it.key());
        settings->setValue(it.key(), it.value());
    }
    for (const QString &key : removedKeys) {
        remember(key);
        settings->remove(key);
    }
    if (Platform::syncSettings(*settings))
        return true;

    // The store keeps unsaved values in memory for every later reader in this process; put
    // the old ones back so that a failed write leaves nothing behind.
    for (auto it = previous.crbegin(); it != previous.crend(); ++it) {
        if (it->present)
            settings->setValue(it->key, it->value);
        else
            settings->remove(it->key);
    }
    qWarning("[AuthManager] The settings store could not be written (status %d); nothing was "
             "changed.",
             int(settings->status()));
    return false;
}

// Makes a new salt for each call and writes salt, hash and scheme together, so a hash is never
// paired with another password's salt. If the salt or the hash cannot be made, it returns before
// the stored password is touched.
bool AuthManager::storePassword(const QString &password)
{
    const QByteArray salt = AuthCrypto::randomBytes(AuthCrypto::kSaltSize);
    if (salt.isEmpty())
        return false;
    const QByteArray hash = AuthCrypto::derivePasswordHash(password, salt);
    if (hash.isEmpty())
        return false;
    return writeAccount({{kSalt, QString::fromLatin1(salt.toBase64())},
                         {kPasswordHash, QString::fromLatin1(hash.toBase64())},
                         {kPasswordScheme, kScheme}});
}

bool AuthManager::verifyPassword(const QString &password) const
{
    auto settings = openAccount();
    const QByteArray salt = readBytes(*settings, kSalt);
    const QByteArray stored = readBytes(*settings, kPasswordHash);
    // Another scheme or a hash of the wrong length can't be checked by this derivation, so it
    // counts as a wrong password.
    if (settings->value(kPasswordScheme).toString() != kScheme || stored.size() != AuthCrypto::kHashSize)
        return false;
    const QByteArray derived = AuthCrypto::derivePasswordHash(password, salt);
    return AuthCrypto::constantTimeEquals(derived, stored);
}

bool AuthManager::isInitialPassword(const QString &password) const
{
    return AuthCrypto::constantTimeEquals(AuthCrypto::keyedDigest(m_initialKey, password), m_initialDigest);
}

// Rounds up so that the countdown reaches 0 only when the lock is over: 1 ms left gives 1, 1000 ms
// gives 1 and 1001 ms gives 2. That agrees with isLocked, which still holds at 1 ms.
int AuthManager::lockoutSeconds() const
{
    capLockEnd();
    const qint64 remaining = m_lockedUntilMs - m_clock->nowMs();
    if (remaining <= 0)
        return 0;
    return int((remaining + 999) / 1000);
}

bool AuthManager::isLocked() const
{
    capLockEnd();
    return m_lockedUntilMs - m_clock->nowMs() >= 1;
}

void AuthManager::capLockEnd() const
{
    // An end further ahead than a lock-out lasts comes from a clock set back or an edited
    // store; it counts as a fresh lock-out from now, so it cannot shut the operator out.
    const qint64 latest = m_clock->nowMs() + kLockoutMs;
    if (m_lockedUntilMs <= latest)
        return;
    m_lockedUntilMs = latest;
    qWarning("[AuthManager] The lock-out ended more than 30 s from now; it now ends in 30 s.");
    // Stored at once so that a restart reads the shortened end too. If the write fails, the member
    // still holds it for this run.
    writeAccount({{kLockedUntilMs, m_lockedUntilMs}});
}

// Counts one failure and returns true only when that failure starts a lock, which lets
// authenticate choose its message.
bool AuthManager::registerFailedAttempt()
{
    bool lockStarted = false;
    ++m_failedAttempts;
    if (m_failedAttempts >= kMaxFailedAttempts) {
        // Starting again from zero gives the operator a full set of attempts once the lock ends.
        m_failedAttempts = 0;
        m_lockedUntilMs = m_clock->nowMs() + kLockoutMs;
        lockStarted = true;
        qWarning("[AuthManager] Five failed attempts in a row; login and recovery are locked "
                 "for 30 s.");
        emit lockoutSecondsChanged();
    }
    // Written after every failure, so that restarting the program clears neither the count nor a
    // running lock. Counting in memory goes on even if the write fails.
    writeAccount({{kFailedAttempts, m_failedAttempts}, {kLockedUntilMs, m_lockedUntilMs}});
    return lockStarted;
}

// Clears the members only; the caller has to store the zeros, as authenticate does together with
// the login time.
void AuthManager::resetFailures()
{
    m_failedAttempts = 0;
    m_lockedUntilMs = 0;
}

bool AuthManager::authenticate(const QString &username, const QString &password)
{
    // An attempt during a lock is refused before the password is looked at; it is not counted and
    // does not extend the lock.
    if (isLocked())
        return fail(AuthMessages::kLoginLocked);

    // The password is derived whether or not the name matches, so that the time of the answer
    // does not tell a wrong name from a wrong password.
    const bool nameMatches = username.trimmed() == m_username;
    const bool passwordMatches = verifyPassword(password);
    if (!nameMatches || !passwordMatches) {
        const bool lockStarted = registerFailedAttempt();
        return fail(lockStarted ? AuthMessages::kLoginLockStarted : AuthMessages::kLoginWrong);
    }

    resetFailures();
    // The C locale keeps the digits Latin, although the program's default locale is Persian.
    m_lastLogin =
        QLocale::c().toString(QDateTime::fromMSecsSinceEpoch(m_clock->nowMs()), QStringLiteral("yyyy/MM/dd  HH:mm:ss"));
    QVariantMap values{{kLastLogin, m_lastLogin}, {kFailedAttempts, 0}, {kLockedUntilMs, 0}};
    // A password the operator did not choose keeps the change pending, whatever the store says.
    const bool initialInForce = isInitialPassword(password) && !m_mustChangePassword;
    if (initialInForce)
        values.insert(kMustChangePassword, true);
    // A failed write is only logged: the password was right, so the login goes ahead.
    if (!writeAccount(values))
        qWarning("[AuthManager] The login could not be recorded in the settings store.");
    if (initialInForce) {
        qWarning("[AuthManager] Logged in with the initial password; a password change is "
                 "required.");
        // Raised before setAuthenticated, so that whoever reacts to the login signal already finds
        // the password change pending.
        setMustChangePassword(true);
    }
    emit lastLoginChanged();
    setAuthenticated(true);
    setLastError({});
    return true;
}

// Drops a requested password change so that it does not carry over into the next login. A
// mandatory change stays pending.
void AuthManager::logout()
{
    setAuthenticated(false);
    setPasswordChangeRequested(false);
    setLastError({});
}

void AuthManager::clearError()
{
    setLastError({});
}

// Returns false in every case, so a caller can set the message and refuse in one statement.
bool AuthManager::fail(const QString &message)
{
    setLastError(message);
    return false;
}

// Stores the text before signalling, so slots read the new value. The same message twice in a row
// sends no second signal.
void AuthManager::setLastError(const QString &message)
{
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

// Changes the member only; the stored flag has to be written separately with writeAccount.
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
