#include "authaccount.h"

#include "authcrypto.h"
#include "authkeys.h"
#include "authvault.h"
#include "base/clock.h"
#include "platform/settingsstore.h"

#include <QFutureWatcher>
#include <QPromise>
#include <QRegularExpression>
#include <algorithm>
#include <utility>

using namespace AuthKeys;

namespace {

// The keys the vault keeps too: all that a login, a recovery and the forced change need.
const QStringList &vaultKeys()
{
    static const QStringList keys = {kSalt,         kPasswordHash, kPasswordScheme,    kRecoverySalt,
                                     kRecoveryHash, kUsername,     kMustChangePassword};
    return keys;
}

QByteArray bytesOf(const QVariantMap &values, const QString &key)
{
    return QByteArray::fromBase64(values.value(key).toString().toLatin1());
}

// A salt and a hash that a check can use; a settings file cut in the middle of one has neither.
bool holdsPair(const QVariantMap &values, const QString &saltKey, const QString &hashKey)
{
    return bytesOf(values, saltKey).size() >= AuthCrypto::kMinSaltSize &&
           bytesOf(values, hashKey).size() == AuthCrypto::kHashSize;
}

bool holdsPassword(const QVariantMap &values)
{
    return holdsPair(values, kSalt, kPasswordHash) && values.value(kPasswordScheme).toString() == kScheme;
}

bool holdsRecoveryCode(const QVariantMap &values)
{
    return holdsPair(values, kRecoverySalt, kRecoveryHash);
}

QVariantMap vaultKeysOf(const QSettings &settings)
{
    QVariantMap values;
    for (const QString &key : vaultKeys()) {
        const QString value = settings.value(key).toString();
        if (!value.isEmpty())
            values.insert(key, value);
    }
    return values;
}

} // namespace

AuthAccount::AuthAccount(const Clock *clock, const QString &initialPassword, AuthVault *vault, InitialHash initialHash)
    : m_clock(clock ? clock : Clock::system()), m_vault(vault)
{
    // Only a keyed digest of the initial password is kept, so that refusing it as a new
    // password never compares the clear text.
    m_initialKey = AuthCrypto::randomBytes(AuthCrypto::kSaltSize);
    if (m_initialKey.isEmpty())
        m_initialKey = QByteArrayLiteral("korvane-initial-password");
    m_initialDigest = AuthCrypto::keyedDigest(m_initialKey, initialPassword);
    load(initialPassword, initialHash);
}

AuthAccount::~AuthAccount()
{
    // A password the next start can check: the derivation is never left unstored.
    finishInitialPassword();
}

void AuthAccount::load(const QString &initialPassword, InitialHash initialHash)
{
    bool forcedChange = false;
    {
        auto settings = open();
        const std::optional<QVariantMap> copy = m_vault ? m_vault->load() : std::optional<QVariantMap>(QVariantMap());
        takeFromVault(*settings, copy);
        const bool absent =
            settings->value(kSalt).toString().isEmpty() || settings->value(kPasswordHash).toString().isEmpty();
        // The initial password is put in force only for an installation without data: with
        // data there, losing the settings file must not open the login to a known password.
        const std::optional<bool> guarded = absent && m_vault ? m_vault->guardsData() : std::optional<bool>(false);
        if (absent && (!copy || !guarded || *guarded)) {
            m_accountMissing = true;
            qCritical("[AuthManager] The operator account is neither in the settings nor beside the data, "
                      "while the database holds data (or could not be read); the initial password is not put "
                      "in force and nobody can log in until the settings file is brought back.");
        } else if (absent) {
            if (settings->childKeys().isEmpty()) {
                qInfo("[AuthManager] No operator account yet; the initial password is in force "
                      "until the operator sets one of their own.");
            } else {
                qWarning("[AuthManager] The stored password hash or salt is missing; the "
                         "initial password is in force again and must be changed at the next "
                         "login.");
            }
            // A hash derived later is stored with its forced change, in one write: until then the
            // settings hold no password to change, and a start after an end before it puts the
            // initial password in force again.
            if (initialHash != InitialHash::Now) {
                startInitialPassword(initialPassword, initialHash == InitialHash::OnWorker);
            } else {
                if (!storePassword(initialPassword))
                    qWarning("[AuthManager] The initial password could not be stored; nobody can "
                             "log in until the settings store can be written.");
                if (!write({{kMustChangePassword, true}}))
                    qWarning("[AuthManager] The forced password change could not be stored.");
            }
            // Whatever the store said, a known password is never in force without the change.
            forcedChange = true;
        }
    }

    auto settings = open();
    m_mustChangePassword = forcedChange || Platform::readBool(*settings, kMustChangePassword, true);
    m_username = settings->value(kUsername, kDefaultUsername).toString().trimmed();
    // Only a name that changeUsername could have stored is one.
    static const QRegularExpression allowedName(QStringLiteral("^[A-Za-z0-9_.-]{3,32}$"));
    if (m_username != kDefaultUsername && !allowedName.match(m_username).hasMatch()) {
        if (!m_username.isEmpty())
            qWarning("[AuthManager] The stored user name is no valid name; \"admin\" is used.");
        m_username = kDefaultUsername;
    }
    m_lastLogin = settings->value(kLastLogin).toString();
    m_failedAttempts = qBound(0, settings->value(kFailedAttempts, 0).toInt(), kMaxFailedAttempts - 1);
    m_lockedUntilMs = qMax<qint64>(0, settings->value(kLockedUntilMs, 0).toLongLong());
    capLockEnd();
    if (!m_accountMissing)
        saveToVault();
}

