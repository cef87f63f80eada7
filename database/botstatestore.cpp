// The bot's key-value state (update offset, token fingerprint, daily report dates).

#include "botstatestore.h"

#include "botsupport.h"

namespace Db {

// The default answers for a missing row and for a failed query alike. A row whose value is NULL
// gives an empty text instead, so it still counts as set.
QString BotStateStore::getBotState(const QString &key, const QString &defaultValue)
{
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (BotSql::run(query, QStringLiteral("SELECT value FROM bot_state WHERE key = ?"), {key}) && query.next())
        return query.value(0).isNull() ? QString() : query.value(0).toString();
    return defaultValue;
}

// Stores a null value as '', the way BotSql binds it.
bool BotStateStore::setBotState(const QString &key, const QString &value)
{
    QSqlQuery query(m_db);
    return BotSql::run(query, QStringLiteral("INSERT OR REPLACE INTO bot_state (key, value) VALUES (?, ?)"),
                       {key, value});
}

} // namespace Db
