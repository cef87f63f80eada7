#pragma once

#include "database/result.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

class AccountsContext;
class BridgeChild;
class PersonalSessions;

// How one personal account's connection stands: its stored connection columns, the bridge
// process, two derived health words and the start and stop bookkeeping; and its newest
// connection events. Read only.
class ConnectionDiagnostics
{
public:
    ConnectionDiagnostics(AccountsContext &context, const BridgeChild &child, const PersonalSessions &sessions)
        : m_context(context), m_child(child), m_sessions(sessions)
    {
    }

    QJsonObject diagnostics(qint64 id) const;
    // The account's newest connection events, or the reason they could not be read; none for
    // an id below 1.
    Result<QJsonArray> events(qint64 id, int limit) const;
    // Whole seconds from the stored time to now (0 for a time ahead of now), -1 when the
    // text is empty or no ISO-8601 time.
    static qint64 secondsSince(qint64 nowMs, const QString &text);

private:
    AccountsContext &m_context;
    const BridgeChild &m_child;
    const PersonalSessions &m_sessions;
};
