/*
 * Holds the secrets and addresses that requests are made with, behind two locks. m_lock guards the
 * fields: getters copy a value out under a read lock, and changes take the write lock. m_initMutex
 * lets one ensureReady run at a time and is taken before m_lock. The payload key follows from the
 * auth, so an auth must be in place before the key is derived.
 */
#include "tirsana/account/session.h"

namespace tirsana::account {

using errors::Kind;

QString parts::Session::guid() const
{
    QReadLocker lock(&m_lock);
    return m_guid;
}

QString parts::Session::auth() const
{
    QReadLocker lock(&m_lock);
    return m_auth;
}

QString parts::Session::userAgent() const
{
    QReadLocker lock(&m_lock);
    return m_userAgent;
}

QString parts::Session::symmetricKey() const
{
    QReadLocker lock(&m_lock);
    return m_symmetricKey;
}

security::PrivateKey parts::Session::rsaKey() const
{
    QReadLocker lock(&m_lock);
    return m_rsaKey;
}

std::optional<transport::DCConfig> parts::Session::dcConfig() const
{
    QReadLocker lock(&m_lock);
    return m_dcConfig;
}

void parts::Session::setDcConfig(const transport::DCConfig &dc)
{
    QWriteLocker lock(&m_lock);
    m_dcConfig = dc;
}

parts::Session::Credentials parts::Session::credentials(const QString &sessionOverride) const
{
    // All four values are copied under one lock, so a sign-in finishing meanwhile cannot pair an
    // old auth with a new key. The data-centre configuration must already be set, by ensureReady
    // or setDcConfig.
    QReadLocker lock(&m_lock);
    return {sessionOverride.isEmpty() ? m_auth : sessionOverride, m_symmetricKey, m_rsaKey, m_dcConfig->apiUrl};
}

Error parts::Session::ensureReady(const Context &ctx, transport::Transport &transport)
{
    // Held during discovery, so a second caller waits and then finds the addresses present. m_lock
    // is free meanwhile, and the getters do not wait for the network.
    QMutexLocker init(&m_initMutex);
    bool needDiscovery;
    {
        // The read lock ends with this block; asking for the write lock while still holding it
        // would deadlock.
        QReadLocker lock(&m_lock);
        needDiscovery = !m_dcConfig || m_dcConfig->apiUrl.isEmpty();
    }
    if (needDiscovery) {
        auto dc = transport::discoverDcs(ctx, transport);
        if (!dc.ok())
            return dc.error();
        QWriteLocker lock(&m_lock);
        m_dcConfig = dc.value();
    }
    QWriteLocker lock(&m_lock);
    return ensureKeysLocked();
}

Error parts::Session::ensureKeys()
{
    QWriteLocker lock(&m_lock);
    return ensureKeysLocked();
}

Error parts::Session::ensureKeysLocked()
{
    if (m_auth.isEmpty()) {
        auto secret = security::randomSecret(32);
        if (!secret.ok())
            return secret.error();
        m_auth = secret.value();
    }
    // Derived from whichever auth is now set, be it stored or just made.
    if (m_symmetricKey.isEmpty()) {
        auto key = security::deriveKey(m_auth);
        if (!key.ok())
            return key.error();
        m_symmetricKey = key.value();
    }
    return {};
}

Error parts::Session::adoptStored(const std::optional<storage::Record> &stored)
{
    QWriteLocker lock(&m_lock);
    if (stored) {
        const storage::Record &r = *stored;
        if (!r.auth.isEmpty())
            m_auth = r.auth;
        if (!r.guid.isEmpty())
            m_guid = r.guid;
        if (!r.userAgent.isEmpty())
            m_userAgent = r.userAgent;
        if (!r.privateKey.isEmpty())
            m_privateKey = r.privateKey;
    }
    // Runs without a stored record too, when a key text is already set. On a parse error the text
    // fields above have already been replaced.
    if (!m_privateKey.isEmpty()) {
        auto key = security::parsePrivateKey(m_privateKey);
        if (!key.ok())
            return errors::wrap(Kind::Auth, QStringLiteral("parse private key"), key.error());
        m_rsaKey = key.value();
    }
    return {};
}

void parts::Session::setPrivateKey(const QString &pem, const security::PrivateKey &key)
{
    QWriteLocker lock(&m_lock);
    m_privateKey = pem;
    m_rsaKey = key;
}

void parts::Session::adoptSignIn(const QString &auth, const QString &symmetricKey, const std::optional<QString> &guid)
{
    QWriteLocker lock(&m_lock);
    m_auth = auth;
    m_symmetricKey = symmetricKey;
    // If the text does not parse, the key given to setPrivateKey stays in use.
    auto reparsed = security::parsePrivateKey(m_privateKey);
    if (reparsed.ok())
        m_rsaKey = reparsed.value();
    // No value keeps the guid already known.
    if (guid)
        m_guid = *guid;
}

storage::Record parts::Session::record(const QString &phoneNumber) const
{
    QReadLocker lock(&m_lock);
    // The payload key is not part of the record, as ensureKeysLocked can derive it again from the
    // auth.
    return {phoneNumber, m_auth, m_guid, m_userAgent, m_privateKey};
}

} // namespace tirsana::account
