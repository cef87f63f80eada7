#pragma once

// One call of the user-account API and the redaction of what its debug log writes.

#include "tirsana/account/accountsettings.h"
#include "tirsana/account/session.h"
#include "tirsana/events/event.h"

#include <QJsonObject>
#include <QJsonValue>
#include <optional>

namespace tirsana::account {

namespace parts {

class Api
{
public:
    Api(const Settings &settings, Session &session) : m_settings(settings), m_session(session) {}

    // Encrypted, signed when signed in, decrypted, and the service's status turned into the
    // answer's data or a typed error. Empty version means "6", empty override the session's
    // auth, empty method "getUserInfo".
    Result<events::Event> request(const Context &ctx, const QString &apiVersion, const QString &sessionOverride,
                                  const QJsonObject &input, const QString &method, int flags);

private:
    const Settings &m_settings;
    Session &m_session;
};

} // namespace parts

// Debug-log helpers: every sensitive member at any depth becomes "[REDACTED]".
bool isSensitiveKey(const QString &key);
QJsonValue redactAny(const QJsonValue &value);
QString redactForLog(const QJsonValue &value);
QString summarizeSendInput(const std::optional<QJsonObject> &input);

} // namespace tirsana::account
