// The audit log of moderation actions.

#include "auditlog.h"

#include "botsupport.h"

#include <QDebug>
#include <QJsonArray>

namespace Db {

// Adds, lists and deletes audit rows of one chat, each method running a single statement with
// bound values on m_db.
int AuditLog::addAuditLog(const QString &chatId, const QString &action, const QString &targetId,
                          const QString &targetName, const QString &details, const QString &source)
{
    // An empty chat or action returns -1, as a failed insert does, but without a log line; the
    // other fields may be empty.
    if (chatId.isEmpty() || action.isEmpty())
        return -1;
    QSqlQuery query(m_db);
    if (!BotSql::run(query,
                     QStringLiteral("INSERT INTO audit_log (chat_id, action, target_id, target_name, details, source, "
                                    "created_at) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                     {chatId, action, targetId, targetName, details, source, botNow()})) {
        qWarning() << "[Audit] error:" << query.lastError().text();
        return -1;
    }
    return query.lastInsertId().toInt();
}

QJsonArray AuditLog::getAuditLogs(const QString &chatId, int limit)
{
    // A limit of 0 or -5 becomes 200, since SQLite reads a negative LIMIT as no limit. Rows with
    // equal created_at come highest id first.
    return BotSql::selectRows(
        m_db,
        QStringLiteral("SELECT * FROM audit_log WHERE chat_id = ? ORDER BY created_at DESC, id DESC "
                       "LIMIT ?"),
        {chatId, limit > 0 ? limit : 200});
}

bool AuditLog::clearAuditLogs(const QString &chatId)
{
    QSqlQuery query(m_db);
    // A chat without rows is no SQL error.
    return BotSql::run(query, QStringLiteral("DELETE FROM audit_log WHERE chat_id = ?"), {chatId});
}

} // namespace Db
