#pragma once

#include "database/result.h"
#include "inboxstore.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

class QSqlQuery;

// What the inbox page reads: conversations, message pages, sync information, profiles and the
// unread count.
class InboxQueries : public InboxPart
{
public:
    explicit InboxQueries(InboxStore &store) : InboxPart(store) {}

    QJsonArray conversations(qint64 accountId, int limit, int offset) const;
    QJsonArray messages(qint64 accountId, const QString &chatId, int limit, int offset);
    QJsonArray messagesBefore(qint64 accountId, const QString &chatId, int limit, qint64 beforeSentAt,
                              qint64 beforeDbId);
    QJsonObject conversationSyncInfo(qint64 accountId, const QString &chatId) const;
    bool chatsNeedSync(qint64 id, int maxAgeSeconds) const;
    QJsonArray profiles(qint64 accountId) const;
    bool profilesNeedSync(qint64 accountId) const;
    int unreadCount(qint64 accountId) const;
    // The conversations of the account the operator hid; a failure when they could not be read,
    // so that a caller never takes "not known" for "none hidden".
    Result<QStringList> hiddenConversationIds(qint64 accountId) const;
    QJsonObject messageRow(QSqlQuery &query, qint64 accountId, const QHash<QString, QJsonArray> &reactions,
                           bool withFileIdLower) const;
    // Puts each row's media descriptor with its cached paths into the row.
    void attachMedia(qint64 accountId, QList<QJsonObject> &rows, const QStringList &media, bool withFileIdLower);
    QHash<QString, QJsonArray> reactionsOf(qint64 accountId, const QString &chatId, bool ordered) const;
};
