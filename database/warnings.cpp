// Warnings: the permanent history and each member's current counter in a group.

#include "warnings.h"

#include "botsupport.h"
#include "groups.h"
#include "members.h"

#include <QJsonArray>

namespace Db {

// Raises the member's counter and adds the history row in one transaction, so neither is stored
// without the other. Each failure gives -1, a value the counter itself never takes since it starts
// at 1. Blank ids, a closed database and a failed ensure call return without a signal from here;
// the later failures emit errorOccurred first.
int Warnings::recordWarning(const QString &chatId, const QString &userId, const QString &reason,
                            const QString &moderatorId)
{
    if (chatId.trimmed().isEmpty() || userId.trimmed().isEmpty() || !m_db.isOpen())
        return -1;
    // Runs before the transaction begins, so what these calls write is not part of it and stays
    // even if the warning then fails.
    if (!m_groups.ensureGroupExists(chatId) || !m_members.ensureUserExists(userId))
        return -1;

    // An immediate transaction takes SQLite's write lock at the start, so no other connection can
    // change the counter between the upsert and the read after it.
    BotSql::ImmediateTransaction transaction(m_db);
    if (!transaction.begin()) {
        emit errorOccurred(QStringLiteral("شروع تراکنش ثبت اخطار ناموفق بود: ") + transaction.errorText());
        return -1;
    }
    // One time for both tables, so the counter's updated_at equals the created_at of its newest
    // history row from this method.
    const qint64 now = botNow();
    QSqlQuery upsert(m_db);
    // A first warning inserts 1; a stored 2 becomes 3. At 2147483647 the counter stays put, which
    // keeps it within the int it is read into.
    if (!BotSql::run(upsert,
                     QStringLiteral("INSERT INTO group_warning_counts (chat_id, user_id, warn_count, updated_at) "
                                    "VALUES (?, ?, 1, ?) ON CONFLICT(chat_id, user_id) DO UPDATE SET "
                                    "warn_count = MIN(2147483647, warn_count + 1), updated_at = excluded.updated_at"),
                     {chatId, userId, now})) {
        emit errorOccurred(QStringLiteral("افزایش شمارنده اخطار گروه ناموفق بود: ") + BotSql::errorText(upsert));
        return -1;
    }
    QSqlQuery read(m_db);
    read.setForwardOnly(true);
    // The upsert has just written this row, so finding none counts as a failure, not as zero.
    if (!BotSql::run(read,
                     QStringLiteral("SELECT warn_count FROM group_warning_counts WHERE chat_id = ? AND user_id = ?"),
                     {chatId, userId}) ||
        !read.next()) {
        emit errorOccurred(QStringLiteral("خواندن شمارنده اخطار گروه ناموفق بود: ") + BotSql::errorText(read));
        return -1;
    }
    const int count = read.value(0).toInt();
    // The SELECT stopped on its first row; finishing it keeps it from staying active through the
    // commit.
    read.finish();

    QSqlQuery history(m_db);
    // On failure the method returns before the commit, so the raised counter is not committed
    // either.
    if (!BotSql::run(history,
                     QStringLiteral("INSERT INTO warnings_log (chat_id, user_id, reason, moderator_id, created_at) "
                                    "VALUES (?, ?, ?, ?, ?)"),
                     {chatId, userId, reason, moderatorId, now})) {
        emit errorOccurred(QStringLiteral("ثبت تاریخچه اخطار ناموفق بود: ") + BotSql::errorText(history));
        return -1;
    }
    if (!transaction.commit()) {
        emit errorOccurred(QStringLiteral("ثبت تراکنش اخطار ناموفق بود: ") + transaction.errorText());
        return -1;
    }
    return count;
}

// Adds a history row only: the counter stays as it is, and the ids are not checked or ensured
// here. Failure shows in the return value alone.
bool Warnings::addWarningLog(const QString &chatId, const QString &userId, const QString &reason,
                             const QString &moderatorId)
{
    QSqlQuery query(m_db);
    return BotSql::run(query,
                       QStringLiteral("INSERT INTO warnings_log (chat_id, user_id, reason, moderator_id, created_at) "
                                      "VALUES (?, ?, ?, ?, ?)"),
                       {chatId, userId, reason, moderatorId, botNow()});
}

Result<int> Warnings::warningCount(const QString &chatId, const QString &userId)
{
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (!BotSql::run(query,
                     QStringLiteral("SELECT warn_count FROM group_warning_counts WHERE chat_id = ? AND user_id = ?"),
                     {chatId, userId}))
        return Result<int>::failed(BotSql::errorText(query));
    if (query.next())
        return query.value(0).toInt();
    // next() is false both at the end of the rows and on a failed step; only the first may be
    // answered with 0.
    if (BotSql::stepFailed(query))
        return Result<int>::failed(BotSql::errorText(query));
    return 0;
}

// Drops the error text, so a caller that must tell a failed read from a count needs
// warningCount().
int Warnings::getWarnCount(const QString &chatId, const QString &userId)
{
    return warningCount(chatId, userId).value();
}

// Deletes the counter row, so the next recordWarning() inserts 1 again, while warnings_log keeps
// its rows. True also when there was no row to delete.
bool Warnings::resetWarn(const QString &chatId, const QString &userId)
{
    if (chatId.trimmed().isEmpty() || userId.trimmed().isEmpty() || !m_db.isOpen())
        return false;
    QSqlQuery query(m_db);
    if (!BotSql::run(query, QStringLiteral("DELETE FROM group_warning_counts WHERE chat_id = ? AND user_id = ?"),
                     {chatId, userId})) {
        emit errorOccurred(QStringLiteral("بازنشانی اخطارهای گروه ناموفق بود: ") + BotSql::errorText(query));
        return false;
    }
    return true;
}

QJsonArray Warnings::getWarningHistory(const QString &chatId, const QString &userId)
{
    // The id settles the order of warnings that share a created_at.
    return BotSql::selectRows(m_db,
                              QStringLiteral("SELECT * FROM warnings_log WHERE chat_id = ? AND user_id = ? "
                                             "ORDER BY created_at DESC, id DESC LIMIT 50"),
                              {chatId, userId});
}

// A failed query gives an empty array, just like a group without warnings, and emits nothing.
QJsonArray Warnings::getAllWarningHistory(const QString &chatId, int limit)
{
    QJsonArray rows;
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    // The limit goes to the database as given: 0 answers nothing, a negative one every row.
    if (BotSql::run(query,
                    QStringLiteral("SELECT * FROM warnings_log WHERE chat_id = ? ORDER BY created_at DESC, id DESC "
                                   "LIMIT ?"),
                    {chatId, limit}))
        rows = BotSql::allRows(query);
    return rows;
}

} // namespace Db
