/*
 * Keeps the requests that wait for an answer in a hash by request id. add() files an entry, and
 * isStale(), forget() or expire() takes it out again, so an entry serves for one answer at most.
 * Time and session epoch come from the caller.
 */
#include "pendingrequests.h"

#include <QUuid>

QString PendingRequests::add(qint64 accountId, const QString &operation, const QString &chatId, qint64 sessionEpoch,
                             qint64 nowSecs)
{
    QString id;
    do {
        id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    } while (m_entries.contains(id));
    m_entries.insert(id, Entry{accountId, operation, chatId.trimmed(), sessionEpoch, nowSecs});
    return id;
}

void PendingRequests::forget(const QString &requestId)
{
    const QString id = requestId.trimmed();
    if (!id.isEmpty())
        m_entries.remove(id);
}

bool PendingRequests::isStale(const QString &requestId, qint64 accountId, const QString &operation,
                              const QString &chatId, qint64 currentEpoch, const OutboxPending &outboxPending)
{
    const QString id = requestId.trimmed();
    if (id.isEmpty())
        return false;
    // Asked only when the entry alone cannot decide, which spares the outbox query for ordinary
    // answers. An empty function counts as nothing pending.
    const auto pending = [&] { return outboxPending && outboxPending(accountId, id, operation); };
    const auto found = m_entries.constFind(id);
    if (found == m_entries.constEnd())
        return !pending();
    // The entry is copied because erasing it ends the iterator.
    const Entry entry = *found;
    m_entries.erase(found);
    const QString chat = chatId.trimmed();
    // A chat missing on either side is no mismatch.
    const bool matches = entry.accountId == accountId && entry.operation == operation &&
                         (chat.isEmpty() || entry.chatId.isEmpty() || chat == entry.chatId);
    if (!matches)
        return true;
    return !(entry.sessionEpoch == currentEpoch || pending());
}

qint64 PendingRequests::limitSecs(const QString &operation)
{
    if (operation == QLatin1String("avatar"))
        return 60;
    if (operation == QLatin1String("media_preview"))
        return 120;
    if (operation == QLatin1String("media_download"))
        return 900;
    if (operation == QLatin1String("mark_seen"))
        return 45;
    if (operation == QLatin1String("chats"))
        return 180;
    return 120;
}

QList<PendingRequests::Expired> PendingRequests::expire(qint64 nowSecs)
{
    QList<Expired> out;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        // The limit itself still counts as in time: an avatar request stays at 60 seconds and
        // expires at 61.
        const qint64 age = nowSecs - it->createdAt;
        if (age > limitSecs(it->operation))
            out.append(Expired{it.key(), *it, age});
    }
    // Removal waits until the walk is over, since it would disturb the iterator.
    for (const Expired &e : out)
        m_entries.remove(e.requestId);
    return out;
}
