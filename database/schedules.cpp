// Scheduled messages, auto-responses and custom commands of a group.

#include "schedules.h"

#include "base/persiantext.h"
#include "botsupport.h"
#include "groups.h"

#include <QDebug>

namespace Db {

namespace {

// The result is that of running the statement; the number of deleted rows is not read here. The
// SQL must hold exactly one placeholder, which takes the id.
bool deleteById(const QSqlDatabase &db, const QString &sql, int id)
{
    QSqlQuery query(db);
    return BotSql::run(query, sql, {id});
}

} // namespace

// Stores the message as pending and returns the new row's id, or -1 when the insert failed. An
// empty recurringType is stored as 'once', the same value the table has as its default.
int Schedules::addScheduledMessage(const QString &chatId, const QString &text, qlonglong scheduledAt,
                                   const QString &recurringType, int recurringValue, const QString &label)
{
    QSqlQuery query(m_db);
    if (!BotSql::run(query,
                     QStringLiteral("INSERT INTO scheduled_messages (chat_id, text, scheduled_at, recurring_type, "
                                    "recurring_value, label, status, created_at) VALUES (?, ?, ?, ?, ?, ?, 'pending', "
                                    "?)"),
                     {chatId, text, scheduledAt, recurringType.isEmpty() ? QStringLiteral("once") : recurringType,
                      recurringValue, label, botNow()})) {
        qWarning() << "[DB] addScheduledMessage error:" << query.lastError().text();
        return -1;
    }
    return query.lastInsertId().toInt();
}

// Rows marked 'sent' stay in the table but are left out here. The id breaks ties, so messages set
// for the same second keep the order they were added in.
QJsonArray Schedules::getScheduledMessages(const QString &chatId)
{
    return BotSql::selectRows(
        m_db,
        QStringLiteral("SELECT * FROM scheduled_messages WHERE chat_id = ? AND status = 'pending' "
                       "ORDER BY scheduled_at, id"),
        {chatId});
}

QJsonArray Schedules::getPendingScheduledMessages()
{
    // Reads across all groups. A message scheduled for exactly this second counts as due, and the
    // longest overdue comes first.
    return BotSql::selectRows(
        m_db,
        QStringLiteral("SELECT * FROM scheduled_messages WHERE status = 'pending' AND scheduled_at <= ? "
                       "ORDER BY scheduled_at, id"),
        {botNow()});
}

// Called once the message was posted (on the service's answer), so that a failed post leaves
// the row due for the next check instead of losing it.
bool Schedules::markScheduledSent(int id, qlonglong nextScheduledAt)
{
    // One clock reading serves both as the send time and as the due check.
    const qint64 now = botNow();
    QSqlQuery query(m_db);
    bool ran = false;
    // A positive next time keeps the row pending for its next round; zero or less ends it as
    // 'sent'. Both updates demand a pending row that is still due, which makes a repeated call
    // harmless: at 1005 a row due at 1000 moves to 4600, and a second call finds 4600 > 1005 and
    // changes nothing.
    if (nextScheduledAt > 0) {
        ran = BotSql::run(query,
                          QStringLiteral("UPDATE scheduled_messages SET scheduled_at = ?, last_sent_at = ? "
                                         "WHERE id = ? AND status = 'pending' AND scheduled_at <= ?"),
                          {nextScheduledAt, now, id, now});
    } else {
        ran = BotSql::run(query,
                          QStringLiteral("UPDATE scheduled_messages SET status = 'sent', last_sent_at = ? "
                                         "WHERE id = ? AND status = 'pending' AND scheduled_at <= ?"),
                          {now, id, now});
    }
    // True means that this call moved the row; a row deleted, already sent or already rescheduled
    // gives false.
    return ran && query.numRowsAffected() == 1;
}

bool Schedules::deleteScheduledMessage(int id)
{
    return deleteById(m_db, QStringLiteral("DELETE FROM scheduled_messages WHERE id = ?"), id);
}

QJsonArray Schedules::getAutoResponses(const QString &chatId)
{
    const CachedStatement query = botState().statement(
        m_db, QStringLiteral("SELECT * FROM auto_responses WHERE group_chat_id = ? ORDER BY created_at, id"));
    return BotSql::preparedRows(*query, {chatId});
}

QList<AutoResponseRule> Schedules::autoResponseRules(const QString &chatId)
{
    BotSideState &state = botState();
    // A kept list is handed back as a copy without touching the database.
    if (const auto *kept = state.kept(state.keptAutoResponses, chatId))
        return *kept;
    QList<AutoResponseRule> rules;
    const CachedStatement query =
        state.statement(m_db, QStringLiteral("SELECT trigger_word, response, is_exact FROM auto_responses "
                                             "WHERE group_chat_id = ? ORDER BY created_at, id"));
    // A failed query gives an empty list that is not kept, so the next message tries the read
    // again.
    if (!BotSql::runPrepared(*query, {chatId}))
        return rules;
    while (query->next()) {
        // The lowercased form without non-joiners is worked out here, once per load, instead of
        // for every message matched against the rule. An is_exact value other than 1 reads as not
        // exact.
        const QString trigger = query->value(0).toString();
        rules.append({trigger, query->value(1).toString(), query->value(2).toInt() == 1,
                      PersianText::withoutNonJoiners(trigger.toLower())});
    }
    // A read that stopped early is not kept.
    if (!BotSql::stepFailed(*query))
        state.keep(state.keptAutoResponses, chatId, rules);
    return rules;
}

bool Schedules::addAutoResponse(const QString &chatId, const QString &trigger, const QString &response, bool isExact)
{
    // auto_responses declares no foreign key to groups, so the insert below would be accepted
    // without a group row. The table has no unique key on the trigger either: adding the same word
    // twice stores two rules.
    m_groups.ensureGroupExists(chatId);
    QSqlQuery query(m_db);
    return BotSql::run(query,
                       QStringLiteral("INSERT INTO auto_responses (group_chat_id, trigger_word, response, is_exact, "
                                      "created_at) VALUES (?, ?, ?, ?, ?)"),
                       {chatId, trigger, response, isExact ? 1 : 0, botNow()});
}

bool Schedules::removeAutoResponse(int id)
{
    return deleteById(m_db, QStringLiteral("DELETE FROM auto_responses WHERE id = ?"), id);
}

QJsonArray Schedules::getCustomCommands(const QString &chatId)
{
    return BotSql::selectRows(
        m_db, QStringLiteral("SELECT * FROM custom_commands WHERE group_chat_id = ? ORDER BY created_at, id"),
        {chatId});
}

bool Schedules::addCustomCommand(const QString &chatId, const QString &command, const QString &response, bool adminOnly)
{
    // As with auto-responses, neither a foreign key nor a unique key guards custom_commands, so
    // the same command can be stored twice for a group.
    m_groups.ensureGroupExists(chatId);
    QSqlQuery query(m_db);
    return BotSql::run(query,
                       QStringLiteral("INSERT INTO custom_commands (group_chat_id, command, response, admin_only, "
                                      "created_at) VALUES (?, ?, ?, ?, ?)"),
                       {chatId, command, response, adminOnly ? 1 : 0, botNow()});
}

bool Schedules::removeCustomCommand(int id)
{
    return deleteById(m_db, QStringLiteral("DELETE FROM custom_commands WHERE id = ?"), id);
}

} // namespace Db
