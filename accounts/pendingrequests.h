#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <functional>

// The bridge requests whose answers must be matched: a fresh request id per request, with the
// account, what was asked, the chat it concerns and the account's session epoch at the time.
// An answer is accepted only while it still fits its entry and the account's current session.
class PendingRequests
{
public:
    struct Entry
    {
        qint64 accountId = 0;
        QString operation;
        QString chatId;
        qint64 sessionEpoch = 0;
        qint64 createdAt = 0; // Unix seconds
    };
    struct Expired
    {
        QString requestId;
        Entry entry;
        qint64 ageSecs = 0;
    };
    // Whether a send of this account and request id still waits in the outbox.
    using OutboxPending = std::function<bool(qint64 accountId, const QString &requestId, const QString &operation)>;

    // A new request id (a random UUID without braces) registered for the request.
    QString add(qint64 accountId, const QString &operation, const QString &chatId, qint64 sessionEpoch, qint64 nowSecs);
    void forget(const QString &requestId);
    bool contains(const QString &requestId) const { return m_entries.contains(requestId.trimmed()); }
    int size() const { return int(m_entries.size()); }
    Entry entry(const QString &requestId) const { return m_entries.value(requestId.trimmed()); }

    // True when the answer must be dropped. The entry it examined is removed whatever the
    // outcome. An answer without a request id is never stale; one whose id is unknown is stale
    // unless it acknowledges a send that still waits in the outbox.
    bool isStale(const QString &requestId, qint64 accountId, const QString &operation, const QString &chatId,
                 qint64 currentEpoch, const OutboxPending &outboxPending);

    // Removes and answers the entries older than the limit of their operation.
    QList<Expired> expire(qint64 nowSecs);
    // How long an answer to the operation is waited for, in seconds.
    static qint64 limitSecs(const QString &operation);

private:
    QHash<QString, Entry> m_entries;
};
