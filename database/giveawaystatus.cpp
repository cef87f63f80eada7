#include "database/botsupport.h"
#include "database/database.h"

// The status of one giveaway ("active", "drawn", "cancelled"); empty when there is no such row
// or the query fails. Lets the moderation bot tell a draw without participants (which cancels
// the giveaway) from a draw that failed and left it active.
QString Database::giveawayStatus(int giveawayId)
{
    if (giveawayId <= 0 || !m_db.isOpen())
        return {};
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (!BotSql::run(query, QStringLiteral("SELECT status FROM giveaways WHERE id = ?"), {giveawayId}) || !query.next())
        return {};
    return query.value(0).toString();
}
