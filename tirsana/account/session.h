#pragma once

// The signed-in state of an account: the auth secret, the key derived from it, the RSA key that
// signs requests, the account's guid, the user agent and the data-centre addresses. Read from
// any thread; written by the sign-in before anything else uses the account, and by a
// discovery when the addresses are missing.

#include "tirsana/core/context.h"
#include "tirsana/core/errors/errors.h"
#include "tirsana/security/security.h"
#include "tirsana/storage/store.h"
#include "tirsana/transport/transport.h"

#include <QMutex>
#include <QReadWriteLock>
#include <QString>
#include <optional>

namespace tirsana::account {

namespace parts {

class Session
{
public:
    QString guid() const;
    QString auth() const;
    QString userAgent() const;
    // The payload key text; its bytes decrypt pushed updates.
    QString symmetricKey() const;
    security::PrivateKey rsaKey() const;
    std::optional<transport::DCConfig> dcConfig() const;
    void setDcConfig(const transport::DCConfig &dc);

    // What one request is sent with: the session (the override when given, else the auth), the
    // payload key, the signing key and the API address.
    struct Credentials
    {
        QString session;
        QString key;
        security::PrivateKey rsa;
        QString apiUrl;
    };
    Credentials credentials(const QString &sessionOverride) const;

    // Discovers the data centres when the API address is unknown, then makes the keys; one
    // caller at a time.
    Error ensureReady(const Context &ctx, transport::Transport &transport);
    // Makes the auth secret and the key derived from it where they are missing.
    Error ensureKeys();

    // The stored session's non-empty fields replace the current ones, and the private key is
    // parsed; a key that cannot be parsed is an error.
    Error adoptStored(const std::optional<storage::Record> &record);
    // The key pair made for a sign-in.
    void setPrivateKey(const QString &pem, const security::PrivateKey &key);
    // The answer of a sign-in: the new auth and its key, the guid when the answer held a user.
    void adoptSignIn(const QString &auth, const QString &symmetricKey, const std::optional<QString> &guid);
    // The record a session store keeps for the phone number.
    storage::Record record(const QString &phoneNumber) const;

private:
    // The caller holds m_lock for writing.
    Error ensureKeysLocked();

    mutable QReadWriteLock m_lock;
    QString m_auth;
    QString m_privateKey;
    QString m_userAgent = QStringLiteral("Tirsana/4.0.0");
    QString m_symmetricKey;
    security::PrivateKey m_rsaKey;
    QString m_guid;
    std::optional<transport::DCConfig> m_dcConfig;
    QMutex m_initMutex;
};

} // namespace parts

} // namespace tirsana::account