void AuthAccount::takeFromVault(QSettings &settings, const std::optional<QVariantMap> &copy)
{
    const QVariantMap own = vaultKeysOf(settings);
    if (!copy || copy->isEmpty())
        return;
    // The settings' own password wins; the copy fills in only what they lost. A password with
    // its salt and scheme, and a recovery hash with its salt, are taken whole, never mixed.
    QVariantMap missing;
    const bool takePassword = !holdsPassword(own) && holdsPassword(*copy);
    // The user name and the pending change belong to the password they came with.
    if (takePassword) {
        for (const QString &key : {kSalt, kPasswordHash, kPasswordScheme, kUsername, kMustChangePassword}) {
            if (copy->contains(key))
                missing.insert(key, copy->value(key));
        }
    }
    // A recovery code is used up by its recovery, which empties it in the copy as well.
    if (!holdsRecoveryCode(own) && holdsRecoveryCode(*copy)) {
        missing.insert(kRecoverySalt, copy->value(kRecoverySalt));
        missing.insert(kRecoveryHash, copy->value(kRecoveryHash));
    }
    if (missing.isEmpty())
        return;
    settings.sync();
    if (!write(missing)) {
        qWarning("[AuthManager] The operator account kept beside the data could not be put back into the "
                 "settings.");
        return;
    }
    qWarning("[AuthManager] The settings had lost the operator account (or part of it); it was put back from "
             "the copy kept beside the data.");
    settings.sync();
}

void AuthAccount::saveToVault() const
{
    if (!m_vault || m_accountMissing)
        return;
    auto settings = open();
    const QVariantMap values = vaultKeysOf(*settings);
    if (!holdsPassword(values))
        return;
    const std::optional<QVariantMap> stored = m_vault->load();
    if (stored && *stored == values)
        return;
    if (!m_vault->save(values))
        qWarning("[AuthManager] The operator account could not be saved beside the data; a lost settings file "
                 "would lose the latest change.");
}

std::unique_ptr<QSettings> AuthAccount::open()
{
    auto settings = Platform::openUserSettings();
    settings->beginGroup(kGroup);
    return settings;
}

