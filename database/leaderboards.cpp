// The two leaderboards of a group: most messages and most XP.

#include "leaderboards.h"

#include "botsupport.h"

namespace Db {

QJsonArray Leaderboards::getTopActiveMembers(const QString &chatId, int limit)
{
    return BotSql::selectRows(
        m_db,
        QStringLiteral("SELECT t.user_id, t.message_count, COALESCE(u.first_name, '') AS first_name, "
                       "COALESCE(u.last_name, '') AS last_name, COALESCE(u.username, '') AS username, "
                       "COALESCE(u.avatar_url, '') AS avatar_url, COALESCE(u.title, '') AS title, "
                       "COALESCE(w.warn_count, 0) AS warn_count, COALESCE(m.role, 'member') AS role "
                       "FROM (SELECT user_id, message_count FROM message_sender_counts WHERE chat_id = ? "
                       "  AND message_count > 0 ORDER BY message_count DESC LIMIT ?) t "
                       "LEFT JOIN users u ON u.user_id = t.user_id "
                       "LEFT JOIN group_warning_counts w ON w.chat_id = ? AND w.user_id = t.user_id "
                       "LEFT JOIN group_members m ON m.chat_id = ? AND m.user_id = t.user_id "
                       "ORDER BY t.message_count DESC"),
        {chatId, limit < 1 ? 10 : limit, chatId, chatId});
}

QJsonArray Leaderboards::getTopXpMembers(const QString &chatId, int limit)
{
    return BotSql::selectRows(
        m_db,
        QStringLiteral("SELECT t.user_id, t.first_name, t.last_name, t.username, t.avatar_url, t.title, "
                       "COALESCE(w.warn_count, 0) AS warn_count, t.xp, t.level, "
                       "COALESCE(m.role, 'member') AS role "
                       // The group's senders come from their kept message counts (a row per sender
                       // with at least one message), not from the messages; the leaders are chosen
                       // before their warnings and roles are read, and equal XP keeps the order in
                       // which the users were stored.
                       "FROM (SELECT u.rowid AS stored, u.user_id, COALESCE(u.first_name, '') AS first_name, "
                       "  COALESCE(u.last_name, '') AS last_name, COALESCE(u.username, '') AS username, "
                       "  COALESCE(u.avatar_url, '') AS avatar_url, COALESCE(u.title, '') AS title, "
                       "  COALESCE(u.xp, 0) AS xp, COALESCE(u.level, 1) AS level "
                       "  FROM message_sender_counts s JOIN users u ON u.user_id = s.user_id "
                       "  WHERE s.chat_id = ? AND s.message_count > 0 AND COALESCE(u.xp, 0) > 0 "
                       "  ORDER BY COALESCE(u.xp, 0) DESC, u.rowid LIMIT ?) t "
                       "LEFT JOIN group_warning_counts w ON w.chat_id = ? AND w.user_id = t.user_id "
                       "LEFT JOIN group_members m ON m.chat_id = ? AND m.user_id = t.user_id "
                       "ORDER BY t.xp DESC, t.stored"),
        {chatId, limit < 1 ? 10 : limit, chatId, chatId});
}

} // namespace Db
