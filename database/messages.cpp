// Message claims: each group message is taken on at most once, by the pair of chat id and
// message id; a message without id is never de-duplicated.

#include "messages.h"

#include "botsupport.h"

#include <QDebug>
#include <sqlite3.h>

namespace Db {

// The insert itself is the claim, so no lookup comes before it: OR IGNORE leaves out a row that
// breaks the unique index on chat and message id. For chat 5 and message 9 the first call changes
// one row and returns true, a second changes none and returns false. False also stands for a
// closed database, an empty chat id or a failed statement.
bool Messages::recordMessage(const QString &chatId, const QString &userId, const QString &messageType,
                             const QString &messageId)
{
    if (!m_db.isOpen() || chatId.isEmpty()) {
        qWarning() << "[Database] recordMessage rejected: database is closed or chatId is empty";
        return false;
    }
    DirectStatement query =
        botState().direct(m_db, "INSERT OR IGNORE INTO messages (chat_id, user_id, message_type, message_id, sent_at) "
                                "VALUES (?, ?, ?, ?, ?)");
    query.bind(1, chatId);
    query.bind(2, userId);
    query.bind(3, messageType);
    query.bind(4, messageId);
    query.bind(5, botNow());
    // An ignored duplicate also ends in SQLITE_DONE, so this test catches errors alone; the change
    // count below tells a new row from a duplicate.
    if (query.step() != SQLITE_DONE) {
        qWarning() << "[Database] recordMessage failed:" << query.errorText();
        return false;
    }
    // Rows of its own only, not those of the counting triggers.
    return sqlite3_changes(sqlite3_db_handle(query.handle())) == 1;
}

Result<bool> Messages::messageRecorded(const QString &chatId, const QString &messageId)
{
    if (messageId.isEmpty())
        return false;
    // The condition on the empty id lets the partial unique index answer the lookup.
    const CachedStatement query = botState().statement(
        m_db, QStringLiteral("SELECT 1 FROM messages WHERE chat_id = ? AND message_id = ? AND message_id <> '' "
                             "LIMIT 1"));
    QString error;
    if (!query.runRead({chatId, messageId}, &error))
        return Result<bool>::failed(error);
    if (query->next())
        return true;
    // next() is false both when there is no row and when the step failed; without this test a read
    // error would pass for "not recorded".
    if (BotSql::stepFailed(*query))
        return Result<bool>::failed(BotSql::errorText(*query));
    return false;
}

bool Messages::messageExists(const QString &chatId, const QString &messageId)
{
    // Only the value is passed on and the error text is dropped; a caller that must tell a failed
    // lookup from an absent message uses messageRecorded.
    return messageRecorded(chatId, messageId).value();
}

QString Messages::getMessageSender(const QString &chatId, const QString &messageId)
{
    // An empty result means no id, no recorded row or a failed query alike.
    if (messageId.isEmpty())
        return {};
    const CachedStatement query =
        botState().statement(m_db, QStringLiteral("SELECT user_id FROM messages WHERE chat_id = ? AND message_id = ? "
                                                  "AND message_id <> '' ORDER BY id LIMIT 1"));
    if (BotSql::runPrepared(*query, {chatId, messageId}) && query->next())
        return query->value(0).toString();
    return {};
}

// Newest first, with equal times ordered by the higher row id; rows without a message id are left
// out, and a failed query gives an empty list.
QStringList Messages::getRecentMessageIds(const QString &chatId, int count)
{
    QStringList ids;
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (BotSql::run(query,
                    QStringLiteral("SELECT message_id FROM messages WHERE chat_id = ? AND message_id <> '' "
                                   "ORDER BY sent_at DESC, id DESC LIMIT ?"),
                    {chatId, count})) {
        while (query.next())
            ids.append(query.value(0).toString());
    }
    return ids;
}

} // namespace Db