bool AuthAccount::write(const QVariantMap &values, const QStringList &removedKeys) const
{
    struct Previous
    {
        QString key;
        bool present;
        QVariant value;
    };
    auto settings = open();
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
    if (Platform::syncSettings(*settings)) {
        const auto kept = [](const QString &key) { return vaultKeys().contains(key); };
        if (std::any_of(values.keyBegin(), values.keyEnd(), kept) ||
            std::any_of(removedKeys.cbegin(), removedKeys.cend(), kept))
            saveToVault();
        return true;
    }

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

void AuthAccount::startInitialPassword(const QString &initialPassword, bool now)
{
    const QByteArray salt = AuthCrypto::randomBytes(AuthCrypto::kSaltSize);
    if (salt.isEmpty()) {
        qWarning("[AuthManager] The initial password could not be stored; nobody can "
                 "log in until the settings store can be written.");
        return;
    }
    m_pendingSalt = salt;
    m_heldPassword = initialPassword;
    m_derivationHeld = true;
    if (now)
        deriveInitialPassword();
}

void AuthAccount::deriveInitialPassword()
{
    if (m_pendingSalt.isEmpty() || !std::exchange(m_derivationHeld, false))
        return;
    // On a thread of its own, not the shared pool's: a pool thread outlives its task, and one that
    // did the crypto library's work would end with the application, while the program ends. Started
    // here, so that a wait for the hash before the thread runs waits for it.
    QPromise<QByteArray> promise;
    promise.start();
    m_pendingHash = promise.future();
    m_derivation = std::thread([promise = std::move(promise), password = std::exchange(m_heldPassword, QString()),
                                salt = m_pendingSalt]() mutable {
        promise.addResult(AuthCrypto::derivePasswordHash(password, salt));
        promise.finish();
    });
    // Stored as soon as it is ready, on this thread; a check asked for earlier waits for it.
    m_pendingWatcher = std::make_unique<QFutureWatcher<QByteArray>>();
    QObject::connect(m_pendingWatcher.get(), &QFutureWatcherBase::finished, m_pendingWatcher.get(),
                     [this] { finishInitialPassword(); });
    m_pendingWatcher->setFuture(m_pendingHash);
}

void AuthAccount::finishInitialPassword() const
{
    if (m_pendingSalt.isEmpty())
        return;
    const QByteArray salt = std::exchange(m_pendingSalt, QByteArray());
    // A derivation never asked for is made here: the check or store that needs it cannot wait.
    const QString held = std::exchange(m_heldPassword, QString());
    const QByteArray hash =
        std::exchange(m_derivationHeld, false) ? AuthCrypto::derivePasswordHash(held, salt) : m_pendingHash.result();
    if (m_derivation.joinable())
        m_derivation.join();
    m_pendingHash = QFuture<QByteArray>();
    if (hash.isEmpty() || !storeHash(salt, hash, true))
        qWarning("[AuthManager] The initial password could not be stored; nobody can "
                 "log in until the settings store can be written.");
}

bool AuthAccount::storeHash(const QByteArray &salt, const QByteArray &hash, bool changeForced) const
{
    QVariantMap values{{kSalt, QString::fromLatin1(salt.toBase64())},
                       {kPasswordHash, QString::fromLatin1(hash.toBase64())},
                       {kPasswordScheme, kScheme}};
    if (changeForced)
        values.insert(kMustChangePassword, true);
    return write(values);
}

bool AuthAccount::storePassword(const QString &password)
{
    // The initial password still being derived is stored first, so that it never lands over this one.
    finishInitialPassword();
    const QByteArray salt = AuthCrypto::randomBytes(AuthCrypto::kSaltSize);
    if (salt.isEmpty())
        return false;
    const QByteArray hash = AuthCrypto::derivePasswordHash(password, salt);
    if (hash.isEmpty())
        return false;
    return storeHash(salt, hash);
}

bool AuthAccount::verifyPassword(const QString &password) const
{
    finishInitialPassword();
    auto settings = open();
    const QByteArray salt = readBytes(*settings, kSalt);
    const QByteArray stored = readBytes(*settings, kPasswordHash);
    if (settings->value(kPasswordScheme).toString() != kScheme || stored.size() != AuthCrypto::kHashSize)
        return false;
    const QByteArray derived = AuthCrypto::derivePasswordHash(password, salt);
    return AuthCrypto::constantTimeEquals(derived, stored);
}

bool AuthAccount::isInitialPassword(const QString &password) const
{
    return AuthCrypto::constantTimeEquals(AuthCrypto::keyedDigest(m_initialKey, password), m_initialDigest);
}

int AuthAccount::lockoutSeconds() const
{
    capLockEnd();
    const qint64 remaining = m_lockedUntilMs - m_clock->nowMs();
    if (remaining <= 0)
        return 0;
    return int((remaining + 999) / 1000);
}

bool AuthAccount::isLocked() const
{
    capLockEnd();
    return m_lockedUntilMs - m_clock->nowMs() >= 1;
}

void AuthAccount::capLockEnd() const
{
    // An end further ahead than a lock-out lasts comes from a clock set back or an edited
    // store; it counts as a fresh lock-out from now, so it cannot shut the operator out.
    const qint64 latest = m_clock->nowMs() + kLockoutMs;
    if (m_lockedUntilMs <= latest)
        return;
    m_lockedUntilMs = latest;
    qWarning("[AuthManager] The lock-out ended more than 30 s from now; it now ends in 30 s.");
    write({{kLockedUntilMs, m_lockedUntilMs}});
}

bool AuthAccount::registerFailedAttempt()
{
    bool lockStarted = false;
    ++m_failedAttempts;
    if (m_failedAttempts >= kMaxFailedAttempts) {
        m_failedAttempts = 0;
        m_lockedUntilMs = m_clock->nowMs() + kLockoutMs;
        lockStarted = true;
        qWarning("[AuthManager] Five failed attempts in a row; login and recovery are locked "
                 "for 30 s.");
        if (onLockStarted)
            onLockStarted();
    }
    write({{kFailedAttempts, m_failedAttempts}, {kLockedUntilMs, m_lockedUntilMs}});
    return lockStarted;
}

void AuthAccount::resetFailures()
{
    m_failedAttempts = 0;
    m_lockedUntilMs = 0;
}
