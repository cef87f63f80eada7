#pragma once

#include "database/result.h"
#include "inboxqueries.h"
#include "inboxstore.h"
#include "messagesearch.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

// History pages of a conversation: the request, the page stored in one transaction, and the
// sync's completion.
class HistorySync : public InboxPart
{
public:
    HistorySync(InboxStore &store, InboxQueries &queries, MessageSearch &search)
        : InboxPart(store), m_queries(queries), m_search(search)
    {
    }

    bool requestPersonalHistory(qint64 id, const QString &chatId, int limit, const QString &maxId, bool force);
    // The rows newly inserted in one transaction; a failure when it could not commit.
    Result<int> storeHistoryPage(qint64 accountId, const QString &chatId, const QJsonValue &page);
    void applyHistoryResult(qint64 accountId, const QJsonObject &object);
    void applyHistoryError(qint64 accountId, const QJsonObject &object);

private:
    InboxQueries &m_queries;
    MessageSearch &m_search;
};
